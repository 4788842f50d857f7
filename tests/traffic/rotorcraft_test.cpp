// Rotorcraft off and on the ground, replayed from noisy feeds through the intake and the
// live-traffic tick: lifting off by the reports' heights, hovering, standing on a pad and being
// held there when the reports stop, and the nose of a slow one.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "links/traffic_intake.hpp"
#include "links/traffic_line.hpp"
#include "links/traffic_reader.hpp"
#include "traffic/movement.hpp"
#include "traffic/movement_test_support.hpp"
#include "traffic/traffic_birth.hpp"

namespace {

using namespace mvtest;

class RotorcraftTest : public ::testing::Test {
protected:
    void SetUp() override { resetWorld(); }
    void TearDown() override { resetWorld(); }
};

constexpr uint32_t kKey = 20500;
constexpr double kFirstLine = 1000.0; // time stamp of the first line (s)

const GeoPosition kPadA = gf_destinationPoint(kAirport, 0.0, 200.0 / 0.3048);
const GeoPosition kPadB = gf_destinationPoint(kPadA, kPi / 2, 10.0 * 30.0 / 3600.0 * kFeetPerNm);

// Where the rotorcraft truly is at a time of the script (s): its place, height above the field
// (ft), ground speed (kt), track (degrees) and vertical speed (ft/min).
struct Truth {
    GeoPosition at;
    double height = 0.0;
    double speed = 0.0;
    double track = 0.0;
    double verticalSpeed = 0.0;
    // The nose's true heading (degrees) as the transponder sends it; none when not a number.
    double heading = std::numeric_limits<double>::quiet_NaN();
};
using Script = std::function<Truth(double)>;

// A rotorcraft's report `height` ft above the field, as the reader hands it on by its ground rule
// (the field's elevation as the reader knows it, `fieldFt`).
void reportHeight(PositionSample& s, double height, double fieldFt = kGroundFt) {
    gf_applyGroundRule(std::max(0.0, kGroundFt + height), fieldFt, true, s);
}

// The feed of a script over `seconds`: a line every 2-6 s, a fifth of them sent twice, each
// position 3-8 m off, each height +-30 ft, each speed +-1.5 kt (never below 0), a heading the
// script gives +-2 degrees, as the reader hands them on.
// How a feed reports: a line every `shortestGap`-`longestGap` s, every height off by `biasFt` (a
// pressure error) besides its noise, speeds in whole knots when `wholeKnots`.
struct Reporting {
    double shortestGap = 2.0;
    double longestGap = 6.0;
    double speedNoise = 1.5;
    double biasFt = 0.0;
    bool wholeKnots = false;
};

std::vector<TrafficLine> feedOf(const Script& script, double seconds, unsigned seed, const Reporting& how) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(how.shortestGap, how.longestGap), off(3.0, 8.0), way(0.0, 2.0 * kPi),
        height(-30.0, 30.0), speed(-how.speedNoise, how.speedNoise), unit(0.0, 1.0);
    const double knotStep = how.wholeKnots ? 1.0 : 0.1;
    std::vector<TrafficLine> lines;
    for (double t = 0.0; t <= seconds; t += gap(rng)) {
        const Truth truth = script(t);
        TrafficLine line;
        line.hexid = kKey;
        line.timeStamp = kFirstLine + t;
        PositionSample& s = line.sample;
        const GeoPosition p = gf_destinationPoint(truth.at, way(rng), off(rng) / 0.3048);
        s.latitude = p.latitude;
        s.longitude = p.longitude;
        const double h = truth.height + height(rng) + how.biasFt;
        s.groundSpeed = s.trueAirspeed = std::max(0.0, std::round((truth.speed + speed(rng)) / knotStep) * knotStep);
        reportHeight(s, h);
        s.track = truth.track;
        s.verticalSpeed = truth.verticalSpeed;
        if (std::isfinite(truth.heading)) {
            s.headingKnown = 1;
            s.trueHeading = gf_wrapHeading((truth.heading + 4.0 * unit(rng) - 2.0) * kDeg);
            if (*s.trueHeading <= 0.0) s.trueHeading = kTwoPi; // north is sent as 360
        }
        lines.push_back(line);
        if (unit(rng) < 0.2) {
            TrafficLine again = line;
            again.timeStamp += 0.5; // from a second receiver
            lines.push_back(again);
        }
    }
    return lines;
}

std::vector<TrafficLine> feedOf(const Script& script, double seconds, unsigned seed, double speedNoise = 1.5,
                                double longestGap = 6.0) {
    return feedOf(script, seconds, seed, Reporting{2.0, longestGap, speedNoise});
}

// The program's due tick of a line: received `t` s into the feed, due 30 s later.
int64_t dueOf(const TrafficLine& line) { return 100 + std::llround((line.timeStamp - kFirstLine) * 100.0); }

// Replays the feed as the program takes it: the first two lines make the aircraft (in `phase`),
// or, `withItsLead`, every line come before the first falls due; each later one goes through the
// intake when it comes, 30 s before it falls due. The trace of every tick until `after` ticks
// past the last line's due tick. Each line comes when it was made, or at its time in `arrivals`
// (s into the feed, in the lines' order).
std::vector<TracePoint> replay(const std::vector<TrafficLine>& lines, MovePhase phase, int64_t after = 0,
                               const std::function<void(LiveAircraft&)>& setUp = {}, bool withItsLead = false,
                               const std::vector<double>& arrivals = {}) {
    const auto dueAt = [&](std::size_t i) {
        return arrivals.empty() ? dueOf(lines[i]) : 100 + std::llround(arrivals[i] * 100.0);
    };
    std::size_t made = 2;
    while (withItsLead && made < lines.size() && dueAt(made) - kSampleDelayTicks <= dueAt(0)) ++made;
    std::vector<PositionSample> first;
    for (std::size_t i = 0; i < made; ++i) {
        first.push_back(lines[i].sample);
        first.back().dueTick = dueAt(i);
    }
    LiveAircraft& ac = addAircraft(AircraftCategory::Rotorcraft, kKey, first, phase);
    ac.lastUpdateTime = lines[1].timeStamp;
    if (setUp) setUp(ac);
    std::size_t delivered = made;
    std::vector<TracePoint> trace;
    const int64_t end = dueAt(lines.size() - 1) + after;
    while (gf_tickCount() < end) {
        while (delivered < lines.size() && dueAt(delivered) - kSampleDelayTicks <= gf_tickCount()) {
            TrafficLine line = lines[delivered];
            line.sample.dueTick = dueAt(delivered++);
            // Lines come as fast as the replay runs, not in real time: the intake's check of a
            // stamp against the time since the newest would drop one that overtook older ones.
            lf_resetIntakeState();
            lf_onTrafficUpdate(line);
        }
        const auto part = run(kKey, 1);
        if (part.empty()) break;
        trace.push_back(part.front());
    }
    return trace;
}

// The trace points between two times of the feed (s).
std::vector<TracePoint> between(const std::vector<TracePoint>& trace, double from, double to) {
    std::vector<TracePoint> out;
    for (const TracePoint& t : trace)
        if (t.tick >= 100 + std::llround(from * 100.0) && t.tick <= 100 + std::llround(to * 100.0)) out.push_back(t);
    return out;
}

// The last tick at which the aircraft was active (not on its way out of the simulator).
int64_t lastActive(const std::vector<TracePoint>& trace) {
    int64_t last = -1;
    for (const TracePoint& t : trace)
        if (t.state == LiveState::Active) last = t.tick;
    return last;
}

