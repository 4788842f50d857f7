// The take-off roll as the feed reports it: rolls on the runway and on its exits, fed through the
// intake with the noise of a real feed (whole knots, 5 kt steps above 100 kt, each report a few
// knots off), replayed by the live-traffic tick until well after their reports stop. A roll that
// speeds up takes off where its reports end; one that slows stands.

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "links/sim_definitions.hpp"
#include "links/traffic_reader.hpp"
#include "records/takeoff_roll.hpp"
#include "traffic/movement.hpp"
#include "traffic/traffic_test_support.hpp"

namespace {

using namespace mvtest;

class TakeOffRollTest : public MovementWorldTest {};

// How the feed reports a roll's speed: each report off by up to `noiseKt` either way, in whole
// knots, and in 5 kt steps above 100 kt when `fiveKnotSteps`.
struct FeedNoise {
    double noiseKt = 0.0;
    bool fiveKnotSteps = false;
    unsigned seed = 1;
};

// Reports every `every` seconds of a roll from `start`, whose true speed (kt) and track (degrees)
// at second s are `speedAt(s)` and `trackAt(s)`, for `seconds`; the last report is the one at
// `seconds`.
std::vector<FedLine> roll(GeoPosition start, int seconds, const std::function<double(double)>& speedAt,
                         const std::function<double(double)>& trackAt, FeedNoise noise, double every = 2.0) {
    std::mt19937 random(noise.seed);
    std::uniform_real_distribution<double> off(-noise.noiseKt, noise.noiseKt);
    std::vector<FedLine> out;
    GeoPosition p = start;
    const double step = 0.1;
    double next = 0.0;
    for (int tenth = 0; tenth <= 10 * seconds; ++tenth) {
        const double s = tenth * step;
        const double v = speedAt(s);
        if (s + 1e-9 >= next) {
            double reported = std::max(0.0, std::round(v + off(random)));
            if (noise.fiveKnotSteps && reported > 100.0) reported = 5.0 * std::round(reported / 5.0);
            out.push_back({1.7e9 + s, p, reported, trackAt(s)});
            next += every;
        }
        p = gf_destinationPoint(p, trackAt(s) * kDeg, v * step / 3600.0 * kFeetPerNm);
    }
    return out;
}

const auto kWest = [](double) { return 270.0; };

// A roll as a real feed brings it: reports 1-3 s apart, each speed 3-5 kt off either way, in
// whole knots and in 5 kt steps above 100 kt; a fifth of them come twice (a second receiver, up
// to 1.5 s later, the same stamp) and some late, after the next one, with their own stamp.
std::vector<FedLine> fedRoll(GeoPosition start, double seconds, const std::function<double(double)>& speedAt,
                            unsigned seed) {
    std::mt19937 random(seed);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    std::vector<FedLine> reports;
    GeoPosition p = start;
    double s = 0.0;
    double next = 0.0;
    for (; s <= seconds + 1e-9; s += 0.1) {
        if (s + 1e-9 >= next) {
            const double off = (uniform(0.0, 1.0) < 0.5 ? -1.0 : 1.0) * uniform(3.0, 5.0);
            double reported = std::max(0.0, speedAt(s) + off);
            reported = reported > 100.0 ? 5.0 * std::round(reported / 5.0) : std::round(reported);
            reports.push_back({1.7e9 + s, p, reported, 270.0});
            next += uniform(1.0, 3.0);
        }
        p = gf_destinationPoint(p, 270.0 * kDeg, speedAt(s) * 0.1 / 3600.0 * kFeetPerNm);
    }
    std::vector<FedLine> sent;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        FedLine r = reports[i];
        r.sent = r.t;
        if (i > 0 && i + 1 < reports.size() && uniform(0.0, 1.0) < 0.08) r.sent = reports[i + 1].t + uniform(0.2, 1.0);
        sent.push_back(r);
        if (uniform(0.0, 1.0) < 0.2) {
            sent.push_back(r);
            sent.back().sent += uniform(0.2, 1.5);
        }
    }
    std::stable_sort(sent.begin(), sent.end(), [](const FedLine& a, const FedLine& b) { return a.sent < b.sent; });
    return sent;
}

GeoPosition runwayStart() { return gf_destinationPoint(kAirport, kPi, 600.0 / 0.3048); }

// How the reports reach the program: each 30 s before it falls due, or `burst` of them together;
// with `createdLate` the aircraft is still being created until its roll has come in whole; with
// `born` it is born from its first report and created as the program creates it.
struct Arrival {
    std::size_t burst = 1;
    bool createdLate = false;
    bool born = false;
    AircraftCategory category = AircraftCategory::Large;
};

struct Outcome {
    bool tookOff = false;
    double highestAgl = 0.0;
    double rolledOnM = 0.0; // from the farthest report to where it rotated
};

// Replays the reports through the intake as the program does until 25 s after the last one is
// due, as they arrive.
Outcome replay(const std::vector<FedLine>& feed, Arrival arrival = {}) {
    const int64_t firstDue = gf_tickCount() + 3100;
    Delivery delivery;
    delivery.burst = arrival.burst;
    delivery.born = arrival.born;
    delivery.category = arrival.category;
    if (arrival.createdLate)
        delivery.createdAt = firstDue + std::llround((feed.back().arrival() - feed.front().arrival()) * 100.0) - 2500;
    Outcome outcome;
    const auto farthest = std::max_element(feed.begin(), feed.end(), [](const FedLine& a, const FedLine& b) { return a.t < b.t; });
    for (const TracePoint& t : replayThroughIntake(20300, feed, firstDue, 2500, delivery)) {
        outcome.highestAgl = std::max(outcome.highestAgl, t.agl);
        if (t.phase == MovePhase::TakeOff && !outcome.tookOff)
            outcome.rolledOnM = gf_distanceNm(farthest->at, positionOf(t.position)) * kMetresPerNm;
        outcome.tookOff = outcome.tookOff || t.phase == MovePhase::TakeOff;
    }
    return outcome;
}

