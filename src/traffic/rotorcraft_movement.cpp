#include "traffic/rotorcraft_movement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "links/park_airport.hpp"
#include "links/traffic_intake.hpp"
#include "links/sim_dispatch.hpp"
#include "records/aircraft_performance.hpp"
#include "traffic/air_movement.hpp"
#include "traffic/ground_movement.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/movement_geometry.hpp"
#include "traffic/movement.hpp"

namespace tamrix {

namespace {

// A rotorcraft's fed heights scatter by some 30 ft either way and now and then one is far off:
// its height at a time is the mean of its reports within this many ticks of it, reached or
// queued (the highest and the lowest left out when there are three or more), and at least this
// many of the nearest when fewer lie so close, none further than the feed's longest gap from
// it. Judged over time, not over a count of reports.
constexpr int64_t kAroundTicks = static_cast<int64_t>(kRotorcraft.heightsAroundS * 100.0);
constexpr std::size_t kLeastAround = 4;
constexpr int64_t kFarthestTicks = static_cast<int64_t>(kRotorcraft.heightsFarthestS * 100.0);
// It lifts off when its height at the next report stands out from its own ground, the mean
// height it reported standing there (which takes up a pressure error of the feed; while it has
// stood too short to tell, its height at the reached report): by this much (ft), and by this many
// times the error of the two means, each as far off as its reports scatter (as the feed's heights
// do, +-30 ft, until it has stood long enough to tell, see kFeedScatterWeight) over the root of
// their number. So a standing one's reports, a stray among them, do not lift it, and a clean
// feed's lift to a low hover does. One whose reports move on (faster than it stands, see
// kStandingOnPadKt) flies, as an air taxi a few tens of feet up does, unless they have it below
// its own ground: it does not drive along the ground.
constexpr double kLeastLiftFt = kRotorcraft.liftOffLeastFt;
constexpr double kLiftErrors = 2.5;
constexpr double kFeedScatterFt = kFeedNoise.heightScatterFt;
// Until many reports tell how far its own heights scatter, the feed's is taken as if from so many.
constexpr double kFeedScatterWeight = 5.0;
// The error of a mean per foot of its reports' mean distance from it.
constexpr double kErrorPerScatter = 1.2;
constexpr std::size_t kOwnGroundLeast = 3;
// Its own ground lies within the feed's pressure error of the ground (some 27 ft a hectopascal): a
// hover that began on the ground by its first report's height is no ground of its own.
constexpr double kPressureErrorFt = kFeedNoise.pressureErrorFt;
// It sets down when its height at the next report is below this (ft), unless its reports move
// on: a hover some 30 ft up, its reports +-30 ft, is seldom set down, an air taxi never. Once its
// reports stop, the last ones reached tell it: it sets down unless they would lift it off its
// field.
constexpr double kSetDownFt = kRotorcraft.setDownFt;
constexpr double kStoppedSetDownFt = kRotorcraft.stoppedSetDownFt;
// A rotorcraft on the ground whose next report is this slow (kt) stands where it is, with its
// nose, at that report's time, however far the report lies: its slow reports scatter round its
// pad, or still wobble over it when its heights set it down a little early or short, and are no
// way to taxi. Crept to at the report's speed, a scattered spot would also hold it there for
// minutes, and the reports behind it, that tell of its lift-off, would wait as long.
constexpr double kStandingOnPadKt = kRotorcraft.standingOnPadKt;
// Height (ft) by which a rotorcraft in the air clears the ground at least: the simulator has an
// aircraft less than half a foot up standing.
constexpr double kLiftOffClearFt = kRotorcraft.liftOffClearFt;

// The ground's elevation under the rotorcraft (ft): as the simulator tells it, else (made in the
// air, before its first answer, or above the height it answers up to) the park airport's.
double groundUnder(const LiveAircraft& ac) {
    const ParkAirport park = gf_parkAirport();
    const bool told = ac.onGround || (ac.heightAboveGround > 0.0 && ac.heightAboveGround < kInRangeMaxHeightFeet);
    if (!told && park.code.isSet()) return park.elevationFeet;
    return ac.position.altitude - ac.heightAboveGround;
}

// A sample's height above the ground under the rotorcraft (ft): its altitude as fed, or 0 when
// the feed gave none above 0; none for one live traffic made once its reports stopped, whose
// height tells nothing of where it is.
std::optional<double> fedHeight(const LiveAircraft& ac, const PositionSample& s, double groundElevation) {
    if (s.fedAltitude) return *s.fedAltitude - groundElevation;
    if (ac.manoeuvreMark != 0) return std::nullopt;
    if (!s.airborne) return 0.0;
    return s.altitude - groundElevation;
}

// The fed heights of the reports reached (the reached one last) and of those queued after it.
struct Heights {
    std::vector<ReachedHeight> all;
    bool stopped = true; // none queued after the reached one
};

Heights heightsOf(const LiveAircraft& ac, double groundElevation) {
    Heights h;
    if (const ReachedHeights* reached = ac.move.reachedHeights.get())
        for (std::size_t i = reached->count(); i-- > 0;) h.all.push_back(reached->back(i));
    for (std::size_t i = 1; i < ac.samples.size(); ++i)
        if (const auto feet = fedHeight(ac, ac.samples[i], groundElevation)) {
            h.all.push_back({*feet, ac.samples[i].dueTick});
            h.stopped = false;
        }
    return h;
}

// Its height at a time and the number of reports that tell it.
struct Estimate {
    double feet = 0.0;
    std::size_t reports = 0;
};

// Its height at tick `at` (see kAroundTicks); none without a report near enough.
std::optional<Estimate> heightAt(const Heights& h, int64_t at) {
    std::vector<ReachedHeight> near;
    for (const ReachedHeight& r : h.all)
        if (std::llabs(r.dueTick - at) <= kFarthestTicks) near.push_back(r);
    if (near.empty()) return std::nullopt;
    std::sort(near.begin(), near.end(), [at](const ReachedHeight& a, const ReachedHeight& b) {
        return std::llabs(a.dueTick - at) < std::llabs(b.dueTick - at);
    });
    std::size_t n = kLeastAround;
    while (n < near.size() && std::llabs(near[n].dueTick - at) <= kAroundTicks) ++n;
    n = std::min(n, near.size());
    double sum = 0.0, lowest = near[0].feet, highest = near[0].feet;
    for (std::size_t i = 0; i < n; ++i) {
        sum += near[i].feet;
        lowest = std::min(lowest, near[i].feet);
        highest = std::max(highest, near[i].feet);
    }
    if (n >= 3) return Estimate{(sum - lowest - highest) / static_cast<double>(n - 2), n};
    return Estimate{sum / static_cast<double>(n), n};
}

// Whether its height at the next report, `atNext`, stands out from its own ground (see
// kLeastLiftFt).
bool standsOut(const LiveAircraft& ac, const Heights& h, const Estimate& atNext) {
    const OwnGround& own = ac.move.ownGround;
    Estimate ground{own.meanFt(), own.reports()};
    const double m = static_cast<double>(own.reports());
    double scatter = (m * own.scatterFt() + kFeedScatterWeight * kFeedScatterFt) / (m + kFeedScatterWeight);
    if (own.reports() < kOwnGroundLeast) {
        ground = heightAt(h, ac.samples[0].dueTick).value_or(Estimate{0.0, 1});
        scatter = kFeedScatterFt;
    }
    const double groundFt = std::clamp(ground.feet, -kPressureErrorFt, kPressureErrorFt);
    const double error = kErrorPerScatter * scatter *
                         std::sqrt(1.0 / static_cast<double>(atNext.reports) +
                                   1.0 / static_cast<double>(ground.reports));
    return atNext.feet - groundFt >= kLeastLiftFt + kLiftErrors * error;
}

// The rotorcraft has reached its front sample: its fed height joins those of the reports reached,
// and on the ground its own ground.
void reachReport(LiveAircraft& ac, double groundElevation) {
    const auto h = fedHeight(ac, ac.samples[0], groundElevation);
    if (!h) return;
    ac.move.reachedHeights.hold().add({*h, ac.samples[0].dueTick, ac.samples[0].groundSpeed});
    if (ac.onGround) ac.move.ownGround.add(*h);
}

// Its own ground's mean height (ft), the field's until it has stood long enough to tell.
double ownGroundOf(const LiveAircraft& ac) {
    const OwnGround& own = ac.move.ownGround;
    return own.reports() < kOwnGroundLeast ? 0.0 : std::clamp(own.meanFt(), -kPressureErrorFt, kPressureErrorFt);
}

// Whether the reports around the next one move on faster than a rotorcraft stands.
bool movesOn(const LiveAircraft& ac) {
    return ac.samples[1].groundSpeed > kStandingOnPadKt &&
           (ac.samples.size() < 3 || ac.samples[2].groundSpeed > kStandingOnPadKt);
}

// Below this ground speed (kt) a rotorcraft may hover: its reported positions then wobble by
// metres, and the way from one to the next says nothing of where its nose points.
constexpr double kHoverSpeed = kRotorcraft.hoverKt;
// Reports, the reached one first, whose way tells a hover from slow flight.
constexpr std::size_t kHoverReports = 6;
// Above the hover speed the limit of a rotorcraft's nose turn fades out: it grows with the
// square of the speed beyond, over this many knots, so that a report a knot faster or slower
// turns the nose a little faster or slower, never at once as fast as its way bends.
constexpr double kNoseLimitFadeKt = kRotorcraft.noseLimitFadeKt;

// A leg whose way falls short of what its reports' speeds go in its time by more than this share
// of it (a report's speed noise at some 50 kt) took longer than the feed flew it, the report it
// ends at having come late: it goes at an even pace, or it would fall further behind while it
// speeds up.
constexpr double kLegAtItsSpeedsShare = 0.9;

// The fastest a rotorcraft's nose turns (radians per tick) at a ground speed (kt): one angle
// step up to the hover speed, more and more above it.
double noseTurnLimit(const LiveAircraft& ac, double speed) {
    const double beyond = 1.0 + std::max(speed - kHoverSpeed, 0.0) / kNoseLimitFadeKt;
    return ac.angleStep * beyond * beyond;
}

// How far a rotorcraft's nose goes by the true heading its transponder sends, rather than by the
// way between its reports, at a ground speed (kt): wholly up to the hover speed, where that way
// is the wobble of its reported positions, less and less above it as the limit of its nose turn
// fades out, not at all beyond.
double fedNoseShare(double speed) {
    return std::clamp(1.0 - (speed - kHoverSpeed) / kNoseLimitFadeKt, 0.0, 1.0);
}

// The ground speed (kt) of the way on from the next report, the faster of its two ends.
double wayOnSpeed(const LiveAircraft& ac) {
    const double next = ac.samples[1].groundSpeed;
    return ac.samples.size() > 2 ? std::max(next, ac.samples[2].groundSpeed) : next;
}

// A slow rotorcraft hovers when its reported positions wobble round one spot: the way along its
// next reports doubles back, ending less than half its length from where it began. On the ground
// it stands while that way ends within two reports' scatter of where it began: a few scattered
// reports of one spot need not double back. One that goes its way slowly (an air taxi) flies nose
// first like any other.
bool hovers(const LiveAircraft& ac) {
    bool still = true;
    for (std::size_t i = 0; i < std::min<std::size_t>(ac.samples.size(), 3); ++i) {
        if (ac.samples[i].groundSpeed > kHoverSpeed) return false;
        still = still && ac.samples[i].groundSpeed < kFeedNoise.trackFromKt;
    }
    // Reports that say it stands still (too slow for a track) tell no way: what lies between them
    // is the feed's scatter, a multilateration position 20-50 m off too.
    if (still) return true;
    const std::size_t n = std::min(ac.samples.size(), kHoverReports);
    // Two reports tell a wobble from a way no better than one.
    if (n < 3) return true;
    double way = 0.0;
    for (std::size_t i = 1; i < n; ++i)
        way += gf_distanceNm(positionOf(ac.samples[i - 1]), positionOf(ac.samples[i]));
    const double span = gf_distanceNm(positionOf(ac.samples[0]), positionOf(ac.samples[n - 1]));
    const bool onTheGround = !ac.samples[0].airborne && !ac.samples[n - 1].airborne;
    return 2.0 * span <= way || (onTheGround && span * kMetresPerNm <= 2.0 * kFeedNoise.standingScatterM);
}

// A rotorcraft hovering on one spot, coming down onto its pad or rising from it: its height
// follows the reports there, down to the ground once they have it on the ground; its nose stays
// where it points, or turns as reported, and it levels its wings.
void hoverOnTheSpot(LiveAircraft& ac) {
    MoveState& m = ac.move;
    const PositionSample& next = ac.samples[1];
    const double ticks = static_cast<double>(lf_ticksToNext(ac));
    const double ground = ac.position.altitude - ac.heightAboveGround + ac.staticCgHeight;
    const double target = next.airborne ? std::max(next.altitude, ground) : ground;
    m.altitudeStep = std::min((target - ac.position.altitude) / ticks, ac.climbStepLimit);
    m.verticalSpeed = next.verticalSpeed;
    m.fedVerticalSpeed = lf_fedVerticalSpeed(next);
    m.headingStep = std::clamp(lf_turnToFedHeading(ac, next).value_or(0.0) / ticks, -ac.angleStep, ac.angleStep);
    m.bankStep = -ac.position.bank / ticks;
    const double maxPitchStep = gf_categoryValues(ac.category).maxPitchStepDeg * kDegToRad;
    m.pitchStep = std::clamp((lf_pitchForVerticalSpeed(next.verticalSpeed) - ac.position.pitch) / ticks,
                             -maxPitchStep, maxPitchStep);
}

} // namespace

std::optional<double> lf_reportOnTimeTick(const LiveAircraft& ac, double sinceLastS) {
    if (!lf_isRotorcraft(ac) || ac.samples.empty()) return std::nullopt;
    const PositionSample& last = ac.samples.back();
    if (!last.fedAltitude) return std::nullopt;
    return static_cast<double>(last.dueTick) + sinceLastS * 100.0;
}

void lf_followHeightsOffTheGround(LiveAircraft& ac) {
    if (!lf_isRotorcraft(ac) || ac.samples.empty()) return;
    const double groundElevation = groundUnder(ac);
    reachReport(ac, groundElevation);
    if (ac.samples.size() < 2 || ac.move.landingStage != 0) return;
    // The height of its reference point clear of the ground.
    const double lowest = ac.staticCgHeight + kLiftOffClearFt;
    PositionSample& next = ac.samples[1];
    const Heights heights = heightsOf(ac, groundElevation);
    const std::optional<Estimate> atNext = heightAt(heights, next.dueTick);
    if (ac.onGround) {
        const bool canLeave = ac.phase == MovePhase::Taxi || ac.phase == MovePhase::Flying;
        const bool lifts = canLeave && !heights.stopped && atNext &&
                           (movesOn(ac) ? atNext->feet >= ownGroundOf(ac) : standsOut(ac, heights, *atNext));
        if (!lifts) {
            next.airborne = 0;
            next.altitude = 0.0;
            if (!next.generated && next.groundSpeed <= kStandingOnPadKt) next.generated = 1;
            return;
        }
        ac.onGround = 0;
        // Off the pad its stay there has ended: no landing roll, no derotation and no hold.
        ac.move.landingRoll = 0;
        ac.move.derotating = 0;
        ac.move.holding = 0;
        // The heights it stood at are no part of its way through the air, nor of its next ground.
        ac.move.reachedHeights = {};
        ac.move.ownGround = {};
        lf_setPhase(ac, MovePhase::Flying);
        ac.position.altitude = std::max(ac.position.altitude, groundElevation + lowest);
    } else {
        const std::optional<Estimate> now = heights.stopped ? heightAt(heights, ac.samples[0].dueTick) : atNext;
        const double setDown = heights.stopped ? kStoppedSetDownFt : kSetDownFt;
        if (now && now->feet < setDown && (heights.stopped || !movesOn(ac))) {
            next.airborne = 1;
            next.altitude = groundElevation + ac.staticCgHeight;
            ac.move.ownGround = {};
            return;
        }
    }
    const double height = fedHeight(ac, next, groundElevation).value_or(next.altitude - groundElevation);
    next.airborne = 1;
    next.altitude = groundElevation + (height >= lowest ? height : std::max(atNext ? atNext->feet : lowest, lowest));
}

bool lf_liftedClearOf(const LiveAircraft& ac, double groundFt) {
    return lf_isRotorcraft(ac) && !ac.onGround &&
           ac.position.altitude - groundFt > ac.staticCgHeight + kLiftOffClearFt / 2.0;
}

bool lf_hovers(const LiveAircraft& ac) { return lf_isRotorcraft(ac) && hovers(ac); }

bool lf_hoversOnAStandingSample(const LiveAircraft& ac) {
    return lf_isRotorcraft(ac) && !ac.onGround && ac.move.landingStage == 0;
}

void lf_hoverOnTheSpot(LiveAircraft& ac) { hoverOnTheSpot(ac); }

bool lf_keepsItsReportsTimes(LiveAircraft& ac) {
    if (!lf_isRotorcraft(ac)) return false;
    // Its reported positions wobble by metres round its way, and it flies slowly, hovers, climbs
    // straight up or speeds up from a standstill: timed by that way and its speed, it would fall
    // behind its reports or run ahead of them.
    if (!ac.samples[1].generated) lf_retimeNext(ac, ac.samples[1].dueTick);
    else lf_groundTiming(ac);
    return true;
}

void lf_holdTheHoverSpotAgainstAJump(LiveAircraft& ac) {
    if (!lf_isRotorcraft(ac) || ac.onGround || ac.samples.size() < 3) return;
    const PositionSample& front = ac.samples[0];
    PositionSample& next = ac.samples[1];
    const PositionSample& after = ac.samples[2];
    const auto still = [](const PositionSample& s) { return s.groundSpeed < kFeedNoise.trackFromKt; };
    if (next.generated || after.generated || !still(front) || !still(next) || !still(after)) return;
    const double scatterNm = 2.0 * kFeedNoise.standingScatterM / kMetresPerNm;
    if (gf_distanceNm(positionOf(front), positionOf(next)) <= scatterNm ||
        gf_distanceNm(positionOf(front), positionOf(after)) > scatterNm)
        return;
    next.latitude = front.latitude;
    next.longitude = front.longitude;
}

void lf_roundTheCornerInTheAir(LiveAircraft& ac) {
    if (!lf_isRotorcraft(ac) || ac.onGround || ac.samples.size() < 2) return;
    const auto corner = lf_turnBetweenReports(ac);
    if (!corner) return;
    const PositionSample& next = ac.samples[1];
    CurvePath& curve = ac.move.curve;
    gf_setCurve(curve, ac.position.latitude, ac.position.longitude, corner->latitude, corner->longitude,
                next.latitude, next.longitude);
    curve.turnAngle = std::abs(gf_wrapDegrees(next.track - ac.samples[0].track));
    curve.parameterStep = 1.0 / static_cast<double>(std::max<int64_t>(lf_ticksToNext(ac), 1));
}

bool lf_flyAlongTheCurve(LiveAircraft& ac) {
    if (!lf_isRotorcraft(ac) || ac.onGround || !ac.move.curve.active()) return false;
    lf_alongTheCurve(ac, 1.0);
    ac.position.heading = gf_wrapHeading(ac.position.heading + ac.move.headingStep);
    return true;
}

std::optional<double> lf_shareOfARotorcraftLegThisTick(const LiveAircraft& ac) {
    if (ac.onGround || ac.samples.empty()) return std::nullopt;
    const ReachedHeights* reached = ac.move.reachedHeights.get();
    const PositionSample& target = ac.samples.front();
    if (!reached || reached->count() == 0 || target.generated) return std::nullopt;
    const ReachedHeight& from = reached->back(0);
    const double end = target.groundSpeed;
    const double gain = end - from.groundSpeed;
    const double leg = static_cast<double>(target.dueTick - from.dueTick);
    const double ticks = static_cast<double>(std::max<int64_t>(target.dueTick - gf_tickCount(), 1));
    if (gain <= kFeedNoise.speedPairKt || !(leg >= ticks)) return std::nullopt;
    const double now = end - gain * ticks / leg; // kt, on the even change from the reached report
    const double metres = gf_distanceNm(positionOf(ac.position), positionOf(target)) * kMetresPerNm;
    if (metres < kLegAtItsSpeedsShare * (now + end) / 2.0 * ticks * kMetresPerNm / kTicksPerHour)
        return std::nullopt;
    return (now + (end - now) / (2.0 * ticks)) / ((now + end) / 2.0 * ticks);
}

void lf_placeOnItsWayAtCreation(LiveAircraft& ac) {
    if (!lf_isRotorcraft(ac) || ac.samples.size() < 2) return;
    const PositionSample& front = ac.samples[0];
    const PositionSample& next = ac.samples[1];
    if (!front.airborne || !next.airborne || next.generated || front.groundSpeed <= kHoverSpeed ||
        next.groundSpeed <= kHoverSpeed || next.dueTick <= front.dueTick)
        return;
    // It starts to move once the simulator has settled it.
    const double share = static_cast<double>(gf_tickCount() + kSettleTicks - front.dueTick) /
                         static_cast<double>(next.dueTick - front.dueTick);
    if (!(share > 0.0)) return;
    ac.position.latitude += (next.latitude - front.latitude) * std::min(share, 1.0);
    ac.position.longitude += gf_wrapDegrees(next.longitude - front.longitude) * std::min(share, 1.0);
}

bool lf_turnsItsNoseItsOwnWay(const LiveAircraft& ac) { return lf_isRotorcraft(ac); }

double lf_ownNoseTurn(const LiveAircraft& ac, std::optional<double> toFedHeading) {
    if (toFedHeading && fedNoseShare(wayOnSpeed(ac)) > 0.0) {
        // A slow rotorcraft's nose points where its transponder has it, whichever way it goes:
        // sideways, backwards, or wobbling round one spot in a hover.
        const double share = fedNoseShare(wayOnSpeed(ac));
        return share * *toFedHeading + (1.0 - share) * lf_headingChangeAfterNext(ac);
    }
    // The nose of a hovering rotorcraft stays where it points.
    if (hovers(ac)) return 0.0;
    // Its nose may point anywhere but its way: with no report after the next it comes round to
    // the way to the next, or a sparse feed would never turn it there.
    if (ac.samples.size() < 3) return gf_wrapDifference(ac.move.targetHeading - ac.position.heading);
    // Flying its way it turns as any aircraft does: to the way the feed flew after the next report,
    // a position jumped aside of its tracks no turn.
    const PositionSample& next = ac.samples[1];
    const PositionSample& after = ac.samples[2];
    if (after.generated || samePosition(next, after)) return lf_headingChangeAfterNext(ac);
    // A way between the two reports so short that their positions' scatter may bend it more than
    // the feed's heading noise tells less than their tracks do, where both send one (a track that
    // reads 0 is none): it goes the tracks' way. A next report too slow for a track (moving off
    // from a hover) has none of its own: the way on is the track of the one after it.
    const auto tracked = [](const PositionSample& s) {
        return s.groundSpeed >= kFeedNoise.trackFromKt && s.track != 0.0;
    };
    const double metres = metresBetween(next, after);
    if (tracked(after) && metres * std::sin(kFeedNoise.headingDeg * kDegToRad) < 2.0 * kFeedNoise.standingScatterM) {
        const double way = tracked(next) ? next.track + gf_wrapDegrees(after.track - next.track) / 2.0 : after.track;
        return gf_wrapDifference(way * kDegToRad - ac.position.heading);
    }
    return gf_wrapDifference(lf_fedWay(next, after) - ac.position.heading);
}

double lf_noseStepWithinItsPace(const LiveAircraft& ac, double step) {
    if (!lf_isRotorcraft(ac)) return step;
    // A slow rotorcraft may fly sideways or backwards: its nose comes round to its way, or to a
    // reported heading, no faster than its speed lets it.
    const double limit = noseTurnLimit(ac, std::max(ac.samples[0].groundSpeed, ac.samples[1].groundSpeed));
    return std::clamp(step, -limit, limit);
}

} // namespace tamrix