double metresFrom(GeoPosition p, const TracePoint& t) {
    return gf_distanceNm(p, {t.position.latitude, t.position.longitude}) * kMetresPerNm;
}

// Standing on pad A at 0 kt.
Truth standingOnPadA(double) { return {kPadA, 0.0, 0.0, 90.0, 0.0}; }

// 20 s on pad A, a lift to 30 ft in 6 s, 30 s of air taxi east at 10 kt to pad B, 6 s down
// onto it, then standing there. With the heights' noise some of its reports lie on the ground.
Truth airTaxiToPadB(double t) {
    if (t < 20.0) return {kPadA, 0.0, 0.0, 90.0, 0.0};
    if (t < 26.0) return {kPadA, 30.0 / 6.0 * (t - 20.0), 0.0, 90.0, 300.0};
    if (t < 56.0) {
        const GeoPosition p = gf_destinationPoint(kPadA, kPi / 2, 10.0 * (t - 26.0) / 3600.0 * kFeetPerNm);
        return {p, 30.0, 10.0, 90.0, 0.0};
    }
    if (t < 62.0) return {kPadB, 30.0 - 30.0 / 6.0 * (t - 56.0), 0.0, 90.0, -300.0};
    return {kPadB, 0.0, 0.0, 90.0, 0.0};
}

// 20 s on pad A, then straight up at 500 ft/min.
Truth verticalClimb(double t) {
    if (t < 20.0) return {kPadA, 0.0, 0.0, 90.0, 0.0};
    return {kPadA, 500.0 * (t - 20.0) / 60.0, 0.0, 90.0, 500.0};
}

// Hovering over pad A at `height` ft.
Script hoverAt(double height) {
    return [height](double) { return Truth{kPadA, height, 0.0, 90.0, 0.0}; };
}

// From a hover 100 ft above pad A, 10 s, down at 300 ft/min onto it, then standing there.
Truth landingOnPadA(double t) {
    if (t < 10.0) return {kPadA, 100.0, 0.0, 90.0, 0.0};
    if (t < 30.0) return {kPadA, 100.0 - 5.0 * (t - 10.0), 0.0, 90.0, -300.0};
    return {kPadA, 0.0, 0.0, 90.0, 0.0};
}

// From 1.2 km out, 500 ft up at 78 kt, slowing along its course to a hover 30 ft over pad A at
// 60 s, down onto it by 70 s at 180 ft/min (reported a descent of 470 ft/min until the hover),
// then standing there 20 s, the transponder holding the fix of its first report on the pad. Its
// nose points along the course, 358 degrees, and the transponder sends that heading when
// `fedHeading`.
constexpr double kCourseDeg = 358.0;
constexpr double kHoverFrom = 60.0;
constexpr double kTouchdown = 70.0;
Truth comingInToPadA(double t, bool fedHeading) {
    const double heading = fedHeading ? kCourseDeg : std::numeric_limits<double>::quiet_NaN();
    if (t < kHoverFrom) {
        const double f = 1.0 - (1.0 - t / kHoverFrom) * (1.0 - t / kHoverFrom);
        const GeoPosition p = gf_destinationPoint(kPadA, (kCourseDeg + 180.0) * kDeg, 1200.0 * (1.0 - f) / 0.3048);
        return {p, 500.0 - 470.0 * f, 78.0 * (1.0 - t / kHoverFrom), kCourseDeg, -470.0, heading};
    }
    if (t < kTouchdown) return {kPadA, 30.0 - 3.0 * (t - kHoverFrom), 0.0, kCourseDeg, -180.0, heading};
    return {kPadA, 0.0, 0.0, kCourseDeg, 0.0, heading};
}

// Its feed over 90 s, speeds +-4 kt off.
std::vector<TrafficLine> comingInFeed(unsigned seed, bool fedHeading) {
    auto lines = feedOf([fedHeading](double t) { return comingInToPadA(t, fedHeading); }, 90.0, seed, 4.0);
    std::optional<GeoPosition> fix;
    for (TrafficLine& l : lines) {
        if (l.timeStamp - kFirstLine < kTouchdown) continue;
        if (!fix) fix = GeoPosition{l.sample.latitude, l.sample.longitude};
        l.sample.latitude = fix->latitude;
        l.sample.longitude = fix->longitude;
    }
    return lines;
}

// ---- standing and hovering, as before ----

TEST_F(RotorcraftTest, AHelicopterStandingOnItsPadStaysThereAsOneObjectAndWaitsWhenItsReportsStop) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        resetWorld();
        auto lines = feedOf(standingOnPadA, 90.0, seed);
        // One stray height among them: 50 ft up for one report.
        reportHeight(lines[lines.size() / 2].sample, 50.0);
        // And a minute on after its reports stop.
        const auto trace = replay(lines, MovePhase::Taxi, 6000);
        ASSERT_FALSE(trace.empty());
        EXPECT_GE(lastActive(trace) + 1, dueOf(lines.back()) + 6000) << "seed " << seed << ": gone";
        double farthest = 0.0;
        int inTheAir = 0;
        for (const TracePoint& t : trace) {
            inTheAir += t.onGround ? 0 : 1;
            farthest = std::max(farthest, metresFrom(kPadA, t));
        }
        EXPECT_EQ(inTheAir, 0) << "seed " << seed << ": ticks in the air";
        EXPECT_LT(farthest, 10.0) << "seed " << seed << ": metres off the pad";
        const LiveAircraft* ac = findAircraft(kKey);
        ASSERT_NE(ac, nullptr);
        EXPECT_EQ(ac->state, LiveState::Active);
        EXPECT_EQ(ac->objectId, kKey - 10000 + 100) << "seed " << seed << ": another object";
    }
}

TEST_F(RotorcraftTest, AHoveringHelicopterKeepsItsHeight) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        resetWorld();
        const auto lines = feedOf(hoverAt(80.0), 90.0, seed);
        const auto trace = replay(lines, MovePhase::Flying);
        ASSERT_FALSE(trace.empty());
        EXPECT_GE(lastActive(trace) + 1, dueOf(lines.back())) << "seed " << seed << ": gone";
        double lowest = 1e9, highest = -1e9, sum = 0.0;
        int onGround = 0;
        for (const TracePoint& t : trace) {
            lowest = std::min(lowest, t.agl);
            highest = std::max(highest, t.agl);
            sum += t.agl;
            onGround += t.onGround ? 1 : 0;
        }
        EXPECT_EQ(onGround, 0) << "seed " << seed;
        EXPECT_GT(lowest, 40.0) << "seed " << seed;
        EXPECT_LT(highest, 120.0) << "seed " << seed;
        EXPECT_NEAR(sum / static_cast<double>(trace.size()), 80.0, 15.0) << "seed " << seed;
    }
}

// ---- lifting off by the reports' heights ----

