#pragma once
// Ground movement of live aircraft between their reported positions: corners become quadratic
// curves, midpoints are inserted where the speed changes, the heading turns at a limited rate
// and each sample is timed so that turn rate and reported time agree; pushbacks (straight, or
// ending in a quarter turn) and pull-outs from stands; the final approach to a stand and the
// arrival there.

#include <cstddef>
#include <optional>

#include "records/aircraft.hpp"
#include "traffic/movement_geometry.hpp"

namespace tamrix {

// The ground step of the phase step (aircraft on the ground). Errors are logged and thrown on.
void lf_nextPosGround(LiveAircraft& ac);
// Re-times the next sample by distance, speed and the turn still to make.
void lf_groundTiming(LiveAircraft& ac);
// The share of a tick's way the aircraft goes on the ground while its nose lags its way (1 when
// it does not); the next sample falls due later by the share held back.
double lf_wayShareWhileTheNoseTurns(LiveAircraft& ac);
// Two reports of a taxiing aircraft whose tracks differ by more than a feed's wander show a turn
// between them, however far apart they are (reports thinned on the straight before the turn, one
// lost in it): the aircraft leaves along the front's track and reaches the next report along the
// next's track, not the straight line across the corner. The point where the two tracks meet,
// ahead of the aircraft and behind the next report, is the turn's control point; none where they
// do not meet so. In the air only a rotorcraft asks (an air taxi round a corner).
std::optional<GeoPosition> lf_turnBetweenReports(const LiveAircraft& ac);
// One tick along the active curve (instead of the straight step).
void lf_curveTick(LiveAircraft& ac);
// The tick's way along the active curve, `share` of it (see lf_wayShareWhileTheNoseTurns): the
// aircraft's position moves there; the point reached, none on a curve that cannot be flown.
std::optional<CurvePoint> lf_alongTheCurve(LiveAircraft& ac, double share);
// The curve from the current position with the next sample as control point and the one after
// it as end point; the next sample is erased.
void lf_setupCurve(LiveAircraft& ac);
// A sample halfway between the oldest and the next becomes the next.
void lf_insertMidpoint(LiveAircraft& ac);
// A midpoint when the speed changes by more than 5 kt over at least 100 m.
void lf_midpointOnSpeedChange(LiveAircraft& ac);
// Start of a pushback from the aircraft's stand.
void lf_pushbackStart(LiveAircraft& ac);
// Start of a pull-out forwards from the aircraft's stand.
void lf_pullOutStart(LiveAircraft& ac);
// The final approach to a stand at the given position (degrees) and heading (radians).
void drive2Stand(LiveAircraft& ac, double latitude, double longitude, double heading);
// Samples used up in phase parking: parked when within 2 m of the stand, else back to taxi.
void lf_arrivalAtStand(LiveAircraft& ac);
// A cargo aircraft on a stand marked cargo that its own record does not know as cargo.
void lf_cargoMarking(LiveAircraft& ac);
// Whether the aircraft stands (within 2 m) on the stand it holds.
bool lf_atOwnStand(const LiveAircraft& ac);
// Inserts a sample at index i of the queue (0 <= i <= size).
void lf_insertSample(SampleQueue& samples, std::size_t i, const PositionSample& sample);

} // namespace tamrix