// Of `seeds` seeds, how many of the rolls made by `make` take off (or climb more than a foot).
// With `rolledOnM`: the farthest any of them rolled on beyond its last report before it rotated.
int takeOffsOf(unsigned seeds, const std::function<std::vector<FedLine>(unsigned)>& make, Arrival arrival = {},
               double* rolledOnM = nullptr) {
    int count = 0;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        resetWorld();
        const Outcome o = replay(make(seed), arrival);
        if (o.tookOff || o.highestAgl > kCgFt + 1.0) ++count;
        if (rolledOnM) *rolledOnM = std::max(*rolledOnM, o.rolledOnM);
    }
    return count;
}

int takeOffsOf30(const std::function<std::vector<FedLine>(unsigned)>& make, Arrival arrival = {},
                 double* rolledOnM = nullptr) {
    return takeOffsOf(30, make, arrival, rolledOnM);
}

// Accelerating from a standstill at 3 kt a second, lost at 120 to 135 kt.
std::vector<FedLine> accelerating(unsigned seed, double noiseKt, bool fiveKnotSteps) {
    const double lostAt = 120.0 + static_cast<double>(seed % 16);
    const int seconds = static_cast<int>(lostAt / 3.0);
    return roll(runwayStart(), seconds, [](double s) { return 3.0 * s; }, kWest, {noiseKt, fiveKnotSteps, seed});
}

// Their reports come in bursts, or all of them before the aircraft is created (the motion grid
// flies such rolls as they come, one by one).
TEST_F(TakeOffRollTest, NoisyAcceleratingRollsLostAtTheirEndTakeOff) {
    EXPECT_EQ(takeOffsOf30([](unsigned seed) { return accelerating(seed, 5.0, false); }, {3}), 30)
        << "in bursts of three";
    EXPECT_EQ(takeOffsOf30([](unsigned seed) { return accelerating(seed, 5.0, false); }, {1, true}), 30)
        << "created late";
}

// A clean roll-out first seen at 121 kt braking at 1.5 kt a second, lost at 55 kt; a take-off
// roll to 102 kt rejected, braking at 4 kt a second with 4 kt of noise, lost at 40 kt: neither
// takes off.
TEST_F(TakeOffRollTest, ACleanRollOutAndANoisyRejectedTakeOffStand) {
    const auto rollOut = [](unsigned) {
        return roll(runwayStart(), 44, [](double s) { return 121.0 - 1.5 * s; }, kWest, {});
    };
    EXPECT_EQ(takeOffsOf30(rollOut), 0);
    const auto rejected = [](unsigned seed) {
        return roll(runwayStart(), 50, [](double s) { return s <= 34 ? 3.0 * s : 102.0 - 4.0 * (s - 34); }, kWest,
                    {4.0, false, seed});
    };
    EXPECT_EQ(takeOffsOf30(rejected), 0);
}

// Slowing rolls whose reports stop, each report a few knots off: an arrival first seen on a fast
// exit at 60 kt slowing 1 kt a second to 44-46 kt as it turns off, 3 kt of noise; a roll-out from
// 121 kt braking at 1.5 kt a second, 4 kt of noise, lost at 100, 90, 80, 70 or 55 kt; one in
// 5 kt steps lost at 110 kt. None takes off.
TEST_F(TakeOffRollTest, NoisySlowingRollsWhoseReportsStopStand) {
    const auto exit = [](unsigned seed) {
        const int seconds = 14 + static_cast<int>(seed % 3);
        return roll(runwayStart(), seconds, [](double s) { return 60.0 - s; },
                    [](double s) { return 270.0 + 2.0 * s; }, {3.0, false, seed});
    };
    EXPECT_EQ(takeOffsOf30(exit), 0) << "fast exit";
    for (const double lostAt : {100.0, 90.0, 80.0, 70.0, 55.0}) {
        const auto rollOut = [lostAt](unsigned seed) {
            return roll(runwayStart(), static_cast<int>((121.0 - lostAt) / 1.5),
                        [](double s) { return 121.0 - 1.5 * s; }, kWest, {4.0, false, seed});
        };
        EXPECT_EQ(takeOffsOf30(rollOut), 0) << "rolling out, lost at " << lostAt << " kt";
    }
    const auto steps = [](unsigned seed) {
        return roll(runwayStart(), 8, [](double s) { return 121.0 - 1.5 * s; }, kWest, {0.0, true, seed});
    };
    EXPECT_EQ(takeOffsOf30(steps), 0) << "5 kt steps, lost at 110 kt";
}