TEST_F(RotorcraftTest, AHelicopterAirTaxiingLowFromPadToPadIsInTheAirOnTheWay) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        resetWorld();
        const auto lines = feedOf(airTaxiToPadB, 100.0, seed);
        const auto trace = replay(lines, MovePhase::Taxi);
        ASSERT_FALSE(trace.empty());
        EXPECT_GE(lastActive(trace) + 1, dueOf(lines.back())) << "seed " << seed << ": gone";
        // On its way, from 4 s into the air taxi to 2 s before its end, low in the air.
        const auto way = between(trace, 30.0, 54.0);
        ASSERT_FALSE(way.empty());
        std::size_t inTheAir = 0;
        double sum = 0.0, highest = 0.0;
        for (const TracePoint& t : way) {
            inTheAir += t.onGround ? 0 : 1;
            sum += t.agl;
            highest = std::max(highest, t.agl);
        }
        EXPECT_EQ(inTheAir, way.size()) << "seed " << seed << ": ticks in the air";
        EXPECT_GT(sum / static_cast<double>(way.size()), kCgFt + 5.0) << "seed " << seed << ": mean height";
        EXPECT_LT(highest, 90.0) << "seed " << seed;
        // Down on pad B at the end.
        EXPECT_TRUE(trace.back().onGround) << "seed " << seed;
        EXPECT_LT(metresFrom(kPadB, trace.back()), 10.0) << "seed " << seed;
    }
}

TEST_F(RotorcraftTest, AHelicopterClimbingStraightUpFromItsPadFollowsTheFedHeights) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        resetWorld();
        const auto lines = feedOf(verticalClimb, 90.0, seed);
        const auto trace = replay(lines, MovePhase::Taxi);
        ASSERT_FALSE(trace.empty());
        EXPECT_GE(lastActive(trace) + 1, dueOf(lines.back())) << "seed " << seed << ": gone";
        // From 10 s into the climb it is where the feed has it, within the feed's noise and a
        // little; its height never jumps.
        for (const TrafficLine& line : lines) {
            const double t = line.timeStamp - kFirstLine;
            if (t < 30.0) continue;
            const auto at = std::find_if(trace.begin(), trace.end(),
                                         [&](const TracePoint& p) { return p.tick >= dueOf(line); });
            ASSERT_NE(at, trace.end());
            EXPECT_NEAR(at->agl, verticalClimb(t).height, 60.0) << "seed " << seed << " at " << t << " s";
        }
        double fastest = 0.0;
        for (std::size_t i = 1; i < trace.size(); ++i)
            fastest = std::max(fastest, trace[i].position.altitude - trace[i - 1].position.altitude);
        EXPECT_LE(fastest, gf_categoryValues(AircraftCategory::Rotorcraft).climbStepLimit + 1.0)
            << "seed " << seed << ": ft in a tick";
    }
}

TEST_F(RotorcraftTest, AHoverReportedBelowTheGroundComesDownOntoItAndStaysThere) {
    // Over pad A, the first two reports 60 ft up, the others 10 ft below the ground (a baro
    // error), in the air by their height above the park airport's stated elevation, 60 ft below
    // the ground.
    auto lines = feedOf(hoverAt(60.0), 90.0, 7);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        PositionSample& s = lines[i].sample;
        s.latitude = kPadA.latitude;
        s.longitude = kPadA.longitude;
        reportHeight(s, i < 2 ? 60.0 : -10.0, kGroundFt - 60.0);
        ASSERT_EQ(s.airborne, 1);
    }
    const auto trace = replay(lines, MovePhase::Flying);
    ASSERT_FALSE(trace.empty());
    EXPECT_GE(lastActive(trace) + 1, dueOf(lines.back()));
    const auto down = std::find_if(trace.begin(), trace.end(), [](const TracePoint& t) { return t.onGround; });
    ASSERT_NE(down, trace.end()) << "never on the ground";
    double lowest = 1e9;
    for (const TracePoint& t : trace)
        lowest = std::min(lowest, t.agl);
    EXPECT_GE(lowest, kCgFt - 0.01) << "below the ground";
    const auto up = std::find_if(down, trace.end(), [](const TracePoint& t) { return !t.onGround; });
    EXPECT_EQ(up, trace.end()) << "off the ground again at tick " << (up == trace.end() ? 0 : up->tick);
}

// ---- coming in to its pad ----

TEST_F(RotorcraftTest, AHelicopterHoveringOverItsPadAndStandingOnItKeepsTheFedHeading) {
    const double turnRate = gf_categoryValues(AircraftCategory::Rotorcraft).angleStepRad / kDeg;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        resetWorld();
        const auto lines = comingInFeed(seed, true);
        const auto trace = replay(lines, MovePhase::Flying, 30 * 100);
        ASSERT_FALSE(trace.empty());
        // From 4 s into the hover to 30 s after its last line: hovering, setting down, standing.
        double off = 0.0, fastest = 0.0;
        const auto still = between(trace, kHoverFrom + 4.0, 120.0);
        ASSERT_FALSE(still.empty());
        for (std::size_t i = 0; i < still.size(); ++i) {
            off = std::max(off, degreesBetween(still[i].position.heading, kCourseDeg * kDeg));
            if (i > 0) fastest = std::max(fastest, degreesBetween(still[i].position.heading, still[i - 1].position.heading));
        }
        EXPECT_LT(off, 6.0) << "seed " << seed << ": degrees off the fed heading";
        EXPECT_LE(fastest, 1.25 * turnRate) << "seed " << seed << ": degrees in a tick";
    }
}

TEST_F(RotorcraftTest, AHelicopterStandingOnItsPadWithNoFedHeadingKeepsItsNose) {
    const double turnRate = gf_categoryValues(AircraftCategory::Rotorcraft).angleStepRad / kDeg;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        resetWorld();
        const auto lines = comingInFeed(seed, false);
        const auto trace = replay(lines, MovePhase::Flying, 30 * 100);
        ASSERT_FALSE(trace.empty());
        // Standing: from 5 s after the feed's touchdown on.
        const auto standing = between(trace, kTouchdown + 5.0, 120.0);
        ASSERT_FALSE(standing.empty());
        double turned = 0.0, fastest = 0.0;
        for (std::size_t i = 1; i < standing.size(); ++i) {
            const double step = degreesBetween(standing[i].position.heading, standing[i - 1].position.heading);
            turned += step;
            fastest = std::max(fastest, step);
        }
        EXPECT_LT(turned, 1.0) << "seed " << seed << ": degrees turned standing";
        EXPECT_LE(fastest, 1.25 * turnRate) << "seed " << seed << ": degrees in a tick";
    }
}

TEST_F(RotorcraftTest, AHelicopterSetDownComingInStandsWhereItSetDownWithItsNose) {
    // However early or short of its pad the noise of its heights sets it down, with no fed
    // heading: from its first tick on the ground it neither moves on to its scattered slow
    // reports nor turns.
    for (unsigned seed = 1; seed <= 24; ++seed) {
        resetWorld();
        const auto trace = replay(comingInFeed(seed, false), MovePhase::Flying, 30 * 100);
        const auto down = std::find_if(trace.begin(), trace.end(), [](const TracePoint& t) { return t.onGround; });
        if (down == trace.end()) continue;
        double moved = 0.0, turned = 0.0;
        for (auto t = down; t != trace.end(); ++t) {
            moved = std::max(moved, gf_distanceNm(positionOf(down->position), positionOf(t->position)) * kMetresPerNm);
            turned = std::max(turned, degreesBetween(t->position.heading, down->position.heading));
        }
        EXPECT_LT(moved, 1.0) << "seed " << seed << ": metres moved on the ground";
        EXPECT_LT(turned, 1.0) << "seed " << seed << ": degrees turned on the ground";
    }
}

