#include "traffic/traffic_birth.hpp"

// The rules by which a report joins an aircraft that exists, each after its movement phase.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "config/settings.hpp"
#include "core/geodesy.hpp"
#include "core/log.hpp"
#include "records/aircraft_performance.hpp"
#include "records/takeoff_roll.hpp"
#include "traffic/ai_controls.hpp"
#include "traffic/air_movement.hpp"
#include "traffic/airport_services.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/movement_geometry.hpp"
#include "traffic/removal.hpp"
#include "traffic/rotorcraft_movement.hpp"
#include "traffic/takeoff_landing.hpp"

namespace tamrix {

namespace {

// A rise of ground speed (kt) from one report to the next that a landing roll's noise does not
// make: the aircraft accelerates again.
constexpr double kRollRiseKt = kFeedNoise.landingRollRiseKt;
// Two reports of one height differ by up to this (ft): the feed's barometric altitudes are
// 30-50 ft off either way.
constexpr double kHeightNoiseFt = kFeedNoise.heightPairFt;
// Two reports of one ground speed differ by up to this (kt).
constexpr double kSpeedNoiseKt = kFeedNoise.speedPairKt;
// The reports that came in within this many ticks (a minute) give a landing's pace.
constexpr int64_t kLandingPaceTicks = 6000;
// A report this close (degrees) to the way of the report before it lies ahead of it.
constexpr double kAheadOnTrackDeg = 45.0;
// The feed's positions come to about a metre (five decimals of a degree).
constexpr double kPositionNoiseNm = kFeedNoise.positionM / 1852.0;
// A standing aircraft's reports lie up to this far (nm) to the side of where it stands.
constexpr double kStandingScatterNm = kFeedNoise.standingScatterM / 1852.0;

double angleDifferenceDeg(double a, double b) {
    const double d = std::remainder(a - b, 360.0);
    return std::abs(d);
}


// A new report measured against the newest waiting sample, once for all the rules that ask: whether
// it lies at the same spot at once, the distance and the way to it when first asked. Measured as
// the report came in: a rule that moves the report measures it anew.
class ReportStep {
public:
    ReportStep(const PositionSample& newest, const PositionSample& report,
               double seconds = std::numeric_limits<double>::quiet_NaN())
        : m_from(positionOf(newest)), m_to(positionOf(report)), m_same(samePosition(report, newest, 1e-8)),
          m_seconds(seconds) {}
    bool same() const { return m_same; }
    // The feed's seconds from the report before to this one; NaN where not known.
    double seconds() const { return m_seconds; }
    // Within two reports' scatter of the newest waiting sample: in metres, so the same at every
    // latitude (a box in degrees is two thirds as wide east-west at 50 N as north-south).
    bool withinScatter() const { return distanceNm() * kMetresPerNm <= 2.0 * kFeedNoise.standingScatterM; }
    double distanceNm() const {
        if (std::isnan(m_distanceNm)) m_distanceNm = gf_distanceNm(m_from, m_to);
        return m_distanceNm;
    }
    // Degrees from the newest waiting sample to the report.
    double wayDeg() const {
        if (std::isnan(m_wayDeg)) m_wayDeg = gf_initialBearing(m_from, m_to) * kRadToDeg;
        return m_wayDeg;
    }

private:
    GeoPosition m_from;
    GeoPosition m_to;
    bool m_same;
    double m_seconds;
    mutable double m_distanceNm = std::numeric_limits<double>::quiet_NaN();
    mutable double m_wayDeg = std::numeric_limits<double>::quiet_NaN();
};

// The rules of decodeExisting, handed the report's step from the newest waiting sample (none when
// no sample waits).
bool isStandstill(LiveAircraft& aircraft, PositionSample& sample, ReportStep& step);
bool extendsTheTrack(LiveAircraft& aircraft, PositionSample& sample, ReportStep* step);
bool duringLanding(LiveAircraft& aircraft, PositionSample& sample, ReportStep& step);

void endManoeuvre(LiveAircraft& aircraft) {
    aircraft.manoeuvreMark = 0;
    lf_widenWindows(aircraft);
    if (!aircraft.samples.empty()) aircraft.samples.front().dueTick = gf_tickCount() + 1;
}

// An aircraft that moves on after standing: the standstill copies before index `end` are of no
// more use. The reported samples stay: the replay runs 30 s behind the feed, so the aircraft has
// yet to pass them, and without them it would cut straight across to the stop. The oldest sample
// stays too: it is the one the aircraft is moving to.
void dropStandstillCopiesBefore(SampleQueue& samples, std::size_t end) {
    for (std::size_t i = std::min(end, samples.size()); i-- > 1;)
        if (samples[i].generated != 0) samples.erase(i);
}

// A slow report that carries on the way of the moving report before it: ahead of it on its
// track, at about the distance their speeds carried the aircraft meanwhile, whether it goes on
// at that speed or slows. A slow taxi's reports, round a turn too, and a slowing's to the stop
// are such: the aircraft rolls on to each, so that it keeps to its feed and stops where the feed
// stops it, not at the last moving report. A report as fast as the one before moves its own way
// too: its track agrees (a slowing one may be the stop's, whose track tells nothing). A standing
// aircraft's reports scatter round its stop with a little speed, nearer or farther than that
// speed goes and any way: those stay standstill copies, or it would creep and turn to each.
bool movesOnAlongItsTrack(const PositionSample& n, const PositionSample& sample, const ReportStep& step) {
    if (n.generated != 0 || n.groundSpeed <= 0.0) return false;
    const double hours = static_cast<double>(sample.dueTick - n.dueTick) / 360000.0;
    const double slower = std::min(n.groundSpeed, sample.groundSpeed) * hours;
    const double faster = std::max(n.groundSpeed, sample.groundSpeed) * hours;
    const double d = step.distanceNm();
    if (d < 0.5 * slower || d > 1.5 * faster + kPositionNoiseNm) return false;
    const double way = step.wayDeg();
    return angleDifferenceDeg(way, n.track) <= kAheadOnTrackDeg &&
           (sample.groundSpeed < n.groundSpeed || angleDifferenceDeg(way, sample.track) <= kAheadOnTrackDeg);
}

// The report of the stop that a slowing aircraft rolls on to lies a few metres to the side of
// its way as every standing report does, near the last moving report or farther on (braking
// from taxi speed takes some 40 m, reports come up to 15 s apart); the aircraft came along its
// track and stops on it. Rolled to the scattered spot, the nose would turn on the last metres to
// it and stand turned for as long as it stands. Brought onto the track as far along it as the
// report lies, the stop keeps where the feed stops it; a report farther aside than a standing
// aircraft's scatter is a turn, kept as is. A standing aircraft's track tells nothing (its
// transponder sends any): the stop's is the way it came, which the reports after it are judged by.
void stopOnTheWayItCame(const PositionSample& n, PositionSample& sample, ReportStep& step) {
    const double off = (step.wayDeg() - n.track) * kDegToRad;
    const double d = step.distanceNm();
    if (std::abs(d * std::sin(off)) > kStandingScatterNm) return;
    const GeoPosition on = gf_destinationPoint(positionOf(n), n.track * kDegToRad, d * std::cos(off) * kFeetPerNm);
    sample.latitude = on.latitude;
    sample.longitude = on.longitude;
    sample.track = n.track;
    step = ReportStep(n, sample);
}

// A standing aircraft's report, after one of it standing, farther from where it stands than it
// could have gone meanwhile: from a standstill to a standstill it covers at most a quarter of its
// acceleration times the square of the time, and the two positions scatter besides. A position
// jumped aside (multilateration puts one 20-50 m off every few reports): it stands where it stood.
// Reports far enough apart in time for the move are followed.
bool jumpedFromAStandstill(const LiveAircraft& aircraft, const PositionSample& n, const PositionSample& sample,
                           const ReportStep& step) {
    if (sample.groundSpeed != 0.0 || n.groundSpeed != 0.0 || !(step.seconds() > 0.0)) return false;
    const double accel = gf_categoryValues(aircraft.category).groundAccelMs2;
    const double reach = accel * step.seconds() * step.seconds() / 4.0 + 2.0 * kFeedNoise.standingScatterM;
    return step.distanceNm() * kMetresPerNm > reach;
}

// A moving report after the newest waiting sample, a stop that lay farther from the moving report
// before it than half that report's speed carried the aircraft meanwhile (slowing to a standstill
// it covers about half), the report itself within that reach yet farther from the stop than the
// aircraft could have gone from a standstill there (half its acceleration times the square of the
// time; the positions scatter besides): the stop jumped aside (multilateration puts a position
// 20-50 m off every few reports), and the aircraft stood where it was last seen moving. Kept, the
// stop would have the aircraft roll to the jumped spot and move off from there. A report before the
// stop at no more than a standstill's speed is where the aircraft stood already: the report moving
// off lies up to half its own speed's way since the stop farther from it.
bool theStopJumpedBeforeMovingOff(const LiveAircraft& aircraft, const PositionSample& sample) {
    const SampleQueue& samples = aircraft.samples;
    if (samples.size() < 2 || sample.airborne != 0 || sample.groundSpeed <= 0.0) return false;
    const PositionSample& stop = samples.back();
    const PositionSample& moving = samples[samples.size() - 2];
    if (stop.groundSpeed != 0.0 || stop.generated != 0 || stop.broughtOntoTheWay != 0 || stop.airborne != 0 ||
        moving.generated != 0 || moving.broughtOntoTheWay != 0 || moving.airborne != 0 || moving.groundSpeed <= 0.0)
        return false;
    const double scatter = 2.0 * kFeedNoise.standingScatterM;
    const auto halfSpeedReach = [&](const PositionSample& report) {
        return 0.5 * moving.groundSpeed * kMetresPerNm / 3600.0 * secondsBetween(moving, report) + scatter;
    };
    const CategoryValues& values = gf_categoryValues(aircraft.category);
    const double offTheStop = secondsBetween(stop, sample);
    const double movedOff = moving.groundSpeed <= values.standstillKt
                                ? 0.5 * sample.groundSpeed * kMetresPerNm / 3600.0 * offTheStop
                                : 0.0;
    const double accel = values.groundAccelMs2;
    return metresBetween(moving, stop) > halfSpeedReach(stop) &&
           metresBetween(moving, sample) <= halfSpeedReach(sample) + movedOff &&
           metresBetween(stop, sample) > accel * offTheStop * offTheStop / 2.0 + scatter;
}

// A moving report on the ground, `seconds` after the report `from` (on the ground too; on the
// `approach`, either may be in the air), whose track and the one of `from` show no turn, yet
// which lies farther aside of the way they show than two reports' scatter and than the aircraft
// could have gone turning away at its rate and back meanwhile (on a `roll` it keeps to its way),
// or behind `from`: the way (deg) it jumped off.
std::optional<double> wayItJumpedOff(const LiveAircraft& aircraft, const PositionSample& from,
                                     const PositionSample& sample, const ReportStep& step, double seconds,
                                     bool roll, bool approach = false) {
    // From a standstill (whose track tells nothing) the report's own track is the way.
    const bool fromAStandstill = from.groundSpeed == 0.0;
    if (((from.airborne != 0 || sample.airborne != 0) && !approach) || sample.groundSpeed < kFeedNoise.trackFromKt ||
        (!fromAStandstill && (from.generated != 0 || from.groundSpeed < kFeedNoise.trackFromKt)))
        return {};
    const double turn = fromAStandstill ? 0.0 : std::remainder(sample.track - from.track, 360.0);
    if (std::abs(turn) > kFeedNoise.taxiTrackWanderDeg) return {};
    const double way = fromAStandstill ? sample.track : from.track + turn / 2.0;
    const double off = (step.wayDeg() - way) * kDegToRad;
    // Turning away at its rate and back again it comes at most this far aside of its way.
    const double rate = gf_categoryValues(aircraft.category).angleStepRad * 100.0;
    const double metres = std::max(from.groundSpeed, sample.groundSpeed) * kMetresPerNm / 3600.0 * seconds;
    const double swerve = roll ? 0.0 : metres * std::sin(std::min(rate * seconds / 2.0, kPi / 2.0));
    // Nor does it go back.
    const double metresTo = step.distanceNm() * kMetresPerNm;
    const double scatter = 2.0 * kFeedNoise.standingScatterM;
    if (std::abs(metresTo * std::sin(off)) <= scatter + swerve && metresTo * std::cos(off) >= -scatter) return {};
    return way;
}

// The newest report of the feed's own waiting before the newest sample: neither a standing copy
// nor brought onto the way.
const PositionSample* fedReportBeforeTheNewest(const SampleQueue& samples) {
    for (std::size_t i = samples.empty() ? 0 : samples.size() - 1; i-- > 0;)
        if (samples[i].generated == 0 && samples[i].broughtOntoTheWay == 0) return &samples[i];
    return nullptr;
}

// Metres from `from` along its track to `to`: below zero behind it.
double metresAlong(const PositionSample& from, const PositionSample& to) {
    const double off = gf_initialBearing(positionOf(from), positionOf(to)) - from.track * kDegToRad;
    return metresBetween(from, to) * std::cos(off);
}

// A stop behind the moving report before it by more than two reports' scatter (a taxi does not go
// back), yet not behind the feed's report before that one and within its reach (at the faster of
// the two speeds and a speed's noise, the positions' scatter besides): the moving report jumped
// past the stop (multilateration puts a position 20-50 m off every few reports). It is brought onto
// the way of the report before it, as far as the two speeds carried it and no farther than the
// stop: followed, the aircraft rolled past its stop and turned round on the spot to come back to
// it. A report no faster than a standstill's is left to the standing rules (a pushback's creep
// goes tail first). The report brought, or none.
PositionSample* moveThatJumpedPastTheStop(LiveAircraft& aircraft, const PositionSample& sample) {
    SampleQueue& samples = aircraft.samples;
    if (samples.size() < 2 || sample.groundSpeed != 0.0 || sample.airborne != 0) return nullptr;
    PositionSample& moving = samples.back();
    const PositionSample* before = fedReportBeforeTheNewest(samples);
    const double scatter = 2.0 * kFeedNoise.standingScatterM;
    if (moving.generated != 0 || moving.broughtOntoTheWay != 0 || moving.airborne != 0 ||
        moving.groundSpeed <= gf_categoryValues(aircraft.category).standstillKt || before == nullptr ||
        before->airborne != 0 || before->groundSpeed < kFeedNoise.trackFromKt ||
        metresAlong(moving, sample) >= -scatter || metresAlong(*before, sample) < -kFeedNoise.standingScatterM)
        return nullptr;
    const double kt = std::max(before->groundSpeed, moving.groundSpeed) + kFeedNoise.speedKt;
    if (metresBetween(*before, sample) > kt * kMetresPerNm / 3600.0 * secondsBetween(*before, sample) + scatter)
        return nullptr;
    const double carried =
        (before->groundSpeed + moving.groundSpeed) / 2.0 * kMetresPerNm / 3600.0 * secondsBetween(*before, moving);
    const double metres = std::min(carried, std::max(0.0, metresAlong(*before, sample)));
    const GeoPosition on =
        gf_destinationPoint(positionOf(*before), before->track * kDegToRad, metres / kMetresPerNm * kFeetPerNm);
    moving.latitude = on.latitude;
    moving.longitude = on.longitude;
    moving.track = before->track;
    moving.broughtOntoTheWay = 1;
    return &moving;
}

// A moving report that jumped off the way of the report before it (multilateration puts a
// position 20-50 m off every few reports). A taxi or a roll goes its tracks' way: the report is
// brought onto that way, as far along it as the two speeds carried it. A roll (both reports
// faster than a taxi turn is taken) turns no corner between them; but the report before may be
// the one that jumped, and a roll carried on from it would run off its runway, so its report is
// judged against the feed's report before that one too, and brought only when off both ways.
// An armed take-off roll keeps to its runway so too; one queued before the aircraft is created is
// left to the take-off's own rules, and a roll with no report before the last to a taxi's. Never
// from a report brought so itself (a standing copy of one is none): one that was no jump would lead
// the next ones astray. A report after the `approach`'s in the air (the touchdown's, or one on the final
// descending to it) is judged as a roll's, against the approach's last two reports. In the air only
// reports more than a late line's seconds apart: closer, the legs are short, and bringing a jump
// onto the way turned the nose off its way more often than the jump did.
void bringAJumpOntoTheWay(const LiveAircraft& aircraft, const PositionSample& n, PositionSample& sample,
                          ReportStep& step, bool approach = false) {
    if (n.broughtOntoTheWay != 0 && n.generated == 0) return;
    const double seconds = std::isnan(step.seconds()) ? secondsBetween(n, sample) : step.seconds();
    if (sample.airborne != 0 && (sample.verticalSpeed >= 0.0 || seconds <= kFeedNoise.lateLineS)) return;
    const PositionSample* before =
        std::min(n.groundSpeed, sample.groundSpeed) > gf_categoryValues(aircraft.category).taxiTurnKt &&
                aircraft.phase != MovePhase::Birth
            ? fedReportBeforeTheNewest(aircraft.samples)
            : nullptr;
    const bool roll = before != nullptr;
    const std::optional<double> way = wayItJumpedOff(aircraft, n, sample, step, seconds, roll, approach);
    if (!way || (roll && !wayItJumpedOff(aircraft, *before, sample, ReportStep(*before, sample),
                                         secondsBetween(*before, sample), roll, approach)))
        return;
    const double carried = (n.groundSpeed + sample.groundSpeed) / 2.0 * kMetresPerNm / 3600.0 * seconds;
    const GeoPosition on = gf_destinationPoint(positionOf(n), *way * kDegToRad, carried / kMetresPerNm * kFeetPerNm);
    sample.latitude = on.latitude;
    sample.longitude = on.longitude;
    sample.broughtOntoTheWay = 1;
    step = ReportStep(n, sample);
}

} // namespace

void decodeExisting(LiveAircraft& aircraft, PositionSample sample, double secondsSinceLastReport) {
    try {
        SampleQueue& samples = aircraft.samples;
        if (samples.size() > kMaxWaitingSamples) {
            // The sample goes with the aircraft.
            removeAircraftFromSim(aircraft);
            return;
        }
        if (aircraft.move.holding != 0 && !samples.empty() &&
            gf_distanceNm(positionOf(samples.front()), positionOf(sample)) * 1852.0 > HOLDING_THRESHOLD_METERS.current.load()) {
            aircraft.move.holding = 0;
            removeAircraftFromSim(aircraft);
            return;
        }
        // The report against the newest waiting sample, measured once for all the rules below.
        std::optional<ReportStep> step;
        if (!samples.empty()) step.emplace(samples.back(), sample, secondsSinceLastReport);
        if (aircraft.phase != MovePhase::Birth) {
            const double reportedSpeed = sample.groundSpeed;
            if (!extendsTheTrack(aircraft, sample, step ? &*step : nullptr)) return;
            aircraft.move.reportedPace.reportArrives(reportedSpeed, gf_tickCount());
            if (samples.empty()) {
                samples.push_back(sample);
                return;
            }
            const PositionSample n = samples.back();
            if (sample.airborne == 0 && n.generated != 0) {
                const bool allGenerated = [&] {
                    for (std::size_t i = 0; i < samples.size(); ++i)
                        if (samples[i].generated == 0) return false;
                    return true;
                }();
                if (sample.generated != 0 && allGenerated) {
                    // Standing copies on the ground all say the same; a rotorcraft's in the air
                    // still carry it down onto the spot.
                    if (samples.size() > 1 && samples.front().airborne == 0) samples.pop_front();
                } else if (samples.size() >= 3) {
                    // The newest reported sample among up to 7 before the newest one.
                    std::ptrdiff_t r = -1;
                    const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(samples.size()) - 2;
                    for (std::ptrdiff_t i = from; i >= 0 && from - i < 7; --i) {
                        if (samples[static_cast<std::size_t>(i)].generated == 0) {
                            r = i;
                            break;
                        }
                    }
                    if (r >= 0) {
                        const PositionSample& rs = samples[static_cast<std::size_t>(r)];
                        if (n.dueTick - rs.dueTick < 1500 || gf_distanceNm(positionOf(rs), positionOf(sample)) <= 0.011879049676025918)
                            dropStandstillCopiesBefore(samples, static_cast<std::size_t>(r));
                    }
                }
            }
            if (sample.dueTick <= n.dueTick) sample.dueTick = n.dueTick + 1;
            TakeOffRoll& roll = aircraft.move.takeOff;
            // A rotorcraft leaves the ground by its reports' heights, with no take-off roll.
            if (aircraft.state == LiveState::Active && aircraft.onGround != 0 && aircraft.phase != MovePhase::TakeOff &&
                lf_takesOffAndLandsOnARunway(aircraft)) {
                if (roll.armed() || (aircraft.move.landingRoll == 0 && aircraft.phase == MovePhase::Taxi)) {
                    if (roll.reportArrives(sample, samples, aircraft.category)) lf_armTakeOff(aircraft);
                }
                else if (aircraft.move.landingRoll != 0 && n.airborne != 0 && sample.airborne != 0)
                    lf_climbAwayFromTheLandingRoll(aircraft, sample);
            }
            samples.push_back(sample);
            // A standing copy falls due at once when another follows it; a rotorcraft's in the
            // air carry it at the feed's time, hovering or coming down onto the spot.
            if (samples.size() == 2 && samples[0].generated != 0 && samples[1].generated != 0 &&
                !(lf_isRotorcraft(aircraft) && aircraft.onGround == 0)) {
                samples[0].dueTick = gf_tickCount() + 1;
                samples[0].groundSpeed = samples[1].groundSpeed;
            }
            return;
        }
        if (!step || !isStandstill(aircraft, sample, *step)) return;
        const int64_t after = samples.back().dueTick + 1;
        if (sample.dueTick < after) sample.dueTick = after;
        samples.push_back(sample);
    } catch (const std::exception& error) {
        gf_log(fmt::format("{} exception {}", "decodeExisting", error.what()));
        throw;
    }
}

namespace {

bool isStandstill(LiveAircraft& aircraft, PositionSample& sample, ReportStep& step) {
    const PositionSample& n = aircraft.samples.back();
    const bool same = step.same();
    if (same) sample.generated = 1;
    if (lf_keepsEveryReport(aircraft)) return true;
    const bool flyingActive = aircraft.state == LiveState::Active && aircraft.onGround == 0;
    const bool takeOffArmed = aircraft.move.takeOff.armed();
    if (same) {
        if (sample.airborne != 0 || flyingActive) return false;
        if (takeOffArmed && sample.groundSpeed > 0.0 && n.groundSpeed >= 30.0) return false;
        if (sample.groundSpeed > 0.0) sample.groundSpeed = 0.0;
        return true;
    }
    if (!flyingActive && !takeOffArmed)
        if (const PositionSample* moving = moveThatJumpedPastTheStop(aircraft, sample))
            step = ReportStep(*moving, sample, step.seconds());
    // The box takes in the position noise of a standing aircraft; a report that says the
    // aircraft moves is no standstill, however close to the last one (10 kt in 2 s is 10 m).
    if (step.withinScatter() && sample.groundSpeed <= gf_categoryValues(aircraft.category).standstillKt) {
        if (sample.airborne != 0 || flyingActive) return false;
        if (takeOffArmed && sample.groundSpeed > 0.0 && n.groundSpeed >= 50.0) return false;
        if (movesOnAlongItsTrack(n, sample, step)) {
            if (sample.groundSpeed == 0.0) stopOnTheWayItCame(n, sample, step);
            return true;
        }
        sample = n;
        sample.groundSpeed = 0.0;
        sample.generated = 1;
        step = ReportStep(n, sample);
        return true;
    }
    if (sample.airborne == 0 && !flyingActive && !takeOffArmed && jumpedFromAStandstill(aircraft, n, sample, step)) {
        sample = n;
        sample.generated = 1;
        step = ReportStep(n, sample);
        return true;
    }
    if (!flyingActive && !takeOffArmed && theStopJumpedBeforeMovingOff(aircraft, sample)) {
        PositionSample& stop = aircraft.samples.back();
        const PositionSample& moving = aircraft.samples[aircraft.samples.size() - 2];
        stop.latitude = moving.latitude;
        stop.longitude = moving.longitude;
        step = ReportStep(stop, sample, step.seconds());
    }
    if (!flyingActive) bringAJumpOntoTheWay(aircraft, n, sample, step);
    if (sample.groundSpeed != 0.0) return true;
    if (takeOffArmed || sample.airborne != 0) return n.groundSpeed < 50.0;
    if (!flyingActive && movesOnAlongItsTrack(n, sample, step)) stopOnTheWayItCame(n, sample, step);
    return true;
}

bool extendsTheTrack(LiveAircraft& aircraft, PositionSample& sample, ReportStep* step) {
    MoveState& move = aircraft.move;
    const GeoPosition here{aircraft.position.latitude, aircraft.position.longitude};
    switch (aircraft.phase) {
    case MovePhase::PushingBack: {
        if (!STRAIGHT_PBS_ONLY.current.load() && move.pushbackTurning != 0) {
            double reference = -1.0;
            double turn = 0.0;
            if (sample.trueHeading) {
                reference = *sample.trueHeading;
                turn = std::remainder(reference - aircraft.position.heading, 2.0 * std::numbers::pi);
            } else if (sample.track != 0.0) {
                reference = sample.track * kDegToRad;
                turn = std::remainder(reference - aircraft.position.heading, 2.0 * std::numbers::pi);
                // A track nearer the tail than the nose is the way the tail moves: its swing to
                // one side turns the nose to the other, as the nose's own turn seen from behind.
                if (std::abs(turn) > 0.5 * std::numbers::pi)
                    turn = std::remainder(turn - std::numbers::pi, 2.0 * std::numbers::pi);
            }
            // A report along the aircraft's own axis (the nose where it points, or a way straight
            // behind it) tells of no turn: the pushback stays straight until one shows the nose
            // turned, and that one gives the side.
            constexpr double kNoTurn = 15.0 * kDegToRad;
            if (reference >= 0.0 && std::abs(turn) > kNoTurn && std::abs(turn) < std::numbers::pi - kNoTurn) {
                move.pushbackRight = turn > 0.0 ? 1 : 0;
                move.pushbackSideKnown = 1;
            }
        }
        // The aircraft's own pushback stands for the feed's, but what the feed reports meanwhile
        // (the stop at the pushback's end, the start of the taxi) is kept for afterwards: dropped,
        // the pushed-back aircraft would head at once for the first report after it, cutting
        // across while the feed still stands.
        if (move.reportsWhilePushing.size() < kMaxWaitingSamples) move.reportsWhilePushing.push_back(sample);
        return false;
    }
    case MovePhase::PushedBack: {
        const double d = gf_distanceNm(here, positionOf(sample));
        // Near where the pushback ended the feed's own pushback end is of no interest; a report
        // of the aircraft moving off is the start of its taxi, followed from there on (dropped,
        // the aircraft would cut straight across to the first report farther away).
        const bool movingOff = sample.groundSpeed > gf_categoryValues(aircraft.category).standstillKt;
        if (!movingOff && (d <= 2.75 * aircraft.size || d <= move.holdingDistance) &&
            d <= 6.0 * aircraft.size) {
            if (move.holding == 0) {
                move.holding = 1;
                move.holdingStartTick = gf_tickCount();
            }
            move.holdingDistance = d;
            return false;
        }
        aircraft.previousPhase = aircraft.phase;
        aircraft.phase = MovePhase::Taxi;
        lf_releaseStand(aircraft);
        aircraft.standLatitude = 0.0;
        aircraft.standLongitude = 0.0;
        aircraft.standId = 0;
        aircraft.cargoStand = 0;
        move.holding = 0;
        // Reported samples are followed again, within the replay windows.
        if (aircraft.manoeuvreMark > 0) endManoeuvre(aircraft);
        return true;
    }
    case MovePhase::Parking:
    case MovePhase::Parked: {
        if (aircraft.state <= LiveState::Adding2Sim) return false;
        const GeoPosition stand{aircraft.standLatitude, aircraft.standLongitude};
        const double d = gf_distanceNm(positionOf(sample), stand);
        const double limit = 0.0458963282937365 * (aircraft.previousPhase == MovePhase::Parking ? 2.0 : 1.0);
        if (d <= limit) {
            move.parkedSince = std::chrono::steady_clock::now();
            if (move.standSeen == 0) {
                move.standSeen = 1;
                move.standReferenceDistance = d;
                move.standLastDistance = d;
                move.standCount = 0;
                move.departureNoticed = 0;
                return false;
            }
            constexpr double kStep = 0.0016198704103671706; // 3 m
            if (d >= move.standLastDistance + kStep) {
                move.standLastDistance = d;
                ++move.standCount;
            } else if (d <= move.standLastDistance - kStep) {
                move.standCount = 0;
            }
            const double beyond = d - move.standReferenceDistance;
            if ((move.standCount >= 3 && beyond >= aircraft.size / 2.0) || beyond > aircraft.size) {
                lf_noticeDeparture(aircraft, sample);
                return true;
            }
            move.departureNoticed = 0;
            return false;
        }
        if (aircraft.phase == MovePhase::Parking) {
            aircraft.previousPhase = MovePhase::Parking;
            aircraft.phase = MovePhase::Taxi;
            return true;
        }
        if (d > 0.10799136069114472) {
            lf_addRealStandOption(static_cast<int32_t>(aircraft.standId), aircraft, kStayLeftStand);
            removeAircraftFromSim(aircraft);
            return false;
        }
        lf_noticeDeparture(aircraft, sample);
        return true;
    }
    default:
        break;
    }
    if (move.landingArmed != 0 || move.landingRoll != 0) {
        if (step == nullptr) {
            gf_log(fmt::format("{} empty sz?", "checkNewPosDuringLanding"));
            return false;
        }
        return duringLanding(aircraft, sample, *step);
    }
    // With no sample waiting there is no standstill to tell.
    if (step != nullptr && !isStandstill(aircraft, sample, *step)) return false;
    if (aircraft.manoeuvreMark <= 0) return true;
    if (step == nullptr) {
        gf_log(fmt::format("{} empty sz?", "checkExtendingSituations"));
        return false;
    }
    if (aircraft.onGround == 0 &&
        angleDifferenceDeg(step->wayDeg(), aircraft.position.heading * kRadToDeg) >= 100.0)
        return false;
    endManoeuvre(aircraft);
    move.holding = 0;
    return true;
}

// A touch-and-go: a sample on the ground clearly faster than the one before it on the ground
// (the aircraft accelerates to take off again), or an airborne one after the feed had the
// aircraft on the ground (the climb away). A go-around: an airborne sample that has climbed above
// the approach's lowest waiting report by more than a height's noise, or one faster than the
// one before it by more than a speed's noise without coming lower. Either keeps its speed: held
// at the approach's or the landing roll's, the aircraft would climb away late and fall ever
// further behind its fed track. A report only a little higher or faster is the feed's noise.
bool climbsAwayAgain(const LiveAircraft& aircraft, const PositionSample& sample) {
    const SampleQueue& samples = aircraft.samples;
    const PositionSample& before = samples.back();
    if (sample.airborne == 0)
        return before.airborne == 0 && sample.groundSpeed >= before.groundSpeed + kRollRiseKt;
    if (aircraft.onGround != 0) return true;
    double lowest = before.altitude;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].airborne == 0) return true;
        lowest = std::min(lowest, samples[i].altitude);
    }
    return sample.altitude > lowest + kHeightNoiseFt ||
           (sample.altitude >= before.altitude && sample.groundSpeed > before.groundSpeed + kSpeedNoiseKt);
}