// Rolls as a real feed brings them, the aircraft born from its first report as the program
// creates it (its roll told by the reports waiting when it settles) or already rolling when they
// come: a roll-out from 121 kt braking at 1.5 kt a second lost at 100 kt, and one from 97 kt
// braking at 1 kt a second lost at 83 kt, stand, over 200 seeds (a noisy pair that looks like a
// rise is some 3 in 100). (Such rolls that speed up and take off: the motion grid.)
TEST_F(TakeOffRollTest, BrakingRollsAsARealFeedBringsThemStand) {
    const auto braking = [](double from, double rate, double lostAt) {
        return [=](unsigned seed) {
            return fedRoll(runwayStart(), (from - lostAt) / rate, [=](double s) { return from - rate * s; }, seed);
        };
    };
    EXPECT_EQ(takeOffsOf(200, braking(121.0, 1.5, 100.0)), 0);
    EXPECT_EQ(takeOffsOf(200, braking(121.0, 1.5, 100.0), {1, false, true}), 0) << "born as the program creates it";
    EXPECT_EQ(takeOffsOf(200, braking(97.0, 1.0, 83.0), {1, false, true}), 0) << "born as the program creates it";
}

// Rolls from a standstill whose reports stop (as low coverage does), as a real feed brings them
// (each speed 3-5 kt off, 1-3 s apart, twice, late) or cleanly every 2 s. Accelerating at 3 kt a
// second and lost at rotation, every category takes off: a light aircraft rotates a few knots
// above the fast roll speed (a C172 at 55 kt, a PA28 at 60, a turboprop at 70), where its reports
// rise no more than their noise. A C172 rejected at 60 kt, braking at 4 kt a second, stands when
// its reports stop 5 s after the abort; 2.5 s after it, one report after the abort is within the
// noise of a take-off's about one time in three, and it then takes off. Of 30 seeds.
TEST_F(TakeOffRollTest, RollsLostAtRotationTakeOffAndRejectedOnesStand) {
    struct Case {
        const char* name;
        AircraftCategory category;
        double topKt;       // rotation, or the abort
        double lostAfterS;  // after the abort; below 0: lost at rotation
        bool clean, born;
        int leastRight;     // of 30 taking off, or standing when rejected
    };
    using enum AircraftCategory;
    const Case cases[] = {
        {"C172", Light, 55.0, -1.0, false, false, 28},       {"C172 clean", Light, 55.0, -1.0, true, false, 30},
        {"C172 born", Light, 55.0, -1.0, false, true, 28},   {"PA28", Light, 60.0, -1.0, false, false, 30},
        {"turboprop", Light, 70.0, -1.0, false, false, 30},  {"Citation", Buzjets, 110.0, -1.0, false, false, 30},
        {"A320", Large, 145.0, -1.0, false, false, 30},      {"B77W", Heavy, 150.0, -1.0, false, false, 30},
        {"C172 rejected, lost 5 s on", Light, 60.0, 5.0, false, false, 29},
        {"C172 rejected, lost 5 s on, clean", Light, 60.0, 5.0, true, false, 30},
        {"C172 rejected, lost 2.5 s on", Light, 60.0, 2.5, false, false, 14},
        {"C172 rejected, lost 2.5 s on, born", Light, 60.0, 2.5, false, true, 14},
    };
    for (const Case& c : cases) {
        const auto make = [&c](unsigned seed) {
            const double up = c.topKt / 3.0;
            const auto speedAt = [up, &c](double s) { return s <= up ? 3.0 * s : c.topKt - 4.0 * (s - up); };
            const double seconds = up + std::max(c.lostAfterS, 0.0);
            if (c.clean) return roll(runwayStart(), static_cast<int>(seconds), speedAt, kWest, {}, 2.0);
            return fedRoll(runwayStart(), seconds, speedAt, seed);
        };
        double rolledOnM = 0.0;
        const int tookOff = takeOffsOf30(make, {1, false, c.born, c.category}, &rolledOnM);
        EXPECT_GE(c.lostAfterS < 0.0 ? tookOff : 30 - tookOff, c.leastRight) << c.name << ": " << tookOff << " took off";
        // Lifts off at its category's lift-off speed, not after a run on to 150 kt (some 300 m).
        if (c.lostAfterS < 0.0) {
            EXPECT_LT(rolledOnM, 150.0) << c.name;
        }
    }
}

// A roll lost at rotation (3 kt a second, reports 2 s apart, track 270) goes on along the runway
// and climbs out along it, whatever way its nose turned to reports that jumped aside: up to 2 km
// on, it lies no farther off the runway's line than they did. A light aircraft lost at 54 kt, an
// airliner at 138 kt; metres north: the last report, the one before.
TEST_F(TakeOffRollTest, ARollLostAtRotationGoesOnAlongItsReportedTrack) {
    const GeoPosition start = runwayStart();
    for (const auto& [category, seconds, lastM, beforeM] :
         {std::tuple{AircraftCategory::Light, 18, 0.0, 0.0}, {AircraftCategory::Light, 18, 40.0, 0.0},
          {AircraftCategory::Light, 18, 0.0, -30.0}, {AircraftCategory::Light, 18, 25.0, 10.0},
          {AircraftCategory::Large, 46, 0.0, 0.0}, {AircraftCategory::Large, 46, 40.0, 0.0},
          {AircraftCategory::Large, 46, 0.0, -30.0}, {AircraftCategory::Large, 46, 25.0, 10.0}}) {
        resetWorld();
        std::vector<FedLine> feed = roll(start, seconds, [](double s) { return 3.0 * s; }, kWest, {}, 2.0);
        feed.back().at = gf_destinationPoint(feed.back().at, 0.0, lastM / 0.3048);
        feed[feed.size() - 2].at = gf_destinationPoint(feed[feed.size() - 2].at, 0.0, beforeM / 0.3048);
        const double lastWestM = gf_distanceNm(start, feed.back().at) * kMetresPerNm;
        double offM = 0.0;
        Delivery delivery;
        delivery.category = category;
        for (const TracePoint& t : replayThroughIntake(20400, feed, gf_tickCount() + 3100, 6000, delivery)) {
            const double westM = gf_distanceNm(start, positionOf(t.position)) * kMetresPerNm;
            if (t.state == LiveState::Active && westM > lastWestM + 5.0 && westM < lastWestM + 2000.0)
                offM = std::max(offM, std::abs(t.position.latitude - start.latitude) * 60.0 * kMetresPerNm);
        }
        EXPECT_LE(offM, std::max(std::abs(lastM), std::abs(beforeM)) + 3.0)
            << gf_categoryName(category) << ": " << lastM << " m, " << beforeM << " m";
    }
}