TEST_F(RotorcraftTest, AHelicopterComingInSetsDownWhenItsHeightsComeDownNotOnItsReportedDescent) {
    // Set down by the heights around now, neither half a minute ahead of the feed by the queue
    // of its reports, nor never once too few of them are queued: one seed's standing heights
    // average 9 ft, another's some 15 ft.
    for (unsigned seed = 1; seed <= 24; ++seed) {
        resetWorld();
        const auto lines = comingInFeed(seed, true);
        const auto trace = replay(lines, MovePhase::Flying, 30 * 100);
        ASSERT_FALSE(trace.empty());
        const auto down = std::find_if(trace.begin(), trace.end(), [](const TracePoint& t) { return t.onGround; });
        ASSERT_NE(down, trace.end()) << "seed " << seed << ": never on the ground";
        const double at = static_cast<double>(down->tick - 100) / 100.0;
        // Not before the feed has it within one report's noise of the ground (its heights
        // scatter by 30 ft), and on its pad soon after the feed's touchdown.
        EXPECT_GE(at, kHoverFrom) << "seed " << seed << ": set down at " << at << " s";
        EXPECT_LE(at, kTouchdown + 10.0) << "seed " << seed << ": set down at " << at << " s";
        EXPECT_LT(metresFrom(kPadA, trace.back()), 10.0) << "seed " << seed;
        const auto up = std::find_if(down, trace.end(), [](const TracePoint& t) { return !t.onGround; });
        EXPECT_EQ(up, trace.end()) << "seed " << seed << ": off the ground again";
    }
}

// ---- held on the ground when its reports stop ----

TEST_F(RotorcraftTest, AHelicopterLandedOnItsPadIsHeldThereWhenItsReportsStop) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
        resetWorld();
        const auto lines = feedOf(landingOnPadA, 50.0, seed);
        const auto trace = replay(lines, MovePhase::Flying, 10 * 6000);
        ASSERT_FALSE(trace.empty());
        const int64_t kept = lastActive(trace) - dueOf(lines.back());
        EXPECT_GE(kept, 10 * 6000 - 1) << "seed " << seed << ": removed " << kept / 100 << " s after its last line";
        EXPECT_TRUE(trace.back().onGround);
        EXPECT_LT(metresFrom(kPadA, trace.back()), 10.0);
    }
}

TEST_F(RotorcraftTest, AHelicopterWhoseReportsStopLowOverItsPadIsSetDownAndHeldThere) {
    // Its transponder reads 16-20 ft on the pad: too high for the heights around now to set it
    // down while its reports come, low enough that they would not lift it off.
    for (unsigned seed = 1; seed <= 2; ++seed) {
        resetWorld();
        auto lines = feedOf(landingOnPadA, 50.0, seed);
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].timeStamp - kFirstLine >= 30.0) reportHeight(lines[i].sample, 18.0 + 2.0 * std::sin(i));
        const auto trace = replay(lines, MovePhase::Flying, 3 * 6000);
        ASSERT_FALSE(trace.empty());
        EXPECT_GE(lastActive(trace) - dueOf(lines.back()), 3 * 6000 - 1) << "seed " << seed << ": given up";
        EXPECT_TRUE(trace.back().onGround) << "seed " << seed;
        EXPECT_LT(metresFrom(kPadA, trace.back()), 10.0) << "seed " << seed;
    }
}

TEST_F(RotorcraftTest, AHelicopterHeldOnItsPadIsGivenUpAfterTheHoldingTime) {
    MAX_HOLDING_MINUTES.current.store(1);
    const auto lines = feedOf(landingOnPadA, 50.0, 3);
    const auto trace = replay(lines, MovePhase::Flying, 5 * 6000);
    ASSERT_FALSE(trace.empty());
    const int64_t kept = lastActive(trace) - dueOf(lines.back());
    EXPECT_GT(kept, 6000) << "ticks kept after its last line";
    EXPECT_LT(kept, 5 * 6000 - 1) << "ticks kept after its last line";
}

TEST_F(RotorcraftTest, AHoveringHelicopterWhoseReportsStopIsGivenUp) {
    const auto lines = feedOf(hoverAt(80.0), 40.0, 5);
    const auto trace = replay(lines, MovePhase::Flying, 5 * 6000);
    ASSERT_FALSE(trace.empty());
    const int64_t kept = lastActive(trace) - dueOf(lines.back());
    EXPECT_GT(kept, 30 * 100) << "ticks kept after its last line";
    EXPECT_LT(kept, 120 * 100) << "ticks kept after its last line";
}

// ---- over the feed's whole range ----

// An air ambulance: 40 s in to its pad from 300 ft at -450 ft/min slowing 30 -> 0 kt, 120 s on
// the pad, 60 s straight up at 600 ft/min, then on north speeding up to 60 kt.
Truth padVisit(double t) {
    constexpr double kIn = 40.0, kOff = 160.0, kUp = 220.0;
    if (t < kIn) {
        const double nm = 30.0 / 3600.0 * (kIn - t) * (kIn - t) / (2.0 * kIn);
        return {gf_destinationPoint(kPadA, kPi, nm * kFeetPerNm), 300.0 - 7.5 * t, 30.0 * (1.0 - t / kIn), 0.0, -450.0};
    }
    if (t < kOff) return {kPadA, 0.0, 0.0, 0.0, 0.0};
    if (t < kUp) return {kPadA, 10.0 * (t - kOff), 0.0, 0.0, 600.0};
    const double s = std::min(60.0, 3.0 * (t - kUp));
    const double nm = (s < 60.0 ? 1.5 * (t - kUp) * (t - kUp) : 600.0 + 60.0 * (t - kUp - 20.0)) / 3600.0;
    return {gf_destinationPoint(kPadA, 0.0, nm * kFeetPerNm), 10.0 * (t - kOff), s, 0.0, 600.0};
}
// Standing on its pad 60 s, then away as above.
Truth padDeparture(double t) { return padVisit(t + 100.0); }
// Down from 300 ft at 40 kt slowing to a hover 64 ft over its pad by 30 s, a minute there, 10 s
// down onto it, then standing.
Truth hoverThenDown(double t) {
    if (t < 30.0) {
        const double nm = 40.0 / 3600.0 * (30.0 - t) * (30.0 - t) / 60.0;
        return {gf_destinationPoint(kPadA, kPi, nm * kFeetPerNm), 300.0 - 236.0 * t / 30.0, 40.0 * (1.0 - t / 30.0),
                0.0, -472.0};
    }
    if (t < 90.0) return {kPadA, 64.0, 0.0, 0.0, 0.0};
    if (t < 100.0) return {kPadA, 64.0 - 6.4 * (t - 90.0), 0.0, 0.0, -384.0};
    return {kPadA, 0.0, 0.0, 0.0, 0.0};
}

TEST_F(RotorcraftTest, AHelicopterThatCameDownOntoItsPadLevelsThereAndClimbsAwayWithItsReports) {
    // Set down, it stands level on its pad; off it again, no derotation holds it at the pad's
    // height.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        resetWorld();
        const auto trace = replay(feedOf(padVisit, 280.0, seed, Reporting{1.0, 1.0, 4.0, 0.0, true}), MovePhase::Flying);
        for (const TracePoint& p : between(trace, 62.0, 150.0))
            if (p.onGround) {
                ASSERT_LE(std::abs(p.position.pitch - kStaticPitch) / kDeg, 0.5) << "seed " << seed << ": nose-up on its pad";
            }
        for (const TracePoint& p : between(trace, 180.0, 280.0))
            ASSERT_NEAR(p.agl, padVisit(static_cast<double>(p.tick - 100) / 100.0).height, 60.0) << "seed " << seed;
    }
}