// The speed a landing keeps to (kt): the top of its last reports' speeds as the feed gave them
// (the report now judged not among them), raised by as much as they scatter, up to a speed's
// noise; never below the newest waiting sample's. A clean feed's faster report is held at the
// landing's speed; a noisy feed's keeps its pace, where holding each faster one down to the
// newest waiting sample's would lower the speed on every slow report and the aircraft would fall
// ever further behind its feed.
double landingPace(const LiveAircraft& aircraft) {
    const ReportedPace::Range recent = aircraft.move.reportedPace.since(gf_tickCount() - kLandingPaceTicks);
    const double fed = recent.top + std::min(recent.top - recent.low, kSpeedNoiseKt);
    return std::max(aircraft.samples.back().groundSpeed, fed);
}

bool duringLanding(LiveAircraft& aircraft, PositionSample& sample, ReportStep& step) {
    SampleQueue& samples = aircraft.samples;
    if (step.same()) {
        // Dropped, a report at one spot that holds a rotorcraft there would leave it to run out of
        // reports and go on by itself.
        if (!lf_keepsEveryReport(aircraft)) return false;
        if (aircraft.manoeuvreMark > 0) endManoeuvre(aircraft);
        return isStandstill(aircraft, sample, step);
    }
    const double heading = aircraft.position.heading * kRadToDeg;
    const auto offHeading = [&](const ReportStep& from) { return angleDifferenceDeg(from.wayDeg(), heading); };
    // The newest waiting sample changes when one behind the aircraft is dropped or brought to it.
    bool newestChanged = false;
    if (samples.size() == 1) {
        const double d = offHeading(step);
        if (aircraft.move.landingArmed != 0) {
            if (d >= 90.0) return false;
        } else if (d >= 150.0) {
            if (aircraft.manoeuvreMark > 0) return false;
            PositionSample here = samples.back();
            here.latitude = aircraft.position.latitude;
            here.longitude = aircraft.position.longitude;
            here.dueTick = gf_tickCount() + 1;
            samples.back() = here;
            newestChanged = true;
        }
    } else if (offHeading(step) >= 90.0) {
        samples.pop_back();
        newestChanged = true;
        if (!samples.empty() && offHeading(ReportStep(samples.back(), sample)) >= 90.0) samples.pop_back();
    }
    if (aircraft.manoeuvreMark > 0) endManoeuvre(aircraft);
    // A roll faster than a taxi turn that keeps its pace (a touch-and-go's: no slower than the
    // report before by more than one report's noise) keeps to its runway: a report jumped off its
    // way is brought onto it, as a take-off roll's is. A roll slowing to its exit is left as fed.
    // Its touchdown, slower than the approach as it may be, keeps to the approach's way, as does a
    // report on the final descending to it.
    const bool approach = !samples.empty() && samples.back().airborne != 0 &&
                          (sample.airborne == 0 || aircraft.move.landingArmed != 0);
    if (!newestChanged && !samples.empty() &&
        std::min(samples.back().groundSpeed, sample.groundSpeed) > gf_categoryValues(aircraft.category).taxiTurnKt &&
        (approach || sample.groundSpeed >= samples.back().groundSpeed - kFeedNoise.speedKt))
        bringAJumpOntoTheWay(aircraft, samples.back(), sample, step, approach);
    const bool sameAsNewest = newestChanged ? !samples.empty() && samePosition(samples.back(), sample, 1e-8) : false;
    if (!samples.empty() && !sameAsNewest) {
        sample.generated = 0;
        const double pace = landingPace(aircraft);
        if (sample.groundSpeed > 40.0 && sample.groundSpeed > pace && !climbsAwayAgain(aircraft, sample))
            sample.groundSpeed = pace;
    } else if (!samples.empty()) {
        sample.generated = 1;
    }
    return true;
}

} // namespace

