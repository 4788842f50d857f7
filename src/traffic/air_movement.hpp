#pragma once
// Movement of a live aircraft along its reported samples. Every sample falls due at a tick; when
// the oldest sample of an active aircraft falls due, nextPosMain computes the per-tick steps
// (position, heading, altitude, pitch, bank) that carry the aircraft to the next sample, and
// keeps the aircraft going on its own for a while when the feed falls silent. Every tick between
// samples the integrator applies the steps. Take-off and landing and the ground movement plug
// into these two calls.

#include <cstdint>
#include <optional>

#include "records/aircraft.hpp"
#include "traffic/movement.hpp"

namespace tamrix {

// nextPosMain, lf_integrateTick, lf_positionAtSpawn, lf_isOnUserTrack and lf_removeOnUserTrack:
// see traffic/movement.hpp.

// ---- shared by the take-off, landing, ground and rotorcraft movement ----
// Pitch (radians) that goes with a vertical speed (ft/min): nose up when climbing, down when
// descending.
double lf_pitchForVerticalSpeed(double verticalSpeed);
// What the feed says of the descent while it still reports the aircraft flying (NaN once it no
// longer does); the flare comes down no faster than that.
double lf_fedVerticalSpeed(const PositionSample& next);
// The way (radians) the feed flew the leg from report a to report b: the bearing between them, or,
// where b's position jumped aside of both fed tracks by more than two reports' scatter, the
// tracks' way.
double lf_fedWay(const PositionSample& a, const PositionSample& b);
// The turn (radians) from the nose to the true heading a report carries; none without one.
std::optional<double> lf_turnToFedHeading(const LiveAircraft& ac, const PositionSample& s);
// Ticks from now to the next sample's due tick; at least 25.
int64_t lf_ticksToNext(const LiveAircraft& ac);
// Re-times the next sample to `target` (a tick), held within the early and late windows around
// its due tick while real samples are followed, and never before now.
void lf_retimeNext(LiveAircraft& ac, int64_t target);
// Speed (knots) of the leg from the oldest to the next sample.
double lf_legSpeed(const LiveAircraft& ac);
// Heading change (radians, wrapped) from the current heading to the direction from the next
// sample to the one after it; 0 with fewer than 3 samples.
double lf_headingChangeAfterNext(const LiveAircraft& ac);
// Opens the windows within which the next sample may be retimed: 3 s early, 3 s late, 5 s late
// on a take-off roll (whose reports the feed sends late).
void lf_widenWindows(LiveAircraft& ac);
// Narrows both windows by 100 ticks towards 1000.
void lf_narrowWindows(LiveAircraft& ac);
// Sets the phase, remembering the one before.
void lf_setPhase(LiveAircraft& ac, MovePhase phase);
// Turns the heading one current angle step towards the target heading.
void lf_turnTowardsTarget(LiveAircraft& ac);
// Puts the aircraft's key on the callsign-matching list (bounded; the per-second work takes one
// a second).
void lf_queueCallsignMatch(uint32_t key);
// Whether a category may fly with the current options.
bool lf_categoryAllowed(AircraftCategory category);

} // namespace tamrix