TEST_F(RotorcraftTest, AHelicopterFlyingAwayKeepsToWhenItsReportsWereMadeWhicheverWayItsLinesCome) {
    // Reports every 10 or 15 s of a departure (speeds +-4 kt, heights +-30 ft), seeds 1-3; its way
    // north from 30 kt on, in seconds ahead of the truth or behind it. In order it speeds up as
    // its reports do, not at each leg's mean speed from the leg's start. A line that overtakes the
    // three before it came 30 s before its time (they come 10 s late, and are dropped as older);
    // one held back comes 5 s late, the lines after it on time, while it flies on or speeds up.
    struct Case {
        const char* name;
        double spacing;  // s between the reports
        double from, to; // lines made in this span (s) come ...
        double by;       // ... so much later (s); the newest of them first when it is negative
        double aheadS, behindS;
    };
    const Case cases[] = {
        {"in order", 10.0, 0.0, 0.0, 0.0, 0.5, 1.5},
        {"one overtaking three", 10.0, 140.0, 170.0, -30.0, 3.5, 1.5},
        {"one 5 s late", 10.0, 150.0, 150.0, 5.0, 1.5, 5.5},
        {"one 5 s late speeding up, 15 s apart", 15.0, 135.0, 135.0, 5.0, 1.5, 5.5},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            resetWorld();
            auto lines = feedOf(padDeparture, 220.0, seed, Reporting{c.spacing, c.spacing, 4.0, 0.0, true});
            for (std::size_t i = 0; i < 2; ++i) reportHeight(lines[i].sample, 0.0);
            std::vector<double> arrivals;
            for (TrafficLine& l : lines) {
                const double made = std::round((l.timeStamp - kFirstLine) * 10.0) / 10.0;
                const bool moved = made >= c.from && made <= c.to + 0.5;
                const bool newest = made >= c.to;
                arrivals.push_back(made + (!moved ? 0.0 : c.by >= 0.0 ? c.by : newest ? c.by : 10.0));
            }
            std::vector<std::size_t> order(lines.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return arrivals[a] < arrivals[b]; });
            std::vector<TrafficLine> sorted;
            std::vector<double> when;
            for (std::size_t i : order) {
                sorted.push_back(lines[i]);
                when.push_back(arrivals[i]);
            }
            const auto trace = replay(sorted, MovePhase::Taxi, 0, {}, false, when);
            double ahead = 0.0, behind = 0.0;
            for (const TracePoint& p : between(trace, 130.0, 220.0)) {
                if ((p.tick - 100) % 100 != 0) continue;
                const double t = static_cast<double>(p.tick - 100) / 100.0;
                const double north = metresFrom(kPadA, p);
                double at = 120.0;
                while (at < 240.0 && gf_distanceNm(kPadA, padDeparture(at).at) * kMetresPerNm < north) at += 0.1;
                if (std::getenv("DBG")) printf("%s %u t %.0f at %.1f north %.0f\n", c.name, seed, t, at, north);
                ahead = std::max(ahead, at - t);
                behind = std::max(behind, t - at);
            }
            EXPECT_LE(ahead, c.aheadS) << c.name << ", seed " << seed << ": s ahead";
            EXPECT_LE(behind, c.behindS) << c.name << ", seed " << seed << ": s behind";
        }
    }
}

TEST_F(RotorcraftTest, AHelicopterCreatedFlyingOnIsMadeWhereItsWayHasItWhenItStartsToMove) {
    // Two reports 10 s apart 300 ft up, the first falling due now: the share of the way between
    // them at which the aircraft is made. Flying on, it starts to move once settled; hovering, or
    // an aeroplane, it is made at the first report.
    struct Case {
        const char* name;
        AircraftCategory category;
        double speed; // kt
        double share;
    };
    const Case cases[] = {
        {"helicopter flying on", AircraftCategory::Rotorcraft, 60.0, kSettleTicks / 1000.0},
        {"helicopter hovering", AircraftCategory::Rotorcraft, 6.0, 0.0},
        {"aeroplane", AircraftCategory::Large, 60.0, 0.0},
    };
    for (const Case& c : cases) {
        resetWorld();
        const double metres = c.speed * 10.0 * kMetresPerNm / 3600.0;
        std::vector<PositionSample> samples(2);
        for (std::size_t i = 0; i < 2; ++i) {
            const GeoPosition at = gf_destinationPoint(kPadA, 0.0, static_cast<double>(i) * metres / 0.3048);
            samples[i].latitude = at.latitude;
            samples[i].longitude = at.longitude;
            samples[i].groundSpeed = samples[i].trueAirspeed = c.speed;
            samples[i].dueTick = gf_tickCount() + static_cast<int64_t>(i) * 1000;
            reportHeight(samples[i], 300.0);
        }
        LiveAircraft& ac = addAircraft(c.category, kKey, samples, MovePhase::Flying);
        lf_positionAtSpawn(ac);
        EXPECT_NEAR(gf_distanceNm(kPadA, positionOf(ac.position)) * kMetresPerNm, c.share * metres, 0.5) << c.name;
    }
}

// How a replay kept to its script, second by second, where the script is on the ground or 30 ft
// up (beyond a report's noise) from `margin` s before to `margin` s after: seconds on the ground
// in the air or the reverse, the worst height off the script's in the air (ft), the worst pitch
// off its standing pitch on the ground (degrees).
struct Kept {
    int wrongSeconds = 0;
    double heightOff = 0.0;
    double pitchOff = 0.0;
};
Kept keptTo(const Script& script, const std::vector<TracePoint>& trace, double margin) {
    Kept kept;
    for (const TracePoint& p : trace) {
        if ((p.tick - 100) % 100 != 0 || p.state != LiveState::Active) continue;
        const double t = static_cast<double>(p.tick - 100) / 100.0;
        const bool down = script(t).height <= 0.0;
        bool clear = true;
        for (double d = -margin; d <= margin && clear; d += 0.5)
            clear = down ? script(t + d).height <= 0.0 : script(t + d).height >= 30.0;
        if (!clear) continue;
        if (p.onGround != down) ++kept.wrongSeconds;
        else if (down) kept.pitchOff = std::max(kept.pitchOff, std::abs(p.position.pitch - kStaticPitch) / kDeg);
        else kept.heightOff = std::max(kept.heightOff, std::abs(p.agl - kCgFt - script(t).height));
    }
    return kept;
}