// A roll lost at rotation goes on and climbs out no faster than its category's climb speed (kt
// over each second): a light aircraft lost at 54 kt (its category lifts off at up to 90 kt) leaves
// the ground at about its rotation speed, 55 kt, and climbs out at its 75 kt a minute on; a
// business jet lost at 108 kt, below its climb speed, slows as before. One last reported at 60 kt
// (above its rotation speed by the feed's noise) leaves the ground at its rotation speed too; off
// the ground a light aircraft speeds up at its climbing rate, slower than on its roll: its first
// 10 s in the air take it no farther than that rate from its rotation speed does (a knot spare).
TEST_F(TakeOffRollTest, ARollLostAtRotationClimbsOutNoFasterThanItsClimbSpeed) {
    for (const auto& [category, lostKt, holds] : {std::tuple{AircraftCategory::Light, 54.0, true},
                                                  {AircraftCategory::Light, 60.0, true},
                                                  {AircraftCategory::Buzjets, 108.0, false}}) {
        resetWorld();
        const CategoryValues& values = gf_categoryValues(category);
        const auto feed = roll(runwayStart(), static_cast<int>(lostKt / 3.0), [](double s) { return 3.0 * s; }, kWest, {});
        Delivery delivery;
        delivery.category = category;
        const int64_t firstDue = gf_tickCount() + 3100, lastDue = firstDue + 100 * static_cast<int64_t>(lostKt / 3.0);
        const auto trace = replayThroughIntake(20401, feed, firstDue, 7000, delivery);
        double fastest = 0.0, aMinuteOn = 0.0, leavingTheGround = 0.0, tenSecondsUpNm = 0.0;
        std::size_t liftOff = 0;
        for (std::size_t i = 100; i < trace.size(); ++i) {
            if (trace[i].tick < lastDue || trace[i - 100].tick != trace[i].tick - 100) continue;
            const double kt = gf_distanceNm(positionOf(trace[i - 100].position), positionOf(trace[i].position)) * 3600.0;
            fastest = std::max(fastest, kt);
            if (trace[i].tick <= lastDue + 6000 && trace[i].state == LiveState::Active) aMinuteOn = kt;
            if (liftOff == 0 && trace[i - 1].onGround && !trace[i].onGround) {
                leavingTheGround = kt;
                liftOff = i;
            }
            if (liftOff && trace[i].tick == trace[liftOff].tick + 1000)
                tenSecondsUpNm = gf_distanceNm(positionOf(trace[liftOff].position), positionOf(trace[i].position));
        }
        EXPECT_LE(fastest, values.climbKt + 1.0) << gf_categoryName(category);
        EXPECT_GE(aMinuteOn, holds ? values.climbKt - 1.0 : 0.0) << gf_categoryName(category);
        if (holds) {
            const double climbingKtPerS = values.climbAccelMs2 * 3600.0 / kMetresPerNm;
            EXPECT_LE(leavingTheGround, values.rotateKt + 3.0) << lostKt;
            EXPECT_LE(tenSecondsUpNm * 3600.0, (values.rotateKt + 1.0) * 10.0 + climbingKtPerS * 50.0) << lostKt;
        }
    }
}

// A roll-out as a scripted feed brought it to the program, which took off: first seen at 100 kt
// braking at about 1 kt a second, each speed 3-5 kt off, two of its lines twice and one late;
// the aircraft is born from its first line. Its reports say 100, 99, 87, 95, 91, 92, 89 kt: the
// rise of 8 kt from 87 to 95 is two reports' noise, one 5 kt low and the next 4 kt high.
TEST_F(TakeOffRollTest, AScriptedRollOutWhoseReportsRiseByTwoReportsNoiseStands) {
    struct Line {
        double sent, stamp, latitude, longitude, track, speed;
    };
    const Line lines[] = {
        {40.00, 40.00, 55.738849, 9.167000, 267.7, 100}, {41.41, 40.00, 55.738849, 9.167000, 267.7, 100},
        {42.68, 42.68, 55.738749, 9.165039, 269.7, 99},  {43.44, 42.68, 55.738749, 9.165039, 269.7, 99},
        {45.29, 45.29, 55.738760, 9.163070, 266.5, 87},  {46.40, 46.40, 55.738645, 9.162109, 267.8, 95},
        {46.76, 45.29, 55.738760, 9.163070, 266.5, 87},  {48.56, 48.56, 55.738610, 9.160504, 267.2, 91},
        {49.96, 49.96, 55.738638, 9.159660, 268.0, 92},  {52.48, 52.48, 55.738671, 9.157849, 267.1, 89},
        {53.50, 52.48, 55.738671, 9.157849, 267.1, 89},
    };
    // Moved from the feed's runway onto the test's, east and north of the first line as fed.
    const GeoPosition start = runwayStart();
    const double east = std::cos(lines[0].latitude * kDeg) / std::cos(start.latitude * kDeg);
    std::vector<FedLine> feed;
    for (const Line& l : lines)
        feed.push_back({1.7e9 + l.stamp,
                        {start.latitude + l.latitude - lines[0].latitude,
                         start.longitude + (l.longitude - lines[0].longitude) * east},
                        l.speed, l.track, 1.7e9 + l.sent});
    const Outcome born = replay(feed, {1, false, true});
    EXPECT_FALSE(born.tookOff);
    EXPECT_LT(born.highestAgl, kCgFt + 1.0);
    resetWorld();
    EXPECT_FALSE(replay(feed).tookOff) << "already rolling when its reports come";
}

