#pragma once
// A rotorcraft's own movement: it leaves the ground when its reports' heights leave it and sets
// down when they come down, with no roll, no speed and nothing of the fixed-wing take-off and
// landing.

#include "records/aircraft.hpp"

namespace tamrix {

// The questions below are asked of every aircraft every tick, hence inline.
inline bool lf_isRotorcraft(const LiveAircraft& ac) { return ac.category == AircraftCategory::Rotorcraft; }

// Whether the fixed-wing take-off (roll, rotation, staged climb) and landing (arming by descent,
// flare, touchdown, derotation) apply to the aircraft: not to a rotorcraft.
inline bool lf_takesOffAndLandsOnARunway(const LiveAircraft& ac) { return !lf_isRotorcraft(ac); }

// A rotorcraft on the ground outside a stand, landed there or not: it waits on its pad as a
// taxiing aircraft waits.
inline bool lf_standsOnItsPad(const LiveAircraft& ac) {
    return lf_isRotorcraft(ac) && ac.onGround && (ac.phase == MovePhase::Taxi || ac.phase == MovePhase::Flying);
}

// A rotorcraft set down on the rest of its way through the air: it stands where it set down (its
// way was flown to a report over its pad; on the ground it moves only as its reports move it), and
// levels there.
inline bool lf_justSetDown(const LiveAircraft& ac) {
    return lf_isRotorcraft(ac) && ac.onGround && ac.phase == MovePhase::Flying;
}

// Whether the aircraft moves on a standing sample: a rotorcraft in the air hovers there, up or
// down, and one just set down levels on its pad.
inline bool lf_movesOnAStandingSample(const LiveAircraft& ac) {
    return lf_isRotorcraft(ac) && (!ac.onGround || lf_justSetDown(ac));
}

// A rotorcraft whose front sample falls due reaches that report, and its reports' heights put
// it off or onto the ground for the leg to the next sample, whose height they set.
void lf_followHeightsOffTheGround(LiveAircraft& ac);

} // namespace tamrix