TEST_F(RotorcraftTest, AHelicopterKeepsToTheGroundAndTheAirOverTheFeedsWholeRange) {
    // Each feed's heights +-30 ft, speeds +-4 kt in whole knots; seeds 1-3. A helicopter is on
    // the ground or in the air as the feed has it from the longest gap between its reports and
    // 3 s beyond a lift or a set-down on (but for as long again, where the noise of a report or
    // two hides a set-down), in the air within 45 ft of its height besides the pressure error,
    // level on its pad.
    struct Case {
        const char* name;
        Truth (*script)(double);
        double seconds;
        MovePhase phase;
        double shortestGap, longestGap, biasFt;
        bool fixHeld = false; // its transponder sends the spot it stands or hovers at, unscattered
    };
    const Case cases[] = {
        {"visit, 1 s", padVisit, 280.0, MovePhase::Flying, 1.0, 1.0, 0.0},
        {"visit, 1-2 s", padVisit, 280.0, MovePhase::Flying, 1.0, 2.0, 0.0},
        {"visit, 2-6 s", padVisit, 280.0, MovePhase::Flying, 2.0, 6.0, 0.0},
        {"visit, 5-10 s", padVisit, 280.0, MovePhase::Flying, 5.0, 10.0, 0.0},
        {"visit, 8-12 s", padVisit, 280.0, MovePhase::Flying, 8.0, 12.0, 0.0},
        {"visit 20 ft low, 2-6 s", padVisit, 280.0, MovePhase::Flying, 2.0, 6.0, -20.0},
        {"visit, fix held, 10-15 s", padVisit, 280.0, MovePhase::Flying, 10.0, 15.0, 0.0, true},
        {"hover at 64 ft, down, fix held, 10-15 s", hoverThenDown, 140.0, MovePhase::Flying, 10.0, 15.0, 0.0, true},
        {"departure, 1 s", padDeparture, 180.0, MovePhase::Taxi, 1.0, 1.0, 0.0},
        {"departure, 10-15 s", padDeparture, 180.0, MovePhase::Taxi, 10.0, 15.0, 0.0},
        {"departure 25 ft high, 1-2 s", padDeparture, 180.0, MovePhase::Taxi, 1.0, 2.0, 25.0},
        {"departure 27 ft high, 5-10 s", padDeparture, 180.0, MovePhase::Taxi, 5.0, 10.0, 27.0},
        {"departure 25 ft low, 2-6 s", padDeparture, 180.0, MovePhase::Taxi, 2.0, 6.0, -25.0},
        {"standing 20 ft high, 1-2 s", standingOnPadA, 180.0, MovePhase::Taxi, 1.0, 2.0, 20.0},
        {"standing 27 ft high, 10-15 s", standingOnPadA, 180.0, MovePhase::Taxi, 10.0, 15.0, 27.0},
        {"hover at 64 ft, down, 1-2 s", hoverThenDown, 140.0, MovePhase::Flying, 1.0, 2.0, 0.0},
        {"hover at 64 ft, down, 5-10 s", hoverThenDown, 140.0, MovePhase::Flying, 5.0, 10.0, 0.0},
        {"air taxi at 30 ft, 1-2 s", airTaxiToPadB, 100.0, MovePhase::Taxi, 1.0, 2.0, 0.0},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            resetWorld();
            auto lines = feedOf(c.script, c.seconds, seed, Reporting{c.shortestGap, c.longestGap, 4.0, c.biasFt, true});
            if (c.fixHeld)
                for (TrafficLine& l : lines) {
                    const Truth truth = c.script(l.timeStamp - kFirstLine);
                    if (truth.speed > 0.0) continue;
                    l.sample.latitude = truth.at.latitude;
                    l.sample.longitude = truth.at.longitude;
                }
            // One that stands is made standing, whatever the noise of its first heights.
            if (c.phase == MovePhase::Taxi)
                for (std::size_t i = 0; i < 2; ++i) reportHeight(lines[i].sample, c.biasFt);
            const Kept kept = keptTo(c.script, replay(lines, c.phase), c.longestGap + 3.0);
            EXPECT_LE(kept.wrongSeconds, c.longestGap + 3.0) << c.name << ", seed " << seed << ": seconds on the ground or in the air wrongly";
            EXPECT_LE(kept.heightOff, 45.0 + std::abs(c.biasFt)) << c.name << ", seed " << seed << ": ft off in the air";
            EXPECT_LE(kept.pitchOff, 0.5) << c.name << ", seed " << seed << ": degrees off its standing pitch";
        }
    }
}

// ---- the nose of a slow one ----

// East at `speed` kt, 200 ft up; its transponder sends its nose's true heading (degrees), or
// none.
Script driftingEast(double speed, double heading = std::numeric_limits<double>::quiet_NaN()) {
    return [speed, heading](double t) {
        const GeoPosition from = gf_destinationPoint(kAirport, 0.0, 0.3 * kFeetPerNm);
        return Truth{gf_destinationPoint(from, kPi / 2, speed * t / 3600.0 * kFeetPerNm), 200.0, speed, 90.0, 0.0,
                     heading};
    };
}

// The trace of a helicopter fed `lines` that starts with its nose north.
std::vector<TracePoint> noseTrace(const std::vector<TrafficLine>& lines) {
    return replay(lines, MovePhase::Flying, 0, [](LiveAircraft& ac) { ac.position.heading = 0.0; });
}

// The fastest turn of its nose (degrees in a tick).
double fastestNoseTurn(const std::vector<TracePoint>& trace) {
    double fastest = 0.0;
    for (std::size_t i = 1; i < trace.size(); ++i)
        fastest = std::max(fastest, degreesBetween(trace[i].position.heading, trace[i - 1].position.heading));
    return fastest;
}
double fastestNoseTurn(const std::vector<TrafficLine>& lines) { return fastestNoseTurn(noseTrace(lines)); }

TEST_F(RotorcraftTest, ASlowHelicoptersNoseTurnsNoFasterWhenItsReportedSpeedCrossesTenKnots) {
    const double turnRate = gf_categoryValues(AircraftCategory::Rotorcraft).angleStepRad / kDeg;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        resetWorld();
        const auto lines = feedOf(driftingEast(9.0), 90.0, seed, 1.5, 3.0);
        bool crosses = false;
        for (const TrafficLine& l : lines)
            crosses = crosses || l.sample.groundSpeed > 10.0;
        ASSERT_TRUE(crosses);
        const auto trace = noseTrace(lines);
        ASSERT_FALSE(trace.empty());
        EXPECT_LE(fastestNoseTurn(trace), 1.25 * turnRate) << "seed " << seed << ": degrees in a tick";
        // Its nose comes round to its way.
        EXPECT_LT(degreesBetween(trace.back().position.heading, 90.0 * kDeg), 20.0) << "seed " << seed;
    }
}

TEST_F(RotorcraftTest, ASlowHelicopterDriftingSidewaysKeepsItsNoseOnTheFedHeading) {
    // At 3 kt, and at 9 kt with now and then a report above 10 kt that leans its nose a little
    // to its way, each speed +-1.5 kt; the fed heading +-2 degrees.
    const double turnRate = gf_categoryValues(AircraftCategory::Rotorcraft).angleStepRad / kDeg;
    for (const auto& [speed, within] : {std::pair{3.0, 4.0}, std::pair{9.0, 10.0}}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            resetWorld();
            const auto trace = noseTrace(feedOf(driftingEast(speed, 0.0), 90.0, seed, 1.5, 3.0));
            ASSERT_FALSE(trace.empty());
            double off = 0.0;
            for (const TracePoint& t : trace)
                off = std::max(off, degreesBetween(t.position.heading, 0.0));
            EXPECT_LT(off, within) << speed << " kt, seed " << seed << ": degrees off the fed heading";
            EXPECT_LE(fastestNoseTurn(trace), 1.25 * turnRate) << speed << " kt, seed " << seed << ": degrees in a tick";
        }
    }
}