// A take-off rejected at 102 kt whose reports stop one report after the abort, at 94 kt.
TEST_F(TakeOffRollTest, ATakeOffRejectedOneReportBeforeItsReportsStopStands) {
    const auto feed = roll(runwayStart(), 36, [](double s) { return s <= 34 ? 3.0 * s : 94.0; }, kWest, {});
    ASSERT_EQ(feed.back().speed, 94.0);
    ASSERT_EQ(feed[feed.size() - 2].speed, 102.0);
    const Outcome o = replay(feed);
    EXPECT_FALSE(o.tookOff);
    EXPECT_LT(o.highestAgl, kCgFt + 1.0);
}

// A flight in legs, as the truth has it: each leg `seconds` long, its speed going from `fromKt` to
// `toKt`, climbing or descending at `verticalSpeed` (ft/min) from the height the leg before left
// (above the field; on the runway at 0).
struct FlightLeg {
    double seconds, fromKt, toKt, verticalSpeed = 0.0;
};

// That flight westwards from the runway as a feed reports it, every `every` s: each speed up to
// `noise.noiseKt` off in whole knots, each height up to `heightFt` off in whole feet and each
// vertical speed up to 100 ft/min off in the air; on the ground or not as the traffic reader has
// it by its height and speed.
std::vector<FedLine> flown(const std::vector<FlightLeg>& legs, FeedNoise noise, double heightFt = 0.0,
                           double every = 1.0) {
    std::mt19937 random(noise.seed);
    const auto off = [&](double by) { return std::uniform_real_distribution<double>(-by, by)(random); };
    std::vector<FedLine> out;
    GeoPosition p = runwayStart();
    double height = 0.0;
    double s = 0.0;
    double next = 0.0;
    for (const FlightLeg& leg : legs) {
        for (double in = 0.0; in < leg.seconds - 1e-9; in += 0.1, s += 0.1) {
            const double v = leg.fromKt + (leg.toKt - leg.fromKt) * in / leg.seconds;
            if (s + 1e-9 >= next) {
                PositionSample read;
                read.groundSpeed = std::max(0.0, std::round(v + off(noise.noiseKt)));
                const bool flying = height >= 1.0;
                gf_applyGroundRule(flying ? std::round(kGroundFt + height + off(heightFt)) : 0.0, kGroundFt, false,
                                   read);
                out.push_back({1.7e9 + s, p, read.groundSpeed, 270.0, -1.0, read.altitude,
                               flying ? std::round(leg.verticalSpeed + off(100.0)) : 0.0});
                next += every;
            }
            p = gf_destinationPoint(p, 270.0 * kDeg, v * 0.1 / 3600.0 * kFeetPerNm);
            height = std::max(0.0, height + leg.verticalSpeed * 0.1 / 60.0);
        }
    }
    return out;
}

// The first tick of the trace in phase take_off; the end when none.
std::vector<TracePoint>::const_iterator rotation(const std::vector<TracePoint>& trace) {
    return std::find_if(trace.begin(), trace.end(), [](const TracePoint& t) { return t.phase == MovePhase::TakeOff; });
}

// The last value sent to the aircraft's object of a client event among the first `count` queued;
// -1 when none was sent.
int64_t lastSent(uint32_t objectId, uint32_t eventId, std::size_t count) {
    int64_t value = -1;
    const auto events = eventsOf(objectId);
    for (std::size_t i = 0; i < std::min(count, events.size()); ++i)
        if (events[i].first == eventId) value = events[i].second;
    return value;
}