bool lf_isStandstillSample(LiveAircraft& aircraft, PositionSample& sample) {
    ReportStep step(aircraft.samples.back(), sample);
    return isStandstill(aircraft, sample, step);
}

bool checkExtendingSituations(LiveAircraft& aircraft, PositionSample& sample) {
    std::optional<ReportStep> step;
    if (!aircraft.samples.empty()) step.emplace(aircraft.samples.back(), sample);
    return extendsTheTrack(aircraft, sample, step ? &*step : nullptr);
}

bool checkNewPosDuringLanding(LiveAircraft& aircraft, PositionSample& sample) {
    if (aircraft.samples.empty()) {
        gf_log(fmt::format("{} empty sz?", "checkNewPosDuringLanding"));
        return false;
    }
    ReportStep step(aircraft.samples.back(), sample);
    return duringLanding(aircraft, sample, step);
}

void lf_takeReportsKeptWhilePushing(LiveAircraft& aircraft) {
    std::vector<PositionSample>& kept = aircraft.move.reportsWhilePushing;
    if (kept.empty() || aircraft.phase == MovePhase::PushingBack) return;
    const std::vector<PositionSample> reports = std::move(kept);
    kept.clear();
    for (const PositionSample& report : reports) {
        if (aircraft.state != LiveState::Active || aircraft.removalAsked != 0 || aircraft.erase != 0) return;
        // A report already due is past; the aircraft goes on from the ones still ahead.
        if (report.dueTick > gf_tickCount()) decodeExisting(aircraft, report);
    }
}

void lf_noticeDeparture(LiveAircraft& aircraft, PositionSample& sample) {
    sample.generated = 0;
    aircraft.move.departureNoticed = 1;
    if (aircraft.previousPhase == MovePhase::Parked) return;
    if (aircraft.manoeuvreMark > 0) endManoeuvre(aircraft);
    lf_addRealStandOption(static_cast<int32_t>(aircraft.standId), aircraft, kStayDeparture);
    lf_releaseStand(aircraft);
    aircraft.previousPhase = aircraft.phase;
    aircraft.phase = MovePhase::Parked;
}

} // namespace tamrix
