#include "traffic/air_movement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "config/settings.hpp"
#include "core/geodesy.hpp"
#include "core/log.hpp"
#include "links/park_airport.hpp"
#include "links/qnh_reader.hpp"
#include "links/sim_dispatch.hpp"
#include "links/sim_queues.hpp"
#include "links/user_aircraft_state.hpp"
#include "records/aircraft_performance.hpp"
#include "records/stand_table.hpp"
#include "traffic/ground_movement.hpp"
#include "traffic/movement_geometry.hpp"
#include "traffic/takeoff_landing.hpp"
#include "traffic/ai_controls.hpp"
#include "traffic/airport_services.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/movement.hpp"
#include "traffic/removal.hpp"
#include "traffic/rotorcraft_movement.hpp"

namespace tamrix {

namespace {

constexpr double kDeg = 0.017453292519943295;

bool isOnGroundPhase(MovePhase p) {
    return p == MovePhase::Taxi || p == MovePhase::PushingBack || p == MovePhase::PushedBack;
}

// Descent rate (ft/min) of an armed landing.
double landingDescentRate(const LiveAircraft& ac) {
    if (ac.heightAboveGround > 100.0) {
        const double mean = (ac.samples[0].verticalSpeed + ac.samples[1].verticalSpeed) / 2;
        return std::min(mean - (gCurrentQnh.load() - 1013.25) * 6, -601.0);
    }
    return -600.0;
}

// A sample the feed already counts as on the ground by its height and speed while it still
// reports a descent of at least this (ft/min): a light aircraft's last seconds of its final
// approach, slow and low, are such reports.
constexpr double kStillDescending = -250.0;

// The descent the feed still reports towards a sample on the ground, followed at its own rate
// instead of aiming at the field within one leg; never below the park airport's elevation.
void followFedDescent(LiveAircraft& ac, double ticks) {
    double step = ac.samples[1].verticalSpeed / 6000.0;
    const ParkAirport park = gf_parkAirport();
    if (park.code.isSet())
        step = std::max(step, std::min((park.elevationFeet - ac.position.altitude) / ticks, 0.0));
    ac.move.altitudeStep = step;
}

void useDescentRate(LiveAircraft& ac, double rate) {
    ac.move.verticalSpeed = rate;
    ac.samples[1].verticalSpeed = rate;
    ac.move.altitudeStep = rate / 6000.0;
}

// Climb towards the next sample, capped; no descent.
void climbTowardsNext(LiveAircraft& ac) {
    const double nextAltitude = ac.samples[1].altitude;
    if (nextAltitude > ac.position.altitude) {
        ac.move.altitudeStep = std::min((nextAltitude - ac.position.altitude) /
                                            static_cast<double>(lf_ticksToNext(ac)),
                                        ac.climbStepLimit);
    } else {
        ac.move.altitudeStep = 0.0;
    }
}

// An airborne sample at index i - 1 (the i-th, counting the oldest as the first) becomes the
// next one; the samples between are dropped.
bool searchAirborneFurtherOn(LiveAircraft& ac, std::size_t i) {
    if (ac.samples.size() < i || !ac.samples[i - 1].airborne) return false;
    for (std::size_t k = 0; k + 2 < i; ++k) ac.samples.erase(1);
    const int32_t ticks =
        gf_ticksFor(gf_distanceNm(positionOf(ac.samples[0]), positionOf(ac.samples[1])), lf_legSpeed(ac));
    lf_retimeNext(ac, gf_tickCount() + std::max<int64_t>(ticks, 25));
    climbTowardsNext(ac);
    return true;
}

// A leg in the air between two reports, going `bearing` (radians) from a to b: the straight line
// between them goes between their fed tracks, the more so the more they turned. Where it lies
// farther aside of both than two reports' scatter, a position jumped aside (multilateration puts
// one 20-50 m off every few reports): that line is no way flown and no turn, and the leg goes the
// tracks' way as far as it reaches along it. Each due sample asks this of two legs, one for its
// way and one for its length: the sine is taken only where no bound settles it.
struct LegAside {
    double turn;     // from a's track to b's (radians)
    double outside;  // how far (radians) the line lies outside the arc between them
};
inline LegAside legAside(const PositionSample& a, const PositionSample& b, double bearing) {
    const double turn = gf_wrapDifference((b.track - a.track) * kDeg);
    const double along = (turn < 0.0 ? -1.0 : 1.0) * gf_wrapDifference(bearing - a.track * kDeg);
    return {turn, along < 0.0 ? -along : std::max(along - std::abs(turn), 0.0)};
}
bool jumpedAside(double nm, double outside) {
    const double reach = nm * kMetresPerNm;
    const double limit = 2.0 * kFeedNoise.standingScatterM;
    const double angle = std::min(outside, kPi / 2.0);
    // sin(angle) is at most 1 and at most angle: either bound within the scatter settles it.
    if (reach <= limit || reach * angle <= limit) return false;
    return !(reach * std::sin(angle) <= limit);
}
double tracksWay(const PositionSample& a, double turn) { return a.track * kDeg + turn / 2.0; }

} // namespace

double lf_fedWay(const PositionSample& a, const PositionSample& b) {
    const double bearing = gf_initialBearing(positionOf(a), positionOf(b));
    const LegAside aside = legAside(a, b, bearing);
    // A line inside the arc needs no length, nor one that no jump could be by a bound of its length.
    if (aside.outside == 0.0 || !jumpedAside(gf_distanceNmAtMost(positionOf(a), positionOf(b)), aside.outside) ||
        !jumpedAside(gf_distanceNm(positionOf(a), positionOf(b)), aside.outside))
        return bearing;
    return gf_wrapHeading(tracksWay(a, aside.turn));
}

namespace {

// How far (nm) the feed flew the leg from a to b, going `bearing`.
double fedLength(const PositionSample& a, const PositionSample& b, double bearing) {
    const double nm = gf_distanceNm(positionOf(a), positionOf(b));
    const LegAside aside = legAside(a, b, bearing);
    if (!jumpedAside(nm, aside.outside)) return nm;
    return std::max(nm * std::cos(gf_wrapDifference(bearing - tracksWay(a, aside.turn))), 0.0);
}

// The ticks of a leg down to a report of the landing roll: the feed's own time, but no
// shorter than at the approach's speed (an aircraft behind its feed makes up time at that pace,
// no faster) and no longer than flying it at that speed and braking at its end, as hard as the
// category brakes, to the report's speed (a line that came in late carries a late time). Flown at
// the approach's speed whatever the report's, a landing reported 10-20 s apart kept it for 16 s
// after touchdown and ran hundreds of metres ahead of its feed.
int64_t ticksDownToTheRoll(const LiveAircraft& ac) {
    const PositionSample& front = ac.samples[0];
    const PositionSample& next = ac.samples[1];
    const double nm = fedLength(front, next, ac.move.targetHeading);
    const double from = front.groundSpeed > 0 ? front.groundSpeed : 100.0;
    const int64_t approach = gf_ticksFor(nm, from);
    // From a report in the air the flare's slowing and two reports' noise are no braking.
    const double to = std::max(next.groundSpeed, 0.0) + (front.airborne ? kFeedNoise.speedPairKt : 0.0);
    if (to >= from) return approach;
    const double seconds = (from - to) / gf_categoryValues(ac.category).landingBrakeKtPerS;
    const double brakingNm = (from + to) / 2.0 * seconds / 3600.0;
    // A report slower than braking so hard explains: it brakes the whole way.
    const int64_t braking = nm <= brakingNm ? gf_ticksFor(nm, (from + to) / 2.0)
                                             : gf_ticksFor(nm - brakingNm, from) + std::llround(seconds * 100.0);
    return std::max(approach, std::min(next.dueTick - gf_tickCount(), braking));
}

// The next sample is re-timed from the leg's distance and speed.
void retimeInTheAir(LiveAircraft& ac) {
    if (lf_keepsItsReportsTimes(ac)) return;
    const PositionSample& front = ac.samples[0];
    const PositionSample& next = ac.samples[1];
    if (!next.generated) {
        // The way to the next sample is its target heading, set by the phase step.
        const int64_t ticks = ac.move.landingArmed && !next.airborne
                                  ? ticksDownToTheRoll(ac)
                                  : gf_ticksFor(fedLength(front, next, ac.move.targetHeading), lf_legSpeed(ac));
        lf_retimeNext(ac, gf_tickCount() + std::max<int64_t>(ticks, 25));
    }
}

// The ground's elevation under the aircraft (ft).
double groundUnder(const LiveAircraft& ac) { return ac.position.altitude - ac.heightAboveGround; }

// No leg in the air towards a report on the ground ends under the ground: at the lowest on it,
// where the aircraft stands (an armed landing comes down by its flare). The simulator tells the
// height above the ground only this low, and none (0) before its first answer.
void keepOffTheGround(LiveAircraft& ac, double ticks) {
    if (ac.samples[1].airborne || !(ac.heightAboveGround > 0.0 && ac.heightAboveGround < kInRangeMaxHeightFeet))
        return;
    const double lowest = groundUnder(ac) + ac.staticCgHeight;
    ac.move.altitudeStep = std::max(ac.move.altitudeStep, (lowest - ac.position.altitude) / ticks);
}

void airStep(LiveAircraft& ac) {
    MoveState& m = ac.move;
    if (ac.phase != MovePhase::TakeOff && ac.phase != MovePhase::Flying) lf_setPhase(ac, MovePhase::Flying);
    PositionSample& front = ac.samples[0];
    PositionSample& next = ac.samples[1];
    m.speed = next.trueAirspeed;
    m.verticalSpeed = next.verticalSpeed;
    m.fedVerticalSpeed = lf_fedVerticalSpeed(next);
    const double ticks = static_cast<double>(lf_ticksToNext(ac));

    if (m.landingStage == 0) {
        if (!front.airborne && next.airborne) {
            climbTowardsNext(ac);
        } else if (front.airborne && next.airborne && !m.landingArmed) {
            // The samples are followed up and down, only the climb capped: a least climb rate
            // near the ground would carry a slowly climbing aircraft above its next sample and
            // sink it back on the leg after, a sawtooth where the feed climbs steadily.
            m.altitudeStep = std::min((next.altitude - ac.position.altitude) / ticks, ac.climbStepLimit);
        } else if (front.airborne && next.airborne) {
            if (front.altitude != next.altitude || ac.heightAboveGround > 1000.0 ||
                front.verticalSpeed + next.verticalSpeed > 100.0) {
                m.altitudeStep = (next.altitude - ac.position.altitude) / ticks;
            } else {
                useDescentRate(ac, landingDescentRate(ac));
            }
        } else if (front.airborne) {
            const ParkAirport park = gf_parkAirport();
            const int32_t qnh = gCurrentQnh.load();
            if (next.verticalSpeed <= kStillDescending) {
                followFedDescent(ac, ticks);
            } else if (qnh <= 1013 && park.code.isSet()) {
                m.altitudeStep = (park.elevationFeet - ac.position.altitude) / ticks;
            } else {
                useDescentRate(ac, qnh < 1014 ? -601.0 : landingDescentRate(ac));
            }
            gf_setGear(ac, 1);
        } else {
            double sum = 0.0;
            for (std::size_t i = 0; i < ac.samples.size(); ++i) sum += ac.samples[i].verticalSpeed;
            if (!m.landingArmed && sum > 100.0) {
                bool found = false;
                const std::size_t last = std::min<std::size_t>(ac.samples.size() - 1, 10);
                for (std::size_t i = 3; i <= last && !found; ++i) found = searchAirborneFurtherOn(ac, i);
                if (!found) {
                    ac.samples[1].verticalSpeed = std::max(ac.samples[1].verticalSpeed, 601.0);
                    m.verticalSpeed = ac.samples[1].verticalSpeed;
                    m.altitudeStep = m.verticalSpeed / 6000.0;
                }
            } else if (next.verticalSpeed <= kStillDescending) {
                followFedDescent(ac, ticks);
            } else {
                useDescentRate(ac, landingDescentRate(ac));
            }
            gf_setGear(ac, 1);
        }
    }

    // The search above may have replaced the next sample.
    const PositionSample& nextNow = ac.samples[1];
    const double legTicks = static_cast<double>(lf_ticksToNext(ac));
    if (m.landingStage == 0 && !m.landingArmed) keepOffTheGround(ac, legTicks);
    const CategoryValues& limits = gf_categoryValues(ac.category);

    if (ac.phase != MovePhase::TakeOff) {
        const double target = lf_pitchForVerticalSpeed(nextNow.verticalSpeed);
        const double maxStep = limits.maxPitchStepDeg * kDeg;
        m.pitchStep = std::clamp((target - ac.position.pitch) / legTicks, -maxStep, maxStep);
    }

    double change;
    const double heightLimit = m.landingArmed ? 2000.0 : 1000.0;
    const std::optional<double> toFedHeading = lf_turnToFedHeading(ac, nextNow);
    if (nextNow.bank && toFedHeading && ac.heightAboveGround < heightLimit) {
        change = *toFedHeading;
    } else if (lf_turnsItsNoseItsOwnWay(ac)) {
        change = lf_ownNoseTurn(ac, toFedHeading);
    } else if (ac.samples.size() > 2 && !ac.samples[2].generated) {
        change = gf_wrapDifference(lf_fedWay(nextNow, ac.samples[2]) - ac.position.heading);
    } else if (ac.samples.size() < 3) {
        // With no report after the next the nose comes round to the track the feed gives there:
        // reports 15 s apart, 30 s ahead, leave only the next waiting, and a nose held where it
        // pointed flew a circuit's base and final sideways.
        change = gf_wrapDifference(nextNow.track * kDeg - ac.position.heading);
    } else {
        change = lf_headingChangeAfterNext(ac);
    }
    m.headingStep = lf_noseStepWithinItsPace(ac, change / legTicks);
    // Climbing out from its runway, the nose the roll held through the rotation (the bearing of
    // its last metres, a few degrees off its way where the positions scatter) comes round to the
    // climb's way no faster than the category turns: aimed at a report a second or two on, it
    // swung round at once.
    if (ac.phase == MovePhase::TakeOff) m.headingStep = std::clamp(m.headingStep, -ac.angleStep, ac.angleStep);

    if (nextNow.bank) {
        m.bankStep = (*nextNow.bank - ac.position.bank) / legTicks;
    } else {
        const double maxBank = limits.maxBankDeg * kDeg;
        const double target = -std::clamp(change, -maxBank, maxBank);
        const double maxStep = limits.maxBankStepDeg * kDeg;
        m.bankStep = std::clamp((target - ac.position.bank) / std::round(legTicks), -maxStep, maxStep);
    }

    if (ac.samples[0].altitude < 10000.0) {
        lf_climbApproachConfiguration(ac);
    } else if (!m.lightsAbove10000) {
        m.lightsAbove10000 = 1;
        m.lightsBelow10000 = 0;
        gf_queueLights(ac.objectId, {1, 1, 0, 0, 0, 0, 1});
        gf_setThrottle(ac, gf_throttleFor(ac.category, 3));
        gf_setGear(ac, 0);
        gf_setFlaps(ac, 0);
    }
}

// The phase step: steps towards the next sample; the oldest sample is dropped at the end.
void phaseStep(LiveAircraft& ac) {
    MoveState& m = ac.move;
    m.curve.clear();
    {
        lf_holdTheHoverSpotAgainstAJump(ac);
        PositionSample& front = ac.samples[0];
        PositionSample& next = ac.samples[1];
        if (!next.generated && samePosition(front, next)) next.generated = 1;
        if (!next.generated) m.targetHeading = gf_initialBearing(positionOf(front), positionOf(next));
    }
    lf_followHeightsOffTheGround(ac);
    if (ac.onGround) lf_nextPosGround(ac);
    else retimeInTheAir(ac);
    if (ac.state != LiveState::Active || ac.samples.size() < 2) return;

    const PositionSample& next = ac.samples[1];
    if (next.generated) {
        m.latitudeStep = 0.0;
        m.longitudeStep = 0.0;
        if (!m.takeOff.armed() && !m.landingRoll) lf_narrowWindows(ac);
        if (lf_hoversOnAStandingSample(ac)) lf_hoverOnTheSpot(ac);
    } else {
        const double ticks = static_cast<double>(lf_ticksToNext(ac));
        m.latitudeStep = (next.latitude - ac.position.latitude) / ticks;
        m.longitudeStep = gf_wrapDegrees(next.longitude - ac.position.longitude) / ticks;
        if (ac.onGround) lf_groundSpeedStep(ac);
        else airStep(ac);
        lf_roundTheCornerInTheAir(ac);
    }
    ac.samples.pop_front();
}

enum class Silence { Keep, Remove, Done };

// What it gains a second (kt) at an acceleration of `ms2` (m/s per second).
double ktPerSecond(double ms2) { return ms2 * 3600.0 / kMetresPerNm; }

// A take-off gone on past its reports: its speed `seconds` after `kt`, speeding up at its
// category's ground rate to its rotation speed and on at its climbing rate, to its climb speed.
double speedOnToClimb(const CategoryValues& values, double kt, double seconds) {
    const double groundKtPerS = ktPerSecond(values.groundAccelMs2);
    const double rolling = std::clamp((values.rotateKt - kt) / groundKtPerS, 0.0, seconds);
    return std::min(kt + groundKtPerS * rolling + ktPerSecond(values.climbAccelMs2) * (seconds - rolling),
                    values.climbKt);
}

// The aircraft continues on its own: a sample `count` synthetic steps ahead.
void appendSyntheticSample(LiveAircraft& ac, int32_t count) {
    MoveState& m = ac.move;
    ac.manoeuvreMark = count;
    const PositionSample& front = ac.samples[0];
    PositionSample copy = front;
    // Made here, not fed: its height tells nothing of where a rotorcraft is.
    copy.fedAltitude.reset();
    const bool parked = ac.phase == MovePhase::Parked;
    double seconds = ac.onGround ? 3.0 : 8.0;
    if (front.generated || parked) {
        copy.generated = 1;
        copy.groundSpeed = 0.0;
    } else {
        double speed = front.groundSpeed;
        const CategoryValues& values = gf_categoryValues(ac.category);
        const double climbKt = values.climbKt;
        if (!ac.onGround) {
            // A take-off roll gone on past its reports climbs out, speeding up to its climb speed.
            if (m.rollHeldToClimb) speed = speedOnToClimb(values, speed, seconds);
            else if (!m.landingArmed) speed = std::max(speed * 0.95, 1.0);
            else if (count >= 4) speed = std::max(speed * 0.9, 1.0);
        } else if (!m.landingRoll) {
            // One whose reports run out on the ground stands where it is, unless it is taking
            // off: a take-off roll lost at the runway's end goes on, lifts off and climbs. A
            // rejected take-off is disarmed by the feed slowing below take-off speed.
            if (!m.takeOff.armed() && ac.phase != MovePhase::TakeOff) {
                copy.generated = 1;
                speed = 0.0;
            } else if (speed <= 30) speed = 40;
            else if (speed <= 60) speed = 80;
            else if (speed <= 100) speed = 110;
            else if (speed <= 140) { speed = 150; copy.verticalSpeed = 600; }
            else if (speed <= 160) { speed = 170; copy.verticalSpeed = 1200; }
            else { speed = 180; copy.verticalSpeed = 2400; }
            // Past its category's lift-off speed it climbs: a light aircraft's roll lost at 55 kt
            // leaves the ground at that speed, not at 150 kt on the runway's end.
            const double liftOffKt = gf_categoryValues(ac.category).liftOffKt;
            if (speed >= liftOffKt && copy.verticalSpeed < 600.0) {
                speed = std::max(liftOffKt, front.groundSpeed);
                copy.verticalSpeed = 600;
            }
            // It rolls and lifts off no faster than it climbs out: a light aircraft rotates well
            // below its category's lift-off speed, which covers the fastest of them. Held so, it
            // speeds up at its category's rate from its last report until it comes up to its
            // rotation speed, for a second at least (lifted off at that report, it would keep the
            // nose its last metres gave it) and a leg at most (its report may read the speed a
            // few knots low), and the leg after that climbs. A shorter leg up to the rotation
            // speed is one more than it had: the climb after it lasts as long as ever.
            if (speed > climbKt) {
                const bool fromTheLastReport = m.rollHeldToClimb == 0;
                m.rollHeldToClimb = 1;
                if (fromTheLastReport) {
                    const double toRotate =
                        (values.rotateKt - front.groundSpeed) / ktPerSecond(values.groundAccelMs2);
                    if (toRotate < seconds) ++ac.manoeuvreMark;
                    seconds = std::clamp(toRotate, 1.0, seconds);
                }
                speed = speedOnToClimb(values, front.groundSpeed, seconds);
                // A report above its rotation speed reads high: it rotates at that speed.
                if (fromTheLastReport) speed = std::min(speed, values.rotateKt);
                copy.verticalSpeed = fromTheLastReport ? 0.0 : std::max(copy.verticalSpeed, 600.0);
            }
        } else {
            // A landing roll goes on slowing, never faster than it was last reported; one the
            // feed reports standing stays where the feed stopped it.
            const double reported = speed;
            if (speed >= 140) speed = 100;
            else if (speed >= 100) speed = 80;
            else if (speed >= 80) speed = 60;
            else if (speed >= 60) speed = 30;
            else speed = 20;
            speed = std::min(speed, reported);
            if (speed <= 0.0) {
                copy.generated = 1;
                speed = 0.0;
            }
            copy.verticalSpeed = 0;
        }
        copy.groundSpeed = speed;
        if (speed > 0) {
            const double feet = seconds * 100 * speed * kFeetPerNm / kTicksPerHour;
            // A take-off roll goes on along the runway, the way the feed had it rolling, and climbs
            // out along it: its nose may have turned to a report that jumped aside, and on the
            // ground it follows a way only a few degrees off by none of it.
            const bool rolling = (ac.onGround && !m.landingRoll && front.groundSpeed >= kFeedNoise.trackFromKt) ||
                                 ac.phase == MovePhase::TakeOff || m.rollHeldToClimb;
            const double way = rolling ? front.track * kDeg : ac.position.heading;
            const GeoPosition p = gf_destinationPoint(positionOf(front), way, feet);
            copy.latitude = p.latitude;
            copy.longitude = p.longitude;
            copy.generated = samePosition(copy, front) ? 1 : 0;
            if (m.landingArmed && m.landingStage == 0) {
                copy.verticalSpeed = -667;
                copy.altitude -= seconds * 10.005;
            } else if (ac.phase == MovePhase::TakeOff) {
                copy.altitude += 25 * seconds;
                copy.verticalSpeed = 1500;
            }
            if (copy.altitude > 0) copy.airborne = 1;
            else {
                copy.airborne = 0;
                copy.altitude = 0;
            }
        }
    }
    if (parked) {
        copy.dueTick = front.dueTick + 60480000;
        m.departureNoticed = 0;
        // The stand stays claimed while the aircraft stands on it; only an aircraft that is no
        // longer at its stand gives the claim up here.
        if (!lf_atOwnStand(ac)) lf_releaseStand(ac);
    } else {
        copy.dueTick = front.dueTick + static_cast<int64_t>(seconds * 100);
    }
    ac.samples.push_back(copy);
}

// Fewer than two samples: hold, continue on its own, or give up.
Silence endOfSamples(LiveAircraft& ac) {
    MoveState& m = ac.move;
    const int64_t now = gf_tickCount();
    // Its reports stopped on a roll that came up to take off: it goes on, lifts off and climbs.
    if (ac.onGround && ac.phase == MovePhase::Taxi && !m.landingRoll && m.takeOff.reportsStop()) lf_armTakeOff(ac);
    if (ac.phase == MovePhase::Parking) {
        // Arrived (parked), back to taxi, or removed because the stand is held.
        lf_arrivalAtStand(ac);
        if (ac.state != LiveState::Active) return Silence::Done;
    } else if (ac.phase == MovePhase::PushedBack ||
               (ac.phase == MovePhase::Taxi && !m.takeOff.armed() && !m.landingRoll) || lf_standsOnItsPad(ac)) {
        // Holding on the ground: given up when another taxiing aircraft stands in the way or
        // the hold lasts too long.
        for (const LiveAircraft& other : gLiveAircraft) {
            if (&other == &ac || !other.onGround || other.phase != MovePhase::Taxi ||
                other.state != LiveState::Active || other.objectId == ac.objectId)
                continue;
            if (gf_distanceNm(positionOf(ac.position), positionOf(other.position)) <= 1.2 * (ac.size + other.size)) {
                m.holding = 0;
                m.holdingStartTick = 0;
                return Silence::Remove;
            }
        }
        if (m.holding) {
            if (AIRBORNE_ONLY.current.load() ||
                (now - m.holdingStartTick) / 6000 > MAX_HOLDING_MINUTES.current.load())
                return Silence::Remove;
        } else {
            m.holdingStartTick = now;
        }
        m.holding = 1;
        PositionSample copy = ac.samples[0];
        copy.dueTick += 300;
        copy.groundSpeed = 0.0;
        copy.generated = 1;
        // Made here, not fed: its height tells nothing of a rotorcraft's.
        copy.fedAltitude.reset();
        ac.samples.push_back(copy);
        ac.manoeuvreMark = 1;
        return Silence::Keep;
    }

    if (ac.manoeuvreMark < 0) return Silence::Remove;
    if (ac.manoeuvreMark == 1) {
        ac.manoeuvreMark = -1;
        return Silence::Remove;
    }
    if (ac.manoeuvreMark >= 2) {
        appendSyntheticSample(ac, ac.manoeuvreMark - 1);
        return Silence::Keep;
    }
    if (!lf_categoryAllowed(ac.category)) return Silence::Remove;
    int32_t count;
    if (!ac.onGround) {
        const UserAcState user = gf_userCopy().state;
        if (!gf_isZeroPosition(user.latitude, user.longitude) &&
            gf_distanceNm({user.latitude, user.longitude}, positionOf(ac.position)) >= gRangeNm.load() - 0.5)
            return Silence::Remove;
        if (AIRBORNE_ONLY.current.load()) {
            const ParkAirport park = gf_parkAirport();
            const double elevation = park.code.isSet() ? park.elevationFeet : 0.0;
            if (std::abs(ac.position.altitude - elevation) < 1000.0) return Silence::Remove;
        }
        count = 8;
    } else {
        count = ac.phase == MovePhase::Parked ? 1 : 10;
    }
    ac.move.rollHeldToClimb = 0;
    appendSyntheticSample(ac, count);
    return Silence::Keep;
}

} // namespace

double lf_pitchForVerticalSpeed(double v) {
    if (v > 0) v = std::min(v, 2400.0);
    else v = std::max(v, -3000.0) / 2;
    return -3.0 * kDeg - (v / 600.0) * 2.2 * kDeg;
}

double lf_fedVerticalSpeed(const PositionSample& next) {
    return next.airborne || next.verticalSpeed <= kStillDescending ? next.verticalSpeed
                                                                   : std::numeric_limits<double>::quiet_NaN();
}

std::optional<double> lf_turnToFedHeading(const LiveAircraft& ac, const PositionSample& s) {
    if (!s.headingKnown || !s.trueHeading) return std::nullopt;
    return gf_wrapDifference(*s.trueHeading - ac.position.heading);
}

int64_t lf_ticksToNext(const LiveAircraft& ac) {
    if (ac.samples.size() < 2) return 25;
    const int64_t d = ac.samples[1].dueTick - gf_tickCount();
    return d < 25 ? 25 : d;
}

void lf_retimeNext(LiveAircraft& ac, int64_t target) {
    PositionSample& next = ac.samples[1];
    const int64_t now = gf_tickCount();
    if (ac.manoeuvreMark < 1) {
        const int64_t upper = next.dueTick + ac.move.lateWindow;
        const int64_t lower = next.dueTick - ac.move.earlyWindow;
        if (target > upper) target = upper;
        else target = std::max(target, lower);
    }
    next.dueTick = std::max(target, now);
}

double lf_legSpeed(const LiveAircraft& ac) {
    const PositionSample& front = ac.samples[0];
    const PositionSample& next = ac.samples[1];
    if (front.groundSpeed == 0.0 && next.groundSpeed == 0.0) {
        const int64_t ticks = std::max<int64_t>(next.dueTick - front.dueTick, 25);
        const double d = gf_distanceNm(positionOf(front), positionOf(next));
        return std::max(d * kTicksPerHour / static_cast<double>(ticks), 1.0);
    }
    return (front.groundSpeed + next.groundSpeed) / 2;
}

double lf_headingChangeAfterNext(const LiveAircraft& ac) {
    // Two samples at one spot (a hover, a standstill) give no way to turn to.
    if (ac.samples.size() < 3 || samePosition(ac.samples[1], ac.samples[2])) return 0.0;
    const double bearing = gf_initialBearing(positionOf(ac.samples[1]), positionOf(ac.samples[2]));
    return gf_wrapDifference(bearing - ac.position.heading);
}

void lf_widenWindows(LiveAircraft& ac) {
    MoveState& m = ac.move;
    m.earlyWindow = 3000;
    m.lateWindow = m.takeOff.armed() ? 5000 : 3000;
}

void lf_narrowWindows(LiveAircraft& ac) {
    MoveState& m = ac.move;
    if (m.earlyWindow > 1000) m.earlyWindow = std::max(m.earlyWindow - 100, 1000);
    if (m.lateWindow > 1000) m.lateWindow = std::max(m.lateWindow - 100, 1000);
}

void lf_setPhase(LiveAircraft& ac, MovePhase phase) {
    if (ac.phase == phase) return;
    ac.previousPhase = ac.phase;
    ac.phase = phase;
}

void lf_turnTowardsTarget(LiveAircraft& ac) {
    const double target = ac.move.targetHeading;
    if (std::isnan(target)) return;
    const double difference = gf_wrapDifference(target - ac.position.heading);
    if (std::abs(difference) * kRadToDeg <= 0.5) return;
    // Never faster than the aircraft's category turns: where the nose lags, the aircraft slows
    // along its way until the nose is on it.
    double step = std::min(ac.currentAngleStep, ac.angleStep);
    // Moving off from a standstill it turns no faster than the feed turned it, until on its way.
    if (ac.move.fedTurnStep > 0.0) step = std::min(step, ac.move.fedTurnStep);
    // The last step lands on the target instead of swinging past it.
    if (std::abs(difference) <= step) {
        ac.position.heading = gf_wrapHeading(target);
        ac.move.fedTurnStep = 0.0;
    } else
        ac.position.heading = gf_wrapHeading(ac.position.heading + (difference > 0 ? step : -step));
}

void lf_queueCallsignMatch(uint32_t key) {
    // Keys waiting for the per-second stand-option match; more are not remembered.
    constexpr std::size_t kMaxCallsignMatchKeys = 1024;
    if (gCallsignMatchKeys.size() < kMaxCallsignMatchKeys) gCallsignMatchKeys.push_back(key);
}

bool lf_categoryAllowed(AircraftCategory category) {
    switch (category) {
    case AircraftCategory::Light: return LIGHT_AIRCRAFT.current.load();
    case AircraftCategory::HighPerf: return HIGH_PERF_AIRCRAFT.current.load();
    case AircraftCategory::Rotorcraft: return HELICOPTERS.current.load();
    case AircraftCategory::Buzjets:
    case AircraftCategory::Large:
    case AircraftCategory::Heavy: return true;
    }
    return false;
}

void nextPosMain(LiveAircraft& ac) {
    try {
        // Each round either leaves at least two samples or removes the aircraft; the bound keeps
        // an aircraft whose synthetic samples are erased at once from looping.
        for (int round = 0;; ++round) {
            while (ac.samples.size() >= 2 && !ac.onGround && ac.samples[1].generated &&
                   !lf_movesOnAStandingSample(ac))
                ac.samples.erase(1);
            if (ac.samples.size() >= 2) break;
            Silence answer = round < 16 ? endOfSamples(ac) : Silence::Remove;
            if (answer == Silence::Remove) {
                removeAircraftFromSim(ac);
                return;
            }
            if (answer == Silence::Done) return;
        }
        phaseStep(ac);
    } catch (const std::exception& e) {
        gf_logHighlighted(fmt::format("{}: {} {}, sz:{}, fs:{}, st:{}", "nextPosMain", e.what(), gf_acDescription(ac),
                                      ac.samples.size(), gf_moveName(ac.phase), gf_stateName(ac.state)));
        throw;
    }
}

namespace {

// A roll speeding up to a report at its fast roll speed or more goes the share of the way left
// that speeding up evenly to that report's speed by when it falls due goes this tick: stepped
// evenly, it would go at the leg's mean speed from the leg's start, ahead of the feed halfway.
// None where the way left at an even pace is as fast as that speed (it keeps its speed or slows),
// or so slow that it would have to start from less than a standstill.
std::optional<double> shareOfTheRollThisTick(const LiveAircraft& ac) {
    if (!ac.onGround || ac.phase != MovePhase::Taxi || ac.move.landingRoll || ac.samples.empty())
        return std::nullopt;
    const PositionSample& target = ac.samples.front();
    if (target.generated || target.airborne || target.groundSpeed < gf_categoryValues(ac.category).fastRollKt)
        return std::nullopt;
    const double ticks = static_cast<double>(std::max<int64_t>(target.dueTick - gf_tickCount(), 1));
    const double metres = gf_distanceNm(positionOf(ac.position), positionOf(target)) * kMetresPerNm;
    const double even = metres / ticks;                                      // m a tick
    const double end = target.groundSpeed * kMetresPerNm / 3600.0 / 100.0; // m a tick
    if (!(metres > 0.0) || end <= even || end >= 2.0 * even) return std::nullopt;
    const double now = 2.0 * even - end;
    return (now + (end - now) / (2.0 * ticks)) / metres;
}

// The tick's way and turn: along the curve, or a straight step with the nose turning.
void stepAlongTheWay(LiveAircraft& ac) {
    MoveState& m = ac.move;
    AcPosition& p = ac.position;
    if (m.curve.active()) {
        if (!lf_flyAlongTheCurve(ac)) lf_curveTick(ac);
        return;
    }
    if (isOnGroundPhase(ac.phase)) {
        if (m.turning) lf_turnTowardsTarget(ac);
    } else if (ac.phase == MovePhase::Parking) {
        lf_turnTowardsTarget(ac);
    } else {
        p.heading = gf_wrapHeading(p.heading + m.headingStep);
    }
    if (ac.phase == MovePhase::PushedBack) return;
    // Only a taxiing aircraft whose nose turns onto its way may hold back on a straight leg;
    // every other one goes its whole step.
    if (ac.onGround && m.turning && ac.phase == MovePhase::Taxi) {
        const double share = lf_wayShareWhileTheNoseTurns(ac);
        p.latitude += m.latitudeStep * share;
        p.longitude += m.longitudeStep * share;
    } else if (const std::optional<double> share =
                   ac.onGround ? shareOfTheRollThisTick(ac) : lf_shareOfTheLegThisTick(ac)) {
        const PositionSample& target = ac.samples.front();
        p.latitude += (target.latitude - p.latitude) * *share;
        p.longitude += gf_wrapDegrees(target.longitude - p.longitude) * *share;
    } else {
        p.latitude += m.latitudeStep;
        p.longitude += m.longitudeStep;
    }
}

} // namespace

void lf_integrateTick(LiveAircraft& ac) {
    MoveState& m = ac.move;
    AcPosition& p = ac.position;
    if (!lf_justSetDown(ac)) stepAlongTheWay(ac);

    if (ac.phase == MovePhase::TakeOff) {
        lf_takeOffTick(ac);
    } else if (!lf_landingTick(ac) && m.landingStage == 0) {
        if (ac.onGround) {
            p.pitch = ac.staticPitch;
            p.bank = 0.0;
        } else {
            p.bank += m.bankStep;
            p.pitch += m.pitchStep;
            p.altitude += m.altitudeStep;
        }
    }

    if (p.latitude > 90.0) {
        p.latitude = 180.0 - p.latitude;
        p.longitude += 180.0;
    } else if (p.latitude < -90.0) {
        p.latitude = -180.0 - p.latitude;
        p.longitude += 180.0;
    }
    if (p.longitude >= 180.0 || p.longitude < -180.0) {
        p.longitude = std::fmod(p.longitude + 180.0, 360.0);
        if (p.longitude < 0) p.longitude += 360.0;
        p.longitude -= 180.0;
    }
}

namespace {

// The nose of an aircraft created from two reports closer than their scatter: the way between
// them tells nothing, the feed's own heading does (a true heading, else the track of one that
// moves; a standing one's track wanders). None when they lie further apart, or nothing is fed.
std::optional<double> fedNoseAtBirth(const PositionSample& f, const PositionSample& s) {
    if (metresBetween(f, s) > 2.0 * kFeedNoise.standingScatterM)
        return std::nullopt;
    if (f.headingKnown && f.trueHeading) return *f.trueHeading;
    for (const PositionSample* p : {&f, &s})
        if (p->groundSpeed >= kFeedNoise.trackFromKt) return p->track * kDeg;
    return std::nullopt;
}

} // namespace

void lf_positionAtSpawn(LiveAircraft& ac) {
    lf_queueCallsignMatch(ac.key);
    const PositionSample& f = ac.samples.front();
    AcPosition& p = ac.position;
    p.latitude = f.latitude;
    p.longitude = f.longitude;
    p.altitude = f.altitude;
    if (!f.airborne) {
        // A report on the ground carries altitude 0: the aircraft is created standing on the
        // park airport (the only place ground targets are taken), not at sea level.
        const ParkAirport park = gf_parkAirport();
        if (park.code.isSet()) p.altitude = park.elevationFeet + ac.staticCgHeight;
    }
    p.trueAirspeed = f.trueAirspeed;
    p.bank = f.bank.value_or(0.0);
    p.pitch = f.airborne ? lf_pitchForVerticalSpeed(f.verticalSpeed) : 0.6 * kDeg;
    double heading;
    if (ac.move.restoreHeading) {
        heading = ac.move.headingToRestore;
        ac.move.restoreHeading = 0;
    } else if (ac.phase == MovePhase::Parked) {
        heading = ac.standHeading;
    } else if (f.headingKnown && f.trueHeading && lf_hovers(ac)) {
        heading = *f.trueHeading;
    } else if (ac.samples.size() >= 2 && !ac.samples[1].generated && !samePosition(f, ac.samples[1]) &&
               !lf_hovers(ac)) {
        const std::optional<double> fed = fedNoseAtBirth(f, ac.samples[1]);
        heading = fed ? *fed : gf_initialBearing(positionOf(f), positionOf(ac.samples[1]));
    } else {
        // With one sample (or a standing next one) the fed nose is all there is: its true
        // heading, else its track (a standing transponder's track wanders; its heading does not).
        heading = f.headingKnown && f.trueHeading ? *f.trueHeading : f.track * kDeg;
    }
    p.heading = gf_wrapHeading(heading);
    lf_placeOnItsWayAtCreation(ac);
}

bool lf_isOnUserTrack(const LiveAircraft& ac, int32_t mode) {
    const double distanceLimit = mode == 0 ? 4.0 : 6.0;
    const double altitudeLimit = mode == 0 ? 1000.0 : 3000.0;
    const double lateralLimit = mode == 0 ? 700.0 : 4000.0;
    const UserAcState user = gf_userCopy().state;
    const GeoPosition userPos{user.latitude, user.longitude};
    const double d = gf_distanceNm(userPos, positionOf(ac.position));
    if (d > distanceLimit || std::abs(ac.position.altitude - user.altitude) >= altitudeLimit) return false;
    const double x = gf_wrapDifference(ac.position.heading - gf_initialBearing(userPos, positionOf(ac.position)));
    if (std::cos(x) * d * kFeetPerNm <= 0) return false;
    return std::abs(std::sin(x)) * d * kFeetPerNm <= lateralLimit;
}

bool lf_removeOnUserTrack(LiveAircraft& ac, int32_t mode) {
    if (!lf_isOnUserTrack(ac, mode)) return false;
    removeAircraftFromSim(ac);
    return true;
}

} // namespace tamrix