// When its roll becomes a take-off, before it rotates, the aircraft is readied for it (landing
// lights and strobes on, cabin lights off, full throttle by the roll's speed), also when its roll
// came in whole while it was being created; climbed out past its category's threshold height
// (2,050 ft above the ground for a Large aircraft, 625 ft for a Light one), its roll is cleared.
TEST_F(TakeOffRollTest, ARollThatBecomesATakeOffIsReadiedBeforeItRotatesAndClearedOnceClimbedOut) {
    struct Case {
        const char* name;
        AircraftCategory category;
        double rotateKt, climbToFt;
        Arrival arrival;
    };
    const Case cases[] = {
        {"Large", AircraftCategory::Large, 150.0, 2450.0, {}},
        {"Large born as the program creates it", AircraftCategory::Large, 150.0, 2450.0, {1, false, true}},
        {"Large created late", AircraftCategory::Large, 150.0, 2450.0, {1, true}},
        {"Light", AircraftCategory::Light, 90.0, 1000.0, {}},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 5; ++seed) {
            resetWorld();
            const double roll = c.rotateKt / 3.0;
            const double climb = c.climbToFt / 1500.0 * 60.0;
            const auto feed = flown({{roll, 0.0, c.rotateKt}, {climb, c.rotateKt, c.rotateKt + 20.0, 1500.0},
                                     {60.0, c.rotateKt + 20.0, c.rotateKt + 20.0}},
                                    {4.0, false, seed}, 30.0);
            Delivery delivery;
            delivery.burst = c.arrival.burst;
            delivery.born = c.arrival.born;
            delivery.category = c.category;
            const int64_t firstDue = gf_tickCount() + 3100;
            if (c.arrival.createdLate) delivery.createdAt = firstDue + std::llround(roll * 100.0) - 2500;
            const uint32_t key = 20400;
            const auto trace = replayThroughIntake(key, feed, firstDue, 500, delivery);
            const auto rotating = rotation(trace);
            ASSERT_NE(rotating, trace.end()) << c.name << " seed " << seed;
            ASSERT_NE(rotating, trace.begin()) << c.name << " seed " << seed;
            const LiveAircraft* ac = findAircraft(key);
            ASSERT_NE(ac, nullptr) << c.name << " seed " << seed;
            const std::size_t before = (rotating - 1)->events;
            EXPECT_EQ(lastSent(ac->objectId, kEventLandingLightsSet, before), 1) << c.name << " seed " << seed;
            EXPECT_EQ(lastSent(ac->objectId, kEventStrobesSet, before), 1) << c.name << " seed " << seed;
            EXPECT_EQ(lastSent(ac->objectId, kEventCabinLightsSet, before), 0) << c.name << " seed " << seed;
            EXPECT_FALSE(ac->move.takeOff.armed()) << c.name << " seed " << seed << ": climbed out";
        }
    }
}

// A light aircraft's circuit, a line a second: 8 runway reports 45 -> 62 kt, a climb at 700
// ft/min to `topFt` above the field, level at 85 kt for 20 s, a descent at 650 ft/min onto the
// runway; then a touch-and-go (10 runway reports at 55, 54, 53, 52, 51, 50, 52, 55, 58, 61 kt, or
// the last 3 of them, and a climb at 700 ft/min) or a full stop (braking at 2 kt a second to a
// standstill). The same circuits of a Large aircraft, below its climb-out configuration's height. Each speed up
// to 4 kt off and each height up to 30 ft. The aircraft is never under the runway; it is on it
// where the feed has it, and after a touch-and-go climbs away again; the circuit's top at 801 ft
// (its take-off ends by its height) flies as at 790 and 799. An aircraft that climbs to 300 ft and
// levels off lifts off with the feed, though the level reports are slower than its category's
// lift-off speed, and its take-off ends there.
TEST_F(TakeOffRollTest, ALightAircraftsCircuitBelowEightHundredFeetTouchesTheRunwayAndNeverSinksThroughIt) {
    enum class End { TouchAndGo, FullStop, LevelOff };
    struct Case {
        double topFt;
        End end;
        double noiseKt, heightFt;
        AircraftCategory category = AircraftCategory::Light;
        std::size_t runwayReports = 10;
    };
    const Case cases[] = {{790.0, End::TouchAndGo, 0.0, 0.0},
                          {799.0, End::TouchAndGo, 0.0, 0.0},
                          {801.0, End::TouchAndGo, 0.0, 0.0},
                          {760.0, End::TouchAndGo, 4.0, 30.0},
                          {790.0, End::TouchAndGo, 0.0, 0.0, AircraftCategory::Large, 3},
                          {790.0, End::FullStop, 0.0, 0.0},
                          {760.0, End::FullStop, 4.0, 30.0},
                          {790.0, End::FullStop, 0.0, 0.0, AircraftCategory::Large},
                          {300.0, End::LevelOff, 4.0, 30.0}};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            resetWorld();
            const std::string name = std::to_string(static_cast<int>(c.topFt)) + " ft, case " +
                                     std::to_string(static_cast<int>(c.end)) + ", noise " +
                                     std::to_string(static_cast<int>(c.heightFt)) + ", seed " + std::to_string(seed);
            std::vector<FlightLeg> legs{{8.0, 45.0, 62.0}, {c.topFt / 700.0 * 60.0, 62.0, 85.0, 700.0}};
            if (c.end == End::LevelOff) {
                legs.push_back({90.0, 85.0, 85.0});
            } else {
                legs.push_back({20.0, 85.0, 85.0});
                legs.push_back({c.topFt / 650.0 * 60.0, 85.0, 56.0, -650.0});
                if (c.end == End::FullStop) legs.push_back({28.0, 56.0, 0.0});
            }
            auto feed = flown(legs, {c.noiseKt, false, seed}, c.heightFt);
            double runwayFrom = feed.back().t;
            if (c.end == End::TouchAndGo) {
                const GeoPosition down = feed.back().at;
                runwayFrom = feed.back().t + 1.0;
                const double speeds[] = {55, 54, 53, 52, 51, 50, 52, 55, 58, 61};
                for (std::size_t i = 0; i < c.runwayReports; ++i)
                    feed.push_back({runwayFrom + static_cast<double>(i),
                                    gf_destinationPoint(down, 270.0 * kDeg, 52.0 * (1.0 + i) / 3600.0 * kFeetPerNm),
                                    speeds[10 - c.runwayReports + i], 270.0});
                const GeoPosition up = gf_destinationPoint(feed.back().at, 270.0 * kDeg, 61.0 / 3600.0 * kFeetPerNm);
                for (FedLine climb : flown({{60.0, 61.0, 70.0, 700.0}}, {c.noiseKt, false, seed}, c.heightFt)) {
                    climb.t += runwayFrom + static_cast<double>(c.runwayReports) - 1.7e9;
                    climb.at = gf_destinationPoint(up, 270.0 * kDeg, gf_distanceNm(runwayStart(), climb.at) * kFeetPerNm);
                    feed.push_back(climb);
                }
            }
            Delivery delivery;
            delivery.category = c.category;
            const int64_t firstDue = gf_tickCount() + 3100;
            const auto dueOf = [&](double t) { return firstDue + std::llround((t - feed.front().t) * 100.0); };
            const uint32_t key = 20500;
            const auto trace = replayThroughIntake(key, feed, firstDue, 300, delivery);
            ASSERT_FALSE(trace.empty()) << name;
            double lowest = 1e9;
            for (const TracePoint& t : trace) lowest = std::min(lowest, t.agl);
            EXPECT_GE(lowest, kCgFt - 1.0) << name;
            const auto firstUp = std::find_if(feed.begin(), feed.end(), [](const FedLine& l) { return l.altitude > 0.0; });
            const auto liftOff = std::find_if(trace.begin(), trace.end(), [](const TracePoint& t) { return t.agl > kCgFt + 5.0; });
            if (liftOff == trace.end()) {
                ADD_FAILURE() << name << ": never off the ground";
                continue;
            }
            EXPECT_LT(liftOff->tick - dueOf(firstUp->t), 500) << name << ": lifts off with the feed";
            if (c.end == End::LevelOff) {
                EXPECT_EQ(trace.back().phase, MovePhase::Flying) << name << ": its take-off ended";
                continue;
            }
            // On the runway where the feed has it, after the circuit.
            if (c.end == End::FullStop) {
                runwayFrom = feed.front().t;
                for (std::size_t i = 0; i < 4; ++i) runwayFrom += legs[i].seconds;
            }
            const auto landed = std::find_if(liftOff, trace.end(), [](const TracePoint& t) { return t.onGround; });
            if (landed == trace.end()) {
                ADD_FAILURE() << name << ": never back on the runway";
                continue;
            }
            EXPECT_LT(std::abs(landed->tick - dueOf(runwayFrom)), 500) << name;
            if (c.end == End::FullStop) {
                EXPECT_TRUE(trace.back().onGround) << name;
                EXPECT_NEAR(trace.back().agl, kCgFt, 1.0) << name;
                EXPECT_FALSE(findAircraft(key)->move.takeOff.armed()) << name << ": its roll was over";
            } else {
                EXPECT_NEAR(trace.back().agl, feed.back().altitude - kGroundFt, 150.0) << name << ": climbs away";
            }
        }
    }
}

