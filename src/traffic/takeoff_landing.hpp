#pragma once
// Take-off and landing of live aircraft: arming a take-off when the feed shows the aircraft
// accelerating, rotation and a staged initial climb, the configuration (lights, gear, flaps,
// spoilers, throttle) by height and vertical speed, arming a landing near the park airport, the
// four flare stages down to the ground and the landing roll until the aircraft turns off.

#include <cstddef>

#include "records/aircraft.hpp"

namespace tamrix {

// Below 10,000 ft, on each sample: lights, throttle, gear and flaps by height and vertical speed.
void lf_climbApproachConfiguration(LiveAircraft& ac);
// At or below the category's threshold height: climb-out, or arming a landing near the park
// airport.
void lf_lowLevelConfiguration(LiveAircraft& ac);
// The feed shows a take-off beginning (its roll has become one): lights and controls for it.
// Whether it is armed is the roll's to tell.
void lf_armTakeOff(LiveAircraft& ac);
// Climbing away from the landing roll (two reports in the air, `sample` the later): taxiing
// again, to take off.
void lf_climbAwayFromTheLandingRoll(LiveAircraft& ac, const PositionSample& sample);
// A touch-and-go's climb is reported half a minute before it falls due, mostly while the aircraft
// is still on its final, and then climbs away only once a later report comes in on its roll: a
// landing roll whose next two reports are in the air climbs away from its last on the ground.
// Not on the leg it touches down on: with one report on the runway it would lift off where it
// touched down. A roll at its last report on the ground climbs away there, from its first leg on,
// when its next report in the air shows the feed already off at it.
void lf_climbAwayIfItsReportsDo(LiveAircraft& ac);
// Rotation begins.
void lf_takeOffStart(LiveAircraft& ac);
// On the ground, next sample moving: throttle, landing roll, leg speed and the take-off decision.
void lf_groundSpeedStep(LiveAircraft& ac);
// Every sample after the oldest is at least as fast as the category's lift-off speed.
bool lf_allLaterFastEnough(const LiveAircraft& ac);
// The samples after the oldest and before `end` are.
bool lf_allFastEnough(const LiveAircraft& ac, std::size_t end);
// The integrator's take-off branch (phase take_off).
void lf_takeOffTick(LiveAircraft& ac);
// The integrator's landing branch; false when it does not apply this tick.
bool lf_landingTick(LiveAircraft& ac);

} // namespace tamrix
