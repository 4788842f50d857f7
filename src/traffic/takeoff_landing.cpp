#include "traffic/takeoff_landing.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "core/geodesy.hpp"
#include "core/log.hpp"
#include "links/park_airport.hpp"
#include "links/sim_queues.hpp"
#include "links/simconnect_client.hpp"
#include "records/aircraft_performance.hpp"
#include "traffic/ai_controls.hpp"
#include "traffic/air_movement.hpp"
#include "traffic/airport_services.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/movement.hpp"
#include "traffic/movement_geometry.hpp"
#include "traffic/removal.hpp"
#include "traffic/rotorcraft_movement.hpp"

namespace tamrix {

namespace {

constexpr double kDeg = 0.017453292519943295;

// Spoilers and both throttle levers at rest (reversers off), written straight to the object;
// Light aircraft have none.
void clearReversers(LiveAircraft& ac) {
    if (ac.category == AircraftCategory::Light || ac.objectId == 0) return;
    ThrottleSpoilerBlock block{};
    std::lock_guard guard(gSimConnectLock);
    if (const HANDLE handle = gSimConnect.load())
        SimConnect_SetDataOnSimObject(handle, kDefThrottleSpoilers, ac.objectId, 0, 0, sizeof(block), &block);
}

// Altitude step (ft per tick) of a flare stage: the stage's own step, but no steeper than the
// descent the feed still reports, and at least the last stage's: an aircraft floating down at
// 200 ft/min touches down where the feed does, not hundreds of metres early.
double flareAltitudeStep(const LiveAircraft& ac) {
    const uint32_t stage = std::min<uint32_t>(ac.move.landingStage, 4);
    const double own = stage == 0 ? 0.0 : kFlare.stages[stage - 1].altitudeStepFt;
    const double fed = ac.move.fedVerticalSpeed;
    if (std::isnan(fed)) return own;
    return std::max(own, std::min(fed / 6000.0, kFlare.stages[3].altitudeStepFt));
}

} // namespace

void lf_climbApproachConfiguration(LiveAircraft& ac) {
    MoveState& m = ac.move;
    if (!m.lightsBelow10000) {
        m.lightsBelow10000 = 1;
        m.lightsAbove10000 = 0;
        gf_queueLights(ac.objectId, {1, 1, 1, 1, 1, 1, 1});
    }
    const double threshold = gf_categoryValues(ac.category).lowLevelTopFt;
    const double agl = ac.heightAboveGround;
    if (agl <= threshold) {
        lf_lowLevelConfiguration(ac);
        return;
    }
    lf_narrowWindows(ac);
    gf_queueCabinLights(ac.objectId, 1);
    m.takeOff.clear();
    m.landingArmed = 0;
    const double v = ac.samples[0].verticalSpeed;
    if (v <= -250.0 && ac.throttleIndex == 3)
        gf_setThrottle(ac, gf_throttleFor(ac.category, 2));
    else if (v > 400.0 && ac.throttleIndex == 4)
        gf_setThrottle(ac, gf_throttleFor(ac.category, 3));
    if (agl >= 2400.0) {
        gf_setGear(ac, 0);
        gf_setFlaps(ac, 0);
    } else if (v <= 100.0) {
        if (agl < 2000.0) {
            if (ac.flapsIndex == 0) gf_setFlaps(ac, 1);
            else if (ac.flapsIndex == 1) gf_setFlaps(ac, 2);
        } else if (ac.flapsIndex == 0) {
            gf_setFlaps(ac, 1);
        }
    }
}

void lf_lowLevelConfiguration(LiveAircraft& ac) {
    MoveState& m = ac.move;
    gf_queueCabinLights(ac.objectId, 0);
    const ParkAirport park = gf_parkAirport();
    const bool near = park.code.isSet() &&
                      gf_distanceNm(park.position, {ac.position.latitude, ac.position.longitude}) <= 10.0;
    const double v = ac.samples[0].verticalSpeed;
    if (v > -250.0) {
        if (v <= 600.0 && (!m.landingArmed || near)) return;
        if (!m.climbConfigured) {
            lf_narrowWindows(ac);
            gf_setThrottle(ac, 4);
            gf_setGear(ac, 0);
            gf_setFlaps(ac, 0);
            m.climbConfigured = 1;
            m.landingStage = 0;
            m.landingArmed = 0;
        }
        return;
    }
    // A rotorcraft comes down onto its pad as its reports' heights come down: no fixed-wing
    // landing, whose flare, touchdown and derotation would hold it nose-up on the pad.
    if (!m.landingArmed && near && lf_takesOffAndLandsOnARunway(ac)) {
        gf_setThrottle(ac, gf_throttleFor(ac.category, 1));
        gf_setFlaps(ac, 3);
        gf_setGear(ac, 1);
        lf_queueCallsignMatch(ac.key);
        m.landingArmed = 1;
        m.climbConfigured = 0;
        ac.standLatitude = 0.0;
        ac.standLongitude = 0.0;
        ac.standId = 0;
        ac.cargoStand = 0;
        ac.stepCounter = 1;
        lf_widenWindows(ac);
    }
}

void lf_armTakeOff(LiveAircraft& ac) {
    MoveState& m = ac.move;
    if (m.towed) gf_logHighlighted(fmt::format("towed aircraft takes-off? {}", gf_acDescription(ac)));
    gf_setThrottle(ac, 0);
    gf_setSpoilers(ac, 0);
    gf_setFlaps(ac, 1);
    m.landingArmed = 0;
    m.touchedDown = 0;
    m.climbConfigured = 0;
    gf_queueLights(ac.objectId, {1, 1, 1, 1, 1, 1, 0});
    // The replay's windows stay as the roll has them until it rotates (the take-off start widens
    // them): widened as it becomes a take-off, they let it fall seconds behind its feed on the
    // ground.
}

void lf_climbAwayFromTheLandingRoll(LiveAircraft& ac, const PositionSample& sample) {
    MoveState& m = ac.move;
    ac.previousPhase = ac.phase;
    ac.phase = MovePhase::Taxi;
    m.takeOff.reportArrives(sample, ac.samples, ac.category);
    gf_setThrottle(ac, 3);
    gf_setSpoilers(ac, 1);
    gf_setFlaps(ac, 1);
    m.landingArmed = 0;
    m.touchedDown = 0;
    gf_queueLights(ac.objectId, {1, 1, 1, 1, 1, 1, 0});
    lf_widenWindows(ac);
}

void lf_takeOffStart(LiveAircraft& ac) {
    MoveState& m = ac.move;
    const int32_t n = std::max<int32_t>(static_cast<int32_t>(ac.rotationTicks), 1);
    ac.stepCounter = n;
    ac.position.bank = 0.0;
    m.bankStep = 0.0;
    m.pitchStep = (ac.rotationPitch - ac.position.pitch) / n;
    const bool armed = m.takeOff.armed();
    m.takeOff.begin();
    if (!armed) lf_armTakeOff(ac);
    lf_widenWindows(ac);
    lf_setPhase(ac, MovePhase::TakeOff);
    m.headingStep = 0.0;
    m.curve.clear();
    if (m.landingRoll) {
        // A touch-and-go: full power straight from the landing roll. What is left of the flare
        // and the derotation is over: once it flies on, either would hold its altitude step.
        m.landingRoll = 0;
        m.landingArmed = 0;
        m.touchedDown = 0;
        m.landingStage = 0;
        m.derotating = 0;
        gf_setThrottle(ac, 4);
        gf_setSpoilers(ac, 1);
        gf_setFlaps(ac, 1);
    }
}

bool lf_allLaterFastEnough(const LiveAircraft& ac) { return lf_allFastEnough(ac, ac.samples.size()); }

bool lf_allFastEnough(const LiveAircraft& ac, std::size_t end) {
    const double liftOff = gf_categoryValues(ac.category).liftOffKt;
    for (std::size_t i = 1; i < end; ++i)
        if (ac.samples[i].groundSpeed < liftOff) return false;
    return true;
}

namespace {

// A report in the air climbing faster than the category as it lifts off: the take-off's climb.
bool climbsInTheAir(const LiveAircraft& ac, const PositionSample& report) {
    return report.airborne != 0 && report.verticalSpeed > gf_categoryValues(ac.category).liftOffClimbFpm;
}

// The ticks a report in the air that climbs took from the runway the aircraft is on: its height
// above it, less `lessFt`, at its climb rate.
int64_t climbTicksFromTheRunway(const LiveAircraft& ac, const PositionSample& report, double lessFt) {
    const double heightFt = std::max(report.altitude - (ac.position.altitude - ac.heightAboveGround) - lessFt, 0.0);
    return std::llround(heightFt / report.verticalSpeed * 6000.0);
}

// A roll `left` ticks before its feed's lift-off that would rotate more than a third of a rotation
// earlier rolls on and rotates so that its wheels leave the runway then (the nose rises in the
// rotation's own ticks): rotated at once, it would be shown in the air before its feed. Whether it
// rolls on.
bool rollOnToTheFeedsLiftOff(LiveAircraft& ac, int64_t left) {
    const int64_t rotation = std::max<int64_t>(ac.rotationTicks, 1);
    if (left <= rotation / 3) return false;
    ac.stepCounter = static_cast<int32_t>(left + rotation - rotation / 3);
    return true;
}

// The first report in the air tells when the aircraft left the ground: its height above the
// ground at its climb rate before it falls due. A roll that reaches its last report on the ground
// later than a rotation before then rotates in the time left (two ticks at least: the first takes
// it off the ground): rotated in full, it would leave the ground up to a rotation after the feed
// did and climb below its reports all the way up. With the feed's lift-off before the next sample
// (`offBefore`, its first climbing report given as `next`), a roll that comes to it early rolls on
// to it. A report of the feed's that climbs on the ground lies no higher than the reader's band at
// its speed: the feed left the ground no sooner than that height at its climb rate before it falls
// due, and a roll that comes to its rotation early (the feed's last report on the ground before
// the climbing one lost in the intake, or rounded by a corner) rolls on to then.
void rotateByTheFeedsLiftOff(LiveAircraft& ac, bool feedOffBehindIt, const PositionSample& next, bool offBefore) {
    if (climbsInTheAir(ac, next)) {
        const int64_t left = next.dueTick - climbTicksFromTheRunway(ac, next, 0.0) - gf_tickCount();
        if (offBefore && rollOnToTheFeedsLiftOff(ac, left)) return;
        if (left >= ac.stepCounter) return;
        ac.stepCounter = static_cast<int32_t>(std::max<int64_t>(left, 2));
        ac.move.pitchStep = (ac.rotationPitch - ac.position.pitch) / ac.stepCounter;
        return;
    }
    // Gone on past its reports (a manoeuvre of its own), its samples tell nothing of the feed.
    const double bandFt = kFixedWingGroundBand.topFt(next.groundSpeed);
    if (feedOffBehindIt || next.generated != 0 || ac.manoeuvreMark > 0 || !(bandFt > 0.0) ||
        !(next.verticalSpeed > gf_categoryValues(ac.category).liftOffClimbFpm))
        return;
    rollOnToTheFeedsLiftOff(ac, next.dueTick - std::llround(bandFt / next.verticalSpeed * 6000.0) - gf_tickCount());
}

// The climb's first three seconds after the rotation go at a tenth, a fifth and a half of its
// step. The step, aimed at the report in the air as if climbed in full, leaves the aircraft below
// that report when it falls due by what they held back (over two seconds of the climb: 90 ft at
// 2,500 ft/min), and below its feed until the leg after. At their end, where the aircraft would
// fall short of a climbing report by more than a report's height scatter, the step is aimed at it
// again, no steeper than the category climbs.
void climbOnToTheReportAfterTheRamp(LiveAircraft& ac) {
    if (ac.samples.empty()) return;
    const PositionSample& report = ac.samples.front();
    if (!climbsInTheAir(ac, report)) return;
    double& step = ac.move.altitudeStep;
    const double ticks = static_cast<double>(std::max<int64_t>(report.dueTick - gf_tickCount(), 1));
    const double shortFt = report.altitude - ac.position.altitude - step * ticks;
    if (shortFt > kFeedNoise.heightScatterFt)
        step = std::max(step, std::min((report.altitude - ac.position.altitude) / ticks, ac.climbStepLimit));
}

// When the roll reaches the next sample, made halfway on the way to the first report climbing in
// the air (`report`), as the feed timed it: the report's time less the way from it at their speeds.
int64_t feedsTimeAtTheNext(const LiveAircraft& ac, const PositionSample& report) {
    const PositionSample& next = ac.samples[1];
    return report.dueTick - gf_ticksFor(gf_distanceNm(positionOf(next), positionOf(report)),
                                        (next.groundSpeed + report.groundSpeed) / 2.0);
}

// When a roll speeding up evenly from the front report's speed to the first report climbing in the
// air (`report`) reaches the next sample, made on the way between them: later than its share of
// the way, since the first half of the way goes slower than the second. A leg not speeding up
// keeps the sample's time.
int64_t evenRollTimeAtTheNext(const LiveAircraft& ac, const PositionSample& report) {
    const PositionSample& front = ac.samples[0];
    const double v0 = front.groundSpeed;
    const double v1 = report.groundSpeed;
    const double way = gf_distanceNm(positionOf(front), positionOf(report));
    if (!(way > 0.0) || !(v1 > v0) || v0 < 0.0) return ac.samples[1].dueTick;
    const double share = std::min(gf_distanceNm(positionOf(front), positionOf(ac.samples[1])) / way, 1.0);
    const double part = (std::sqrt(v0 * v0 + share * (v1 * v1 - v0 * v0)) - v0) / (v1 - v0);
    return front.dueTick + std::llround(part * static_cast<double>(report.dueTick - front.dueTick));
}

// The samples between the last report on the runway and the first climbing in the air (at
// `climbing`) were made halfway on the way to it: flagged in the air by their mean height, without
// its climb and slower than the category lifts off, they are no roll to wait for when the feed left
// the ground before the next of them falls due. A roll that reaches that one more than a rotation
// late takes off from it as before (the ground's pace catches up; the air's would not).
bool offBeforeTheNext(const LiveAircraft& ac, std::size_t climbing) {
    if (ac.samples[0].airborne || ac.move.landingRoll || climbing < 2 || climbing >= ac.samples.size()) return false;
    for (std::size_t i = 1; i < climbing; ++i)
        if (!ac.samples[i].halfway || !ac.samples[i].airborne) return false;
    if (lf_allFastEnough(ac, climbing + 1)) return false;
    const PositionSample& report = ac.samples[climbing];
    const int64_t next = ac.samples[1].dueTick;
    return report.dueTick - climbTicksFromTheRunway(ac, report, 0.0) <= next &&
           feedsTimeAtTheNext(ac, report) + static_cast<int64_t>(ac.rotationTicks) >= next;
}

// A touch-and-go's roll at a report on the ground whose next report climbs in the air: the feed
// was already off at that report (put on the ground by the reader's band: a light aircraft low and
// slow) when the next one's height above the runway, less a height's scatter, took its climb rate
// longer than the way between the two at their speeds, and it is off by the time a rotation ends
// here. Rolled on to that next report, it would lift off a whole report late.
bool offTheGroundAtItsLastReport(const LiveAircraft& ac) {
    const SampleQueue& s = ac.samples;
    if (s.size() < 2 || s[0].airborne != 0 || !climbsInTheAir(ac, s[1])) return false;
    const int64_t way = gf_ticksFor(gf_distanceNm(positionOf(s[0]), positionOf(s[1])),
                                    (s[0].groundSpeed + s[1].groundSpeed) / 2);
    const int64_t liftOff = s[1].dueTick - climbTicksFromTheRunway(ac, s[1], 0.0);
    return climbTicksFromTheRunway(ac, s[1], kFeedNoise.heightScatterFt) > way &&
           liftOff <= gf_tickCount() + static_cast<int64_t>(ac.rotationTicks);
}

} // namespace

void lf_climbAwayIfItsReportsDo(LiveAircraft& ac) {
    if (!ac.move.landingRoll || ac.move.takeOff.armed()) return;
    const SampleQueue& s = ac.samples;
    if (ac.phase == MovePhase::Taxi && s.size() >= 3 && s[1].airborne != 0 && s[2].airborne != 0)
        lf_climbAwayFromTheLandingRoll(ac, s[2]);
    else if ((ac.phase == MovePhase::Taxi || ac.phase == MovePhase::Flying) && offTheGroundAtItsLastReport(ac))
        lf_climbAwayFromTheLandingRoll(ac, s[1]);
}

void lf_groundSpeedStep(LiveAircraft& ac) {
    MoveState& m = ac.move;
    if (ac.phase == MovePhase::Flying || ac.phase == MovePhase::Parked) lf_setPhase(ac, MovePhase::Taxi);
    const PositionSample& front = ac.samples[0];
    const PositionSample& next = ac.samples[1];
    const double g0 = front.groundSpeed;
    const double g1 = next.groundSpeed;
    if (m.takeOff.armed()) {
        uint32_t throttle = 0;
        if (g0 >= 25 || g1 >= 30)
            throttle = 4;
        else if (g0 >= 20 || g1 >= 25) throttle = 2;
        else if (g0 >= 15 || g1 >= 20) throttle = 1;
        gf_setThrottle(ac, gf_throttleFor(ac.category, throttle));
    } else if (m.landingRoll) {
        const double turned = gf_wrapDifference(ac.position.heading - m.touchdownHeading) * kRadToDeg;
        if (std::abs(turned) >= 15.0) {
            gf_setFlaps(ac, 0);
            m.landingRoll = 0;
            m.touchdownHeading = 0.0;
            gf_setThrottle(ac, gf_throttleFor(ac.category, 0));
            gf_setSpoilers(ac, 0);
            clearReversers(ac);
            gf_queueLights(ac.objectId, {1, 1, 0, 1, 0, 1, 1});
        } else if (g0 <= 90.0) {
            gf_setSpoilers(ac, 0);
            clearReversers(ac);
            gf_setFlaps(ac, 1);
        }
    } else {
        gf_setThrottle(ac, gf_throttleFor(ac.category, 0));
    }
    if (!m.takeOff.armed() && !m.landingRoll) lf_narrowWindows(ac);
    if (m.landingStage == 0 && ac.phase != MovePhase::TakeOff) {
        ac.position.pitch = ac.staticPitch;
        ac.position.bank = 0.0;
        m.pitchStep = 0.0;
        m.bankStep = 0.0;
    }
    if (m.curve.active()) m.curve.parameterStep = 1.0 / static_cast<double>(lf_ticksToNext(ac));
    m.speed = ac.phase == MovePhase::PushingBack ? -g1 : g1;

    const CategoryValues& values = gf_categoryValues(ac.category);
    if (!m.takeOff.armed() || ac.phase == MovePhase::TakeOff || g0 < values.fastRollKt) return;
    // The reports up to the first climbing in the air tell the roll; those after it, the flight
    // (a climb that levels off at circuit height, slower than the lift-off speed, is no roll to
    // wait for).
    bool someSlowClimb = false;
    bool allAirborne = true;
    std::size_t judged = 1;
    for (; judged < ac.samples.size(); ++judged) {
        const PositionSample& later = ac.samples[judged];
        const bool climbs = later.verticalSpeed > values.liftOffClimbFpm;
        if (later.airborne && climbs) break;
        if (!climbs) someSlowClimb = true;
        if (!later.airborne) allAirborne = false;
    }
    const bool offBefore = offBeforeTheNext(ac, judged);
    if (offBefore) {
        // Climbs on to the report in the air by its time, as the category climbs at the most.
        const PositionSample& report = ac.samples[judged];
        const double ticks = static_cast<double>(std::max<int64_t>(report.dueTick - gf_tickCount(), 1));
        m.altitudeStep = std::min(std::max(report.altitude - ac.position.altitude, 0.1) / ticks, ac.climbStepLimit);
    } else if (someSlowClimb) {
        if (!lf_allFastEnough(ac, std::min(judged + 1, ac.samples.size())) || !allAirborne) return;
        m.altitudeStep = ac.climbStepLimit;
    } else if (!allAirborne) {
        m.altitudeStep = ac.climbStepLimit;
    } else {
        m.altitudeStep = std::max(next.altitude - ac.position.altitude, 0.1) /
                         static_cast<double>(lf_ticksToNext(ac));
    }
    // A roll that comes to its rotation behind its feed leaves the runway as it rotates: the
    // feed's lift-off is behind it when its report here is in the air already, when a report
    // after the next has fallen due, and on a touch-and-go (its flare holds it behind its feed).
    bool feedOffBehindIt = front.airborne || m.landingRoll;
    for (std::size_t i = 2; i < ac.samples.size(); ++i)
        feedOffBehindIt = feedOffBehindIt || ac.samples[i].dueTick <= gf_tickCount();
    lf_takeOffStart(ac);
    if (offBefore) {
        // A roll more than a third of a rotation early at its rotation reaches the next sample as
        // the feed did (the later of its two times): in the air the legs keep their speeds, not
        // the feed's time.
        PositionSample& mid = ac.samples[1];
        const PositionSample& report = ac.samples[judged];
        const int64_t fed = std::max(feedsTimeAtTheNext(ac, report), evenRollTimeAtTheNext(ac, report));
        if (fed > mid.dueTick + static_cast<int64_t>(ac.rotationTicks) / 3) {
            mid.dueTick = fed;
            const double ticks = static_cast<double>(lf_ticksToNext(ac));
            m.latitudeStep = (mid.latitude - ac.position.latitude) / ticks;
            m.longitudeStep = gf_wrapDegrees(mid.longitude - ac.position.longitude) / ticks;
        }
    }
    rotateByTheFeedsLiftOff(ac, feedOffBehindIt, ac.samples[offBefore ? judged : 1], offBefore);
    if (feedOffBehindIt) ac.onGround = 0;
}

namespace {

// The rotation begins at the feed's last report on the runway, and the feed's lift-off lies on
// the way to the next sample: the main wheels stay on the runway for the first third of a
// rotation (one cut short to the lift-off its first report in the air tells leaves them at once
// when less than two thirds of a rotation are left), no longer than half the way to the next
// sample, and only while a sample follows it (one that goes on by itself has lost its feed's
// lift-off). A third: a roll running behind its feed unseen is late already, and each tick held
// makes it later.
bool wheelsStayOnTheRunway(const LiveAircraft& ac) {
    if (!ac.onGround || ac.samples.size() < 2) return false;
    const int64_t rotated = static_cast<int64_t>(std::max<uint32_t>(ac.rotationTicks, 1)) - ac.stepCounter;
    return rotated < ac.rotationTicks / 3 && rotated < ac.samples.front().dueTick - gf_tickCount();
}

} // namespace

void lf_takeOffTick(LiveAircraft& ac) {
    MoveState& m = ac.move;
    AcPosition& p = ac.position;
    ac.stepCounter = std::max(ac.stepCounter - 1, -1000);
    const int32_t sc = ac.stepCounter;
    if (sc >= 1) {
        if (!wheelsStayOnTheRunway(ac)) ac.onGround = 0;
        // A roll on to its feed's lift-off raises the nose in the rotation's own ticks only.
        if (p.pitch > ac.rotationPitch && sc < std::max<int32_t>(static_cast<int32_t>(ac.rotationTicks), 1))
            p.pitch += m.pitchStep;
        return;
    }
    p.bank = std::clamp(p.bank + m.bankStep, -kPi, kPi);
    if (p.pitch > ac.climbPitch && ac.climbPitchTicks > 0)
        p.pitch += (ac.climbPitch - ac.rotationPitch) / static_cast<double>(ac.climbPitchTicks);
    if (sc == 0) return;
    if (sc >= -99) p.altitude += m.altitudeStep / 10;
    else if (sc >= -199) p.altitude += m.altitudeStep / 5;
    else if (sc >= -299) p.altitude += m.altitudeStep * 0.5;
    else if (sc == -300) {
        gf_setGear(ac, 0);
        climbOnToTheReportAfterTheRamp(ac);
        p.altitude += m.altitudeStep;
    } else {
        p.altitude += m.altitudeStep;
        const CategoryValues& values = gf_categoryValues(ac.category);
        const bool atClimbPitch = p.pitch <= ac.climbPitch;
        if (atClimbPitch) m.pitchStep = 0.0;
        // Climbed out; lower, once the feed levels off or comes down (a circuit) or the landing
        // is armed: from there it flies, lands and touches down as any. Its climb's steps sum up
        // to the level's height with crumbs: within a foot of it is there.
        const bool levelsOff = !ac.samples.empty() && ac.samples.front().airborne &&
                               ac.samples.front().verticalSpeed <= values.liftOffClimbFpm &&
                               ac.samples.front().altitude <= p.altitude + 1.0;
        const bool circuit = levelsOff || m.landingArmed;
        if ((atClimbPitch && ac.heightAboveGround >= values.climbOutTopFt) || circuit) {
            gf_setThrottle(ac, gf_throttleFor(ac.category, 3));
            lf_setPhase(ac, MovePhase::Flying);
            ac.stepCounter = 1;
            // Below the climb-out's height its roll is over too: it lands as any.
            if (circuit) m.takeOff.clear();
        }
    }
}

bool lf_landingTick(LiveAircraft& ac) {
    MoveState& m = ac.move;
    AcPosition& p = ac.position;
    const bool flare = m.landingArmed && !ac.onGround && ac.heightAboveGround <= kFlare.topFt;
    if (!flare && m.landingStage == 0 && !m.derotating) return false;

    if (flare) {
        const double cg = ac.staticCgHeight;
        const double agl = ac.heightAboveGround;
        switch (m.landingStage) {
        case 0: {
            if (!m.elevationCacheValid) {
                const ParkAirport park = gf_parkAirport();
                if (park.code.isSet()) {
                    m.elevationCache = park.elevationFeet;
                    m.elevationCacheValid = 1;
                }
            }
            double h = agl;
            if (m.elevationCacheValid) {
                m.heightAboveAirport = p.altitude - m.elevationCache;
                h = std::min(agl, m.heightAboveAirport);
            }
            if (h <= cg + kFlare.stages[0].aboveCgFt) {
                m.pitchStep = (kFlare.pitchDeg * kDeg - p.pitch) / std::max<double>(ac.flareTicks, 1.0);
                m.altitudeStep = kFlare.stages[0].altitudeStepFt;
                ac.samples[0].verticalSpeed = kFlare.stages[0].verticalSpeedFpm;
                m.landingStage = 1;
            }
            break;
        }
        case 1:
            if (agl <= cg + kFlare.stages[1].aboveCgFt) {
                m.elevationCacheValid = 0;
                m.altitudeStep = kFlare.stages[1].altitudeStepFt;
                ac.samples[0].verticalSpeed = kFlare.stages[1].verticalSpeedFpm;
                m.landingStage = 2;
            }
            break;
        case 2:
            if (agl <= cg + kFlare.stages[2].aboveCgFt) {
                gf_setThrottle(ac, 0);
                m.altitudeStep = kFlare.stages[2].altitudeStepFt;
                ac.samples[0].verticalSpeed = kFlare.stages[2].verticalSpeedFpm;
                m.landingStage = 3;
            }
            break;
        case 3:
            if (agl <= cg + kFlare.stages[3].aboveCgFt) {
                m.altitudeStep = kFlare.stages[3].altitudeStepFt;
                ac.samples[0].verticalSpeed = kFlare.stages[3].verticalSpeedFpm;
                m.landingStage = 4;
            }
            break;
        default:
            break;
        }
    }

    if (!m.derotating) {
        if (m.landingStage == 0) {
            if (ac.onGround) {
                p.pitch = ac.staticPitch;
                p.bank = 0.0;
            } else {
                p.bank += m.bankStep;
                p.pitch += m.pitchStep;
                p.altitude += m.altitudeStep;
            }
        } else {
            p.bank = std::clamp(p.bank + m.bankStep, -kPi, kPi);
            // Never more nose-up than 4 degrees in the flare.
            p.pitch = std::max(p.pitch + m.pitchStep, -4.0 * kDeg);
            if (flare) m.altitudeStep = flareAltitudeStep(ac);
            p.altitude += m.altitudeStep;
        }
    } else {
        // A derotation lowers the nose on the ground; it never holds an aircraft in the air.
        if (!ac.onGround) p.altitude += m.altitudeStep;
        const double before = p.pitch;
        p.pitch += m.pitchStep;
        const bool passed = (before <= ac.staticPitch && p.pitch >= ac.staticPitch) ||
                            (before >= ac.staticPitch && p.pitch <= ac.staticPitch);
        if (passed) {
            p.pitch = ac.staticPitch;
            m.pitchStep = 0.0;
            m.bankStep = 0.0;
            p.bank = 0.0;
            m.derotating = 0;
            m.landingStage = 0;
        }
        p.bank += m.bankStep;
    }
    return true;
}

} // namespace tamrix