// The roll's edges, report by report: on the ground, 2 s apart, at the speeds given.
PositionSample onTheGround(double kt, int64_t due = 0) {
    PositionSample s;
    s.groundSpeed = kt;
    s.dueTick = due;
    return s;
}

TakeOffRoll rolled(std::initializer_list<double> speeds) {
    TakeOffRoll r;
    for (const double v : speeds) r.reportArrives(onTheGround(v), {}, AircraftCategory::Large);
    return r;
}

TEST(TakeOffRollEdges, ItRisesOverItsFastReportsByMoreThanTheNoise) {
    EXPECT_FALSE(rolled({50.0, 50.0}).armed()) << "two equal fast reports";
    EXPECT_FALSE(rolled({115.0, 115.0}).armed()) << "two equal in 5 kt steps";
    EXPECT_FALSE(rolled({50.0, 50.0 + TakeOffRoll::kRiseKt}).armed()) << "exactly two reports' noise";
    EXPECT_TRUE(rolled({50.0, 50.5 + TakeOffRoll::kRiseKt}).armed());
    // One report 5 kt low, the next 5 kt high, on a roll braking between them.
    EXPECT_FALSE(rolled({92.0, 87.0, 97.0}).armed()) << "whole knots";
    EXPECT_FALSE(rolled({100.0, 93.0, 105.0}).armed()) << "the high one in 5 kt steps";
    // A slow report before the fast ones or among them is no low to rise from.
    EXPECT_FALSE(rolled({30.0, 44.0, 51.0}).armed());
    EXPECT_FALSE(rolled({46.0, 41.0, 49.0}).armed());
    EXPECT_TRUE(rolled({46.0, 41.0, 56.0}).armed());
    // The fast speed itself is fast: a roll from exactly it rises over it.
    EXPECT_TRUE(rolled({43.0, 56.0}).armed());
    EXPECT_FALSE(rolled({42.9, 56.0}).armed());
    // An airborne report is the lift-off.
    PositionSample up = onTheGround(140.0);
    up.airborne = 1;
    TakeOffRoll r;
    r.reportArrives(up, {}, AircraftCategory::Large);
    EXPECT_TRUE(r.armed());
}