TEST_F(RotorcraftTest, AHelicopterTurnsItsNoseToNoPositionThatJumpedAsideOfItsTrack) {
    // East at 20 or 30 kt, or hovering 200 ft up, with no fed heading, reports every 10 s (or
    // every second: each way between them too short to tell from their scatter) 3-8 m off, from its nose
    // east; every fourth report 20-50 m north or south of its way (multilateration), or none.
    for (const auto& [speed, jumpM, gap] :
         {std::tuple{20.0, 0.0, 10.0}, std::tuple{20.0, 20.0, 10.0}, std::tuple{20.0, 50.0, 10.0},
          std::tuple{0.0, 0.0, 10.0}, std::tuple{0.0, 50.0, 10.0}, std::tuple{30.0, 0.0, 1.0},
          std::tuple{30.0, 20.0, 1.0}}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            resetWorld();
            auto lines = feedOf(driftingEast(speed), 120.0, seed, Reporting{gap, gap, speed > 0.0 ? 1.5 : 0.0, 0.0, true});
            for (std::size_t i = 3; i < lines.size(); i += 4) {
                const GeoPosition p{lines[i].sample.latitude, lines[i].sample.longitude};
                const GeoPosition q = gf_destinationPoint(p, i % 8 == 3 ? 0.0 : kPi, jumpM / 0.3048);
                lines[i].sample.latitude = q.latitude;
                lines[i].sample.longitude = q.longitude;
            }
            const auto trace = replay(lines, MovePhase::Flying, 0, [](LiveAircraft& ac) { ac.position.heading = kPi / 2; });
            double off = 0.0;
            for (const TracePoint& t : between(trace, 20.0, 110.0))
                off = std::max(off, degreesBetween(t.position.heading, kPi / 2));
            EXPECT_LT(off, 12.0) << speed << " kt, " << jumpM << " m, " << gap << " s, seed " << seed
                                 << ": degrees off its way";
        }
    }
}

TEST_F(RotorcraftTest, AHelicopterTurningOnTheSpotInAHoverTurnsAtItsAngleStep) {
    // 60 ft over pad A, its nose east for 30 s, then west: the transponder holding one fix, or
    // its positions scattered.
    const double turnRate = gf_categoryValues(AircraftCategory::Rotorcraft).angleStepRad / kDeg;
    for (const bool heldFix : {true, false}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            resetWorld();
            auto lines = feedOf([](double t) { return Truth{kPadA, 60.0, 0.0, 90.0, 0.0, t < 30.0 ? 90.0 : 270.0}; },
                                60.0, seed);
            if (heldFix)
                for (TrafficLine& l : lines) {
                    l.sample.latitude = lines[0].sample.latitude;
                    l.sample.longitude = lines[0].sample.longitude;
                }
            const auto trace = replay(lines, MovePhase::Flying, 0, [](LiveAircraft& ac) { ac.position.heading = kPi / 2; });
            ASSERT_FALSE(trace.empty());
            EXPECT_LE(fastestNoseTurn(trace), 1.25 * turnRate) << "seed " << seed << ": degrees in a tick";
            EXPECT_LT(degreesBetween(trace.back().position.heading, 270.0 * kDeg), 4.0) << "seed " << seed;
        }
    }
}

TEST_F(RotorcraftTest, ASlowHelicoptersNoseLimitHasNoEdgeAtTenKnots) {
    // Just below and just above ten knots, each report within 0.4 kt of it.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        resetWorld();
        const double below = fastestNoseTurn(feedOf(driftingEast(9.6), 90.0, seed, 0.4, 3.0));
        resetWorld();
        const double above = fastestNoseTurn(feedOf(driftingEast(10.4), 90.0, seed, 0.4, 3.0));
        EXPECT_LE(above, 1.25 * below) << "seed " << seed << ": degrees in a tick";
    }
}

TEST_F(RotorcraftTest, ACrabbingHelicoptersNoseFollowsTheFedHeadingLessAndLessFromTenToTwentyKnots) {
    // Flying east with its nose fed north, each speed within 0.4 kt: the nose settles the share of
    // the way to the fed heading that its speed leaves it (a fifth at 18 kt: 72 degrees).
    for (const auto& [speed, settles] : {std::pair{12.0, 18.0}, std::pair{18.0, 72.0}, std::pair{21.0, 90.0}}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            resetWorld();
            const auto trace = noseTrace(feedOf(driftingEast(speed, 0.0), 90.0, seed, 0.4, 3.0));
            ASSERT_GT(trace.size(), 2000u);
            double sum = 0.0;
            const auto late = between(trace, 60.0, 90.0);
            for (const TracePoint& t : late)
                sum += t.position.heading / kDeg;
            EXPECT_NEAR(sum / static_cast<double>(late.size()), settles, 6.0) << speed << " kt, seed " << seed;
        }
    }
}

// Hovering 200 ft over pad A until 40 s, then off east, speeding up by 1.5 kt a second to 60 kt.
Truth movingOffEast(double t) {
    const double s = std::clamp(t - 40.0, 0.0, 40.0);
    const double feet = (0.75 * s * s + 60.0 * std::max(t - 80.0, 0.0)) / 3600.0 * kFeetPerNm;
    return {gf_destinationPoint(kPadA, kPi / 2, feet), 200.0, 1.5 * s, 90.0, 0.0};
}

TEST_F(RotorcraftTest, ASlowHelicoptersNoseTakesNoTurnFromTheWayItsScatterExplains) {
    // Made from the reports of its first 30 s, as the program makes it, each 3-8 m off. Standing
    // on its pad (0-1.5 kt) with no fed heading its nose stays on its track from the start,
    // however its reports lie; beside it a slow one drifting sideways with a fed heading points
    // there, and one at 12 kt without one comes round to its way from north. Moving off from a
    // hover with its nose east, its last report still too slow for a track, it keeps its nose
    // on the track of the first one moving.
    struct Case {
        const char* name;
        Script script;
        MovePhase phase;
        double shortestGap, longestGap;
        double noseDeg, withinDeg;
        double fromS = 0.0;     // judged from this time of the feed on
        double startDeg = std::numeric_limits<double>::quiet_NaN(); // its nose when made
    };
    const Case cases[] = {
        {"standing, 1 s", standingOnPadA, MovePhase::Taxi, 1.0, 1.0, 90.0, 1.0},
        {"standing, 1-3 s", standingOnPadA, MovePhase::Taxi, 1.0, 3.0, 90.0, 1.0},
        {"standing, 3-6 s", standingOnPadA, MovePhase::Taxi, 3.0, 6.0, 90.0, 1.0},
        {"standing, 5-10 s", standingOnPadA, MovePhase::Taxi, 5.0, 10.0, 90.0, 1.0},
        {"standing, 10-15 s", standingOnPadA, MovePhase::Taxi, 10.0, 15.0, 90.0, 1.0},
        {"3 kt sideways, fed north, 1-3 s", driftingEast(3.0, 0.0), MovePhase::Flying, 1.0, 3.0, 0.0, 4.0, 30.0},
        {"12 kt, no heading, 2-3 s", driftingEast(12.0), MovePhase::Flying, 2.0, 3.0, 90.0, 20.0, 85.0, 0.0},
        {"moving off from a hover, 10 s", movingOffEast, MovePhase::Flying, 10.0, 10.0, 90.0, 4.0, 30.0, 90.0},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            resetWorld();
            const auto lines = feedOf(c.script, 90.0, seed, Reporting{c.shortestGap, c.longestGap, 1.5});
            const auto start = [&c](LiveAircraft& ac) {
                if (std::isfinite(c.startDeg)) ac.position.heading = c.startDeg * kDeg;
            };
            const auto trace = between(replay(lines, c.phase, 0, start, true), c.fromS, 90.0);
            ASSERT_FALSE(trace.empty()) << c.name;
            double off = 0.0;
            for (const TracePoint& t : trace)
                off = std::max(off, degreesBetween(t.position.heading, c.noseDeg * kDeg));
            EXPECT_LT(off, c.withinDeg) << c.name << ", seed " << seed << ": degrees off";
        }
    }
}

