#pragma once
// A rotorcraft's own movement: it leaves the ground when its reports' heights leave it and sets
// down when they come down, with no roll, no speed and nothing of the fixed-wing take-off and
// landing.

#include <optional>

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

// Whether a rotorcraft in the air stands clear of the ground at `groundFt` (ft, the simulator's
// elevation under it) by more than the simulator takes for standing: an answer from the simulator
// that has it on the ground then tells of where it stood before it lifted off (asked for earlier),
// not of a set-down, which brings it down onto the ground first.
bool lf_liftedClearOf(const LiveAircraft& ac, double groundFt);

// Whether the aircraft moves on a standing sample: a rotorcraft in the air hovers there, up or
// down, and one just set down levels on its pad.
inline bool lf_movesOnAStandingSample(const LiveAircraft& ac) {
    return lf_isRotorcraft(ac) && (!ac.onGround || lf_justSetDown(ac));
}

// Whether the aircraft keeps every report it is sent, slow or at one spot (a rotorcraft's): its
// heights tell whether it is off the ground, and its reports at one spot hold it there while it
// hovers, comes down or stands.
inline bool lf_keepsEveryReport(const LiveAircraft& ac) { return lf_isRotorcraft(ac); }

// Whether a slow rotorcraft hovers: its reported positions wobble round one spot (on the ground,
// stay within two reports' scatter of it). No other aircraft does.
bool lf_hovers(const LiveAircraft& ac);

// Whether the aircraft hovers on its next, standing sample: a rotorcraft in the air, not landing.
bool lf_hoversOnAStandingSample(const LiveAircraft& ac);
// Steps towards the next, standing sample of a hovering rotorcraft: its height follows its
// reports, its nose holds or turns as reported, its wings level.
void lf_hoverOnTheSpot(LiveAircraft& ac);

// A rotorcraft in the air keeps its reports' times (its next sample is retimed so, a made one by
// the ground timing): answers whether it did. Any other aircraft is timed by its way.
bool lf_keepsItsReportsTimes(LiveAircraft& ac);

// A rotorcraft in the air speeding up between its reached report and the next, faster by more
// than two reports' noise: the share of the way left it goes this tick, speeding up evenly from
// the reached report's speed to the next one's by when that falls due. Stepped evenly it would go
// at the leg's mean speed all along, ahead of its reports halfway. None for any other aircraft or
// leg, nor for a leg that took longer than its speeds say.
std::optional<double> lf_shareOfARotorcraftLegThisTick(const LiveAircraft& ac);
inline std::optional<double> lf_shareOfTheLegThisTick(const LiveAircraft& ac) {
    return lf_isRotorcraft(ac) ? lf_shareOfARotorcraftLegThisTick(ac) : std::nullopt;
}

// A rotorcraft created flying on between its first two reports (faster than it hovers) is made
// where its way between them has it when it starts to move, once the simulator has settled it:
// it keeps its reports' times, and made at the first one it would start that far behind them.
// Nothing for any other aircraft, nor for one hovering or on the ground.
void lf_placeOnItsWayAtCreation(LiveAircraft& ac);

// Whether the aircraft's nose may point anywhere but its way (a rotorcraft's), so that its turn
// in the air is lf_ownNoseTurn's and not its way's.
bool lf_turnsItsNoseItsOwnWay(const LiveAircraft& ac);
// The turn (radians) of such a nose over the leg to the next sample, given the turn to the next
// report's true heading if it carries one.
double lf_ownNoseTurn(const LiveAircraft& ac, std::optional<double> toFedHeading);
// A nose step (radians per tick) held to the pace the aircraft turns its nose at: a slow
// rotorcraft no faster than its speed lets it; any other aircraft's as it is.
double lf_noseStepWithinItsPace(const LiveAircraft& ac, double step);

// A rotorcraft hovering still in the air (its reports too slow for a track) whose next report
// lies farther from its spot than two reports' scatter while the one after it lies back within
// that scatter: a position that jumped (multilateration puts one 20-50 m off every few reports),
// no way flown. The next report is put on the spot, its height and time kept.
void lf_holdTheHoverSpotAgainstAJump(LiveAircraft& ac);

// A rotorcraft flying slowly on to its next report round a turn its reports' tracks show (an air
// taxi round a corner, its reports up to 15 s apart) goes round the corner as a taxiing aircraft
// does, not straight across it: the leg's curve is set so. Nothing for any other aircraft.
void lf_roundTheCornerInTheAir(LiveAircraft& ac);
// A tick of a rotorcraft in the air along such a curve: it goes the curve's way and its nose
// turns its own way, by the leg's nose step. False, and nothing done, for any other aircraft.
bool lf_flyAlongTheCurve(LiveAircraft& ac);

// A rotorcraft keeps its reports' times: the tick by which a report `sinceLastS` (s) after the
// reported one before it falls due on the feed's time, taken from that report's own due tick.
// None for any other aircraft, nor after a sample live traffic made (it has no time of the feed's).
std::optional<double> lf_reportOnTimeTick(const LiveAircraft& ac, double sinceLastS);

// A rotorcraft whose front sample falls due reaches that report, and its reports' heights put
// it off or onto the ground for the leg to the next sample, whose height they set.
void lf_followHeightsOffTheGround(LiveAircraft& ac);

} // namespace tamrix