TEST(TakeOffRollEdges, ItFallsBelowItsTopByMoreThanTheNoiseAndTwoSlowReportsEndIt) {
    EXPECT_TRUE(rolled({50.0, 70.0, 100.0, 100.0 - TakeOffRoll::kNoiseKt}).armed()) << "exactly the noise";
    EXPECT_FALSE(rolled({50.0, 70.0, 100.0, 99.5 - TakeOffRoll::kNoiseKt}).armed());
    // The top counts from the first fast report, before any rise.
    EXPECT_FALSE(rolled({121.0, 118.0, 115.0, 112.0, 113.0}).armed());
    // One slow report falls; fast again and risen, it is a take-off again; two slow end the roll,
    // and a new one starts level.
    EXPECT_FALSE(rolled({50.0, 60.0, 41.0}).armed());
    EXPECT_TRUE(rolled({50.0, 60.0, 41.0, 56.0}).armed());
    EXPECT_FALSE(rolled({50.0, 60.0, 41.0, 40.0, 45.0}).armed());
    EXPECT_TRUE(rolled({50.0, 60.0, 41.0, 40.0, 45.0, 58.0}).armed());
    EXPECT_FALSE(rolled({60.0, 40.0, 40.0, 50.0, 58.0}).armed()) << "two slow, not three";
    // Begun, it is a take-off whatever is reported, until cleared.
    TakeOffRoll begun = rolled({121.0, 100.0});
    begun.begin();
    begun.reportArrives(onTheGround(30.0), {}, AircraftCategory::Large);
    begun.reportArrives(onTheGround(20.0), {}, AircraftCategory::Large);
    EXPECT_TRUE(begun.armed());
    begun.clear();
    EXPECT_FALSE(begun.armed());
}

// A light aircraft's roll report by report, 2 s apart, each report waiting as the program keeps
// the feed's last half minute: whether it goes on as a take-off when its reports stop after the
// last speed given.
bool goesOnWhenLost(std::initializer_list<double> speeds, bool standingFirst = false) {
    TakeOffRoll r;
    SampleQueue queue;
    if (standingFirst) {
        PositionSample standing = onTheGround(0.0, 0);
        standing.generated = 1;
        r.reportArrives(standing, queue, AircraftCategory::Light);
        queue.push_back(standing);
    }
    int64_t due = 0;
    for (const double v : speeds) {
        const PositionSample s = onTheGround(v, due += 200);
        r.reportArrives(s, queue, AircraftCategory::Light);
        queue.push_back(s);
    }
    return r.reportsStop() || r.armed();
}

TEST(TakeOffRollEdges, ARollThatCameUpFromWhereItBeganGoesOnUnlessItFellOffItsLine) {
    struct Case {
        const char* name;
        std::initializer_list<double> speeds;
        bool standingFirst, goesOn;
    };
    // The line of 20, 26, 32, 38, 44 is 6 kt a report: the next at 50 kt; one more than
    // `rollOffLineKt` (8 kt) below it is braking.
    const Case cases[] = {
        {"came up from a taxi", {20, 26, 32, 38, 44, 50}, false, true},
        {"at the noise below the line", {20, 26, 32, 38, 44, 42}, false, true},
        {"just below it", {20, 26, 32, 38, 44, 41.5}, false, false},
        {"back on it", {20, 26, 32, 38, 44, 41.5, 56}, false, true},
        {"off it twice", {20, 26, 32, 38, 44, 41.5, 38}, false, false},
        {"too few for a line: its top less the braking noise", {30, 44, 37}, false, true},
        {"too few for a line, below that", {30, 44, 36.5}, false, false},
        {"began no more than the rise below its first fast report", {31, 43.5}, false, false},
        {"began more than the rise below it", {30.9, 43.5}, false, true},
        {"from a standstill", {45}, true, true},
        {"first seen fast", {45, 50}, false, false},
        {"slow again", {20, 32, 44, 40, 38}, false, false},
        // Above the whole knots its top less the braking noise tells, the line not.
        {"in 5 kt steps", {40, 55, 70, 85, 100, 110, 105}, false, true},
    };
    for (const Case& c : cases) EXPECT_EQ(goesOnWhenLost(c.speeds, c.standingFirst), c.goesOn) << c.name;
}

SampleQueue waiting(std::initializer_list<double> speeds) {
    SampleQueue q;
    int64_t due = 0;
    for (const double v : speeds) q.push_back(onTheGround(v, due += 200));
    return q;
}

TEST(TakeOffRollEdges, TheReportsWaitingAtActivationTellTheRollFromTheFirstOn) {
    TakeOffRoll r;
    r.reportsWaiting(waiting({45.0, 45.5 + TakeOffRoll::kRiseKt}), AircraftCategory::Large);
    EXPECT_TRUE(r.armed()) << "the first pair of waiting reports";
    // A rejected roll that had come in whole, one report after the abort or slow again: none,
    // whatever the roll told before.
    r.reportsWaiting(waiting({50.0, 60.0, 70.0, 80.0, 90.0, 100.0, 92.0}), AircraftCategory::Large);
    EXPECT_FALSE(r.armed());
    r = rolled({50.0, 60.0, 70.0});
    ASSERT_TRUE(r.armed());
    r.reportsWaiting(waiting({100.0, 80.0, 40.0, 30.0}), AircraftCategory::Large);
    EXPECT_FALSE(r.armed());
    r = rolled({50.0, 60.0, 70.0});
    r.reportsWaiting(waiting({80.0, 81.0}), AircraftCategory::Large);
    EXPECT_FALSE(r.armed()) << "level waiting reports after a rise told before";
}

} // namespace