// 100 ft up at `speed` kt: 30 s east, a turn of `turnDeg` to the right at 10 deg/s, then on.
Script roundingACorner(double speed, double turnDeg) {
    return [=](double t) {
        const double rate = 10.0, metresPerS = speed * kMetresPerNm / 3600.0, turnS = turnDeg / rate;
        const double radiusFt = metresPerS / (rate * kDeg) / 0.3048;
        const GeoPosition from = gf_destinationPoint(kAirport, 0.0, 0.3 * kFeetPerNm);
        const GeoPosition in = gf_destinationPoint(from, kPi / 2, metresPerS * std::min(t, 30.0) / 0.3048);
        const double turned = std::clamp(t - 30.0, 0.0, turnS) * rate, track = 90.0 + turned;
        const GeoPosition round = gf_destinationPoint(gf_destinationPoint(in, kPi, radiusFt), turned * kDeg, radiusFt);
        const double on = std::max(t - 30.0 - turnS, 0.0) * metresPerS / 0.3048;
        return Truth{gf_destinationPoint(round, track * kDeg, on), 100.0, speed, track, 0.0};
    };
}

TEST_F(RotorcraftTest, ASlowHelicopterInTheAirKeepsToItsWay) {
    // Its reports 3-8 m off. Round a corner at 20 kt on reports up to 15 s apart it leaves and
    // reaches each along its track, not straight across; hovering still, every fourth report
    // 40 m aside (multilateration) is no way flown; drifting at 1.5 kt (still, to the feed)
    // it follows. Within the scatter, and the few metres a curve rounds a corner inside the turn.
    for (const auto& [speed, turnDeg, gap, jumpM] :
         {std::tuple{20.0, 0.0, 15.0, 0.0}, std::tuple{20.0, 90.0, 2.0, 0.0}, std::tuple{20.0, 90.0, 10.0, 0.0},
          std::tuple{20.0, 90.0, 15.0, 0.0}, std::tuple{20.0, 60.0, 15.0, 0.0}, std::tuple{0.0, 0.0, 10.0, 0.0},
          std::tuple{0.0, 0.0, 10.0, 40.0}, std::tuple{0.0, 0.0, 3.0, 40.0}, std::tuple{1.5, 0.0, 10.0, 0.0}}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            resetWorld();
            const Script script = roundingACorner(speed, turnDeg);
            auto lines = feedOf(script, 100.0, seed, Reporting{gap * 2.0 / 3.0, gap, speed > 0.0 ? 1.5 : 0.0});
            for (std::size_t k = 3; k < lines.size(); k += 4) {
                const GeoPosition q = gf_destinationPoint({lines[k].sample.latitude, lines[k].sample.longitude},
                                                          k % 8 == 3 ? 0.0 : kPi, jumpM / 0.3048);
                lines[k].sample.latitude = q.latitude;
                lines[k].sample.longitude = q.longitude;
            }
            // Until its last report, which has none after it to show a jump.
            const auto trace = between(replay(lines, MovePhase::Flying), 10.0, 85.0);
            double off = 0.0;
            for (std::size_t i = 0; i < trace.size(); i += 20) {
                double nearest = 1e9;
                for (double t = 0.0; t <= 100.0; t += 0.2)
                    nearest = std::min(nearest, metresFrom(script(t).at, trace[i]));
                off = std::max(off, nearest);
            }
            EXPECT_LT(off, 13.0) << speed << " kt, " << turnDeg << " deg, " << gap << " s, " << jumpM
                                 << " m jumps, seed " << seed << ": metres off its way";
        }
    }
}

// Replays the feed as replay() does, the simulator answering every 20th tick of how high the
// aircraft was `lagTicks` ago (a busy simulator answers late); whether it is on the ground each
// tick.
std::vector<TracePoint> replayAnsweredLate(const std::vector<TrafficLine>& lines, int64_t lagTicks) {
    std::vector<PositionSample> first{lines[0].sample, lines[1].sample};
    for (std::size_t i = 0; i < 2; ++i)
        first[i].dueTick = dueOf(lines[i]);
    addAircraft(AircraftCategory::Rotorcraft, kKey, first, MovePhase::Flying).lastUpdateTime =
        lines[1].timeStamp;
    std::size_t delivered = 2;
    std::vector<double> heights; // ft above the ground handed over each tick
    std::vector<TracePoint> trace;
    while (gf_tickCount() < dueOf(lines.back())) {
        for (; delivered < lines.size() && dueOf(lines[delivered]) - kSampleDelayTicks <= gf_tickCount();
             ++delivered) {
            TrafficLine line = lines[delivered];
            line.sample.dueTick = dueOf(line);
            lf_resetIntakeState();
            lf_onTrafficUpdate(line);
        }
        const LiveAircraft* ac = findAircraft(kKey);
        if (!ac || ac->state != LiveState::Active) break;
        heights.push_back(ac->position.altitude - kGroundFt);
        if (gf_tickCount() % 20 == 0) {
            const double agl =
                heights[heights.size() - 1 - std::min<std::size_t>(lagTicks, heights.size() - 1)];
            const uint32_t standing = agl <= ac->staticCgHeight + 0.5 ? 1 : 0;
            gf_postSimEvent(SimEvent{ac->objectId, standing, 0, kSimEventInRange, kGroundFt, agl});
        }
        lf_handleAddingStack();
        if (!(ac = findAircraft(kKey))) break;
        trace.push_back({gf_tickCount(), ac->position, ac->phase, ac->state, ac->onGround != 0});
    }
    return trace;
}

TEST_F(RotorcraftTest, AHelicopterKeepsToItsFeedOffAndOnItsPadWhenTheSimulatorAnswersLate) {
    // Answered about the ground under it a request's time late or more, a helicopter that lifted
    // off by its heights is not put back onto its pad (which held it there a minute while the feed
    // climbed away), and one coming down is set down all the same.
    struct Case {
        const char* name;
        Script script;
        int64_t lagTicks;
        double groundFrom, groundTo; // s of the feed it stands on its pad between, the lift ...
        double airFrom, airTo;       // ... and the climb it is in the air between
    };
    const Case cases[] = {
        {"lifting off, answered at once", padVisit, 0, 80.0, 150.0, 166.0, 220.0},
        {"lifting off, answered 0.2 s late", padVisit, 20, 80.0, 150.0, 166.0, 220.0},
        {"lifting off, answered 0.5 s late", padVisit, 50, 80.0, 150.0, 166.0, 220.0},
        {"setting down, answered 0.5 s late", landingOnPadA, 50, 40.0, 60.0, 0.0, 8.0},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            resetWorld();
            const auto trace =
                replayAnsweredLate(feedOf(c.script, std::max(c.groundTo, c.airTo) + 20.0, seed), c.lagTicks);
            for (const TracePoint& p : between(trace, c.groundFrom, c.groundTo))
                ASSERT_TRUE(p.onGround) << c.name << ", seed " << seed << ": off its pad at tick " << p.tick;
            for (const TracePoint& p : between(trace, c.airFrom, c.airTo))
                ASSERT_FALSE(p.onGround) << c.name << ", seed " << seed << ": on its pad at tick " << p.tick;
        }
    }
}

} // namespace
