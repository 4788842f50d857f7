#include "traffic/motion_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include "links/traffic_intake.hpp"
#include "links/traffic_reader.hpp"
#include "traffic/movement_test_support.hpp"

namespace motiongrid {

using namespace tamrix;
using mvtest::kDeg;
using mvtest::kGroundFt;

namespace {

// ---------------------------------------------------------------------------------------------
// The truth: a pilot's script of steps, flown with the category's speeds and rates.

// What a category flies at (kt, kt/s, ft/min, deg/s): a C172, a Citation, an A320, a B77W and an
// air ambulance.
struct Perf {
    double taxi, vr, climb, climbFpm, approach, touchdown, exit, circuit, reject, cruise;
    double accel, decel, airTurn, groundTurn;
};
const Perf& perfOf(AircraftCategory c) {
    static const Perf light{10, 55, 75, 700, 65, 55, 15, 85, 45, 100, 2.5, 3.0, 3.0, 10.0};
    static const Perf buzjet{15, 110, 160, 2500, 125, 115, 20, 140, 90, 200, 3.5, 4.0, 3.0, 8.0};
    static const Perf large{15, 145, 170, 2000, 140, 135, 20, 160, 115, 220, 3.5, 4.0, 3.0, 6.0};
    static const Perf heavy{15, 150, 175, 1500, 150, 145, 20, 170, 120, 230, 3.0, 3.5, 3.0, 4.0};
    static const Perf rotor{20, 0, 80, 600, 60, 0, 0, 80, 0, 110, 2.0, 2.0, 6.0, 10.0};
    switch (c) {
    case AircraftCategory::Light: return light;
    case AircraftCategory::Buzjets: return buzjet;
    case AircraftCategory::Large: return large;
    case AircraftCategory::Heavy: return heavy;
    default: return rotor;
    }
}

// A speed of the script, named by its use; the category gives its knots.
enum Spd { Keep, Zero, Taxi, Creep, Push, Vr, Climb, Approach, Touchdown, Exit, Circuit, Reject, Cruise, Slow, Lost };
double knots(Spd s, const Perf& p, double now) {
    switch (s) {
    case Keep: return now;
    case Zero: return 0.0;
    case Taxi: return p.taxi;
    case Creep: return 3.0;
    case Push: return 3.0;
    case Vr: return p.vr;
    case Climb: return p.climb;
    case Approach: return p.approach;
    case Touchdown: return p.touchdown;
    case Exit: return p.exit;
    case Circuit: return p.circuit;
    case Reject: return p.reject;
    case Cruise: return p.cruise;
    case Slow: return 30.0;
    case Lost: return 0.85 * p.vr; // where coverage ends before the runway's end
    }
    return now;
}

// One step of a script: it lasts at least `seconds` and until its speed, turn (deg, right
// positive) and height (ft above the field, -1 to keep) are reached. A height change goes at
// `rate` ft/min, else climbs at the category's rate and descends on a 3 degree path. `back` rolls
// backwards (a pushback); `silent` sends no reports while it lasts.
struct Step {
    Spd speed = Keep;
    double seconds = 0.0;
    double turn = 0.0;
    double height = -1.0;
    double rate = 0.0;
    bool back = false;
    bool silent = false;
};

struct Manoeuvre {
    const char* name;
    bool rotorcraft;
    double startHeight;
    Spd startSpeed;
    std::vector<Step> steps;
};

// clang-format off
const std::vector<Manoeuvre>& manoeuvres() {
    static const std::vector<Manoeuvre> table{
        // Fixed-wing.
        {"stand-departure", false, 0, Zero, {{Zero, 20}, {Push, 10, 0, -1, 0, true}, {Push, 0, 90, -1, 0, true},
            {Zero, 10, 0, -1, 0, true}, {Taxi, 20}, {Taxi, 0, 90}, {Taxi, 15}, {Taxi, 0, -90}, {Vr}, {Climb, 0, 0, 1500}}},
        {"hold-departure", false, 0, Zero, {{Zero, 60}, {Taxi, 5}, {Taxi, 0, 90}, {Zero, 10}, {Vr}, {Climb, 0, 0, 1500}}},
        {"rolling-takeoff", false, 0, Taxi, {{Taxi, 15}, {Taxi, 0, 90}, {Vr}, {Climb, 0, 0, 1500}}},
        {"lost-at-rotation", false, 0, Taxi, {{Taxi, 10}, {Zero, 10}, {Vr}, {Climb, 60, 0, 800, 0, false, true}}},
        {"rejected-takeoff", false, 0, Taxi, {{Taxi, 10}, {Zero, 10}, {Reject}, {Exit}, {Exit, 0, 90}, {Taxi, 20}, {Zero, 20}}},
        {"full-stop", false, 1500, Approach, {{Approach, 0, 0, 30}, {Touchdown, 0, 0, 0, 300}, {Exit}, {Exit, 0, 45},
            {Exit, 5}, {Exit, 0, 45}, {Taxi, 20}, {Zero, 30}}},
        {"touch-and-go", false, 1000, Approach, {{Approach, 0, 0, 30}, {Touchdown, 0, 0, 0, 300}, {Touchdown, 8},
            {Vr}, {Climb, 0, 0, 1000}}},
        {"low-circuit", false, 0, Zero, {{Zero, 10}, {Vr}, {Climb, 0, 0, 795}, {Circuit, 0, -90}, {Circuit, 20},
            {Circuit, 0, -90}, {Circuit, 60}, {Circuit, 0, -90}, {Approach, 0, -90, 400}, {Approach, 0, 0, 30},
            {Touchdown, 0, 0, 0, 300}, {Touchdown, 8}, {Vr}, {Climb, 0, 0, 795}, {Circuit, 20}}},
        {"go-around", false, 1200, Approach, {{Approach, 0, 0, 200}, {Climb, 0, 0, 1500}}},
        {"taxi-exit", false, 0, Slow, {{Exit}, {Exit, 0, 45}, {Exit, 5}, {Exit, 0, 45}, {Taxi, 20}, {Taxi, 0, 90},
            {Taxi, 20}, {Taxi, 0, -90}, {Taxi, 20}, {Taxi, 0, 45}, {Taxi, 10}, {Zero, 20}}},
        {"pushback", false, 0, Zero, {{Zero, 30}, {Push, 15, 0, -1, 0, true}, {Push, 0, 90, -1, 0, true},
            {Zero, 30, 0, -1, 0, true}}},
        {"standing-outage", false, 0, Zero, {{Zero, 60}, {Zero, 60, 0, -1, 0, false, true}, {Zero, 60}}},
        {"stop-and-go", false, 0, Zero, {{Zero, 10}, {Creep, 10}, {Zero, 15}, {Creep, 10}, {Zero, 15}, {Creep, 10},
            {Zero, 20}}},
        // Rotorcraft.
        {"pad-departure", true, 0, Zero, {{Zero, 60}, {Zero, 0, 0, 30, 300}, {Zero, 10}, {Cruise, 0, 0, 1000}}},
        {"vertical-climb", true, 0, Zero, {{Zero, 30}, {Zero, 0, 0, 400, 500}, {Cruise, 30}}},
        {"air-taxi", true, 0, Zero, {{Zero, 30}, {Zero, 0, 0, 30, 300}, {Taxi, 20}, {Taxi, 0, 90}, {Taxi, 20},
            {Zero, 5}, {Zero, 0, 0, 0, 200}, {Zero, 30}}},
        {"approach-set-down", true, 800, Approach, {{Slow, 0, 0, 100, 500}, {Zero, 0, 0, 20, 200}, {Zero, 10},
            {Zero, 0, 0, 0, 200}, {Zero, 60}}},
        {"pad-visit", true, 300, Slow, {{Zero, 0, 0, 0, 450}, {Zero, 120}, {Zero, 0, 0, 300, 600},
            {Cruise, 0, 0, 1320, 600}}},
        {"hover", true, 300, Approach, {{Zero, 0, 0, 64, 400}, {Zero, 120}}},
        {"standing", true, 0, Zero, {{Zero, 180}}},
        // Fixed-wing, kept after the others so that their feeds stay as they were.
        // Its whole roll has come in before the aircraft is created.
        {"lost-before-rotation", false, 0, Zero, {{Lost}, {Vr, 0, 0, -1, 0, false, true},
            {Climb, 60, 0, 800, 0, false, true}}},
    };
    return table;
}
// clang-format on

struct TruthPoint {
    double east = 0.0, north = 0.0; // m from the start
    double height = 0.0;            // ft above the field
    bool ground = true;
    double heading = 0.0;           // deg
    double track = 0.0;             // deg
    double speed = 0.0;             // kt
    double verticalSpeed = 0.0;     // ft/min
    bool silent = false;
};

constexpr double kStartHeading = 70.0;
constexpr double kMetresPerDegree = 1852.0 * 60.0;
constexpr double kKnot = 1852.0 / 3600.0; // m/s

double wrap360(double d) { return d - 360.0 * std::floor(d / 360.0); }
double angleBetween(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

// The truth, a point every second, from the script flown at 10 steps a second; moved so that its
// first point on the ground (or its start) lies at the field.
std::vector<TruthPoint> flyTruth(const Manoeuvre& m, const Perf& p) {
    TruthPoint s;
    s.height = m.startHeight;
    s.ground = m.startHeight <= 0.0;
    s.speed = knots(m.startSpeed, p, 0.0);
    s.heading = s.track = kStartHeading;
    std::vector<TruthPoint> out{s};
    constexpr double dt = 0.1;
    int sub = 0;
    for (const Step& step : m.steps) {
        const double speedTo = knots(step.speed, p, s.speed);
        const double heightTo = step.height < 0.0 ? s.height : step.height;
        double turnLeft = step.turn;
        double elapsed = 0.0;
        while (elapsed < step.seconds - 1e-9 || s.speed != speedTo || std::abs(turnLeft) > 1e-9 ||
               s.height != heightTo) {
            const double rateKt = s.ground ? (speedTo > s.speed ? p.accel : p.decel) : 1.5;
            s.speed += std::clamp(speedTo - s.speed, -rateKt * dt, rateKt * dt);
            if (std::abs(s.speed - speedTo) < 1e-6) s.speed = speedTo;
            const double turnRate = s.ground || (m.rotorcraft && s.height < 50.0) ? p.groundTurn : p.airTurn;
            const double turn = std::clamp(turnLeft, -turnRate * dt, turnRate * dt);
            turnLeft -= turn;
            s.heading = wrap360(s.heading + turn);
            // A pushback rolls backwards: its track the other way from its nose.
            s.track = step.back ? wrap360(s.heading + 180.0) : s.heading;
            double fpm = 0.0;
            if (heightTo > s.height) fpm = step.rate > 0.0 ? step.rate : p.climbFpm;
            if (heightTo < s.height) fpm = -(step.rate > 0.0 ? step.rate : s.speed * 6076.12 / 60.0 * 0.0524);
            const double dh = fpm / 60.0 * dt;
            s.height = dh > 0.0 ? std::min(heightTo, s.height + dh) : std::max(heightTo, s.height + dh);
            s.verticalSpeed = fpm;
            // Sums of tenths of a second leave crumbs: within a millionth is there.
            if (std::abs(s.height - heightTo) < 1e-6) s.height = heightTo;
            s.ground = s.height <= 0.0 && !(heightTo > 0.0);
            const double d = s.speed * kKnot * dt;
            s.east += d * std::sin(s.track * kDeg);
            s.north += d * std::cos(s.track * kDeg);
            s.silent = step.silent;
            elapsed += dt;
            if (++sub % 10 == 0) out.push_back(s);
            if (elapsed > 3600.0) break; // a script that cannot reach its targets
        }
    }
    const auto first = std::find_if(out.begin(), out.end(), [](const TruthPoint& t) { return t.ground; });
    const TruthPoint origin = first == out.end() ? out.front() : *first;
    for (TruthPoint& t : out) {
        t.east -= origin.east;
        t.north -= origin.north;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The feed: the truth sampled at a spacing, with a kind of noise.

enum NoiseBits : unsigned {
    kSpeeds = 1, kHeights = 2, kPositions = 4, kMlat = 8, kNoHeading = 16, kDoubled = 32, kLate = 64, kOutOfOrder = 128,
};
struct NoiseKind {
    const char* name;
    unsigned bits;
};
const std::vector<NoiseKind>& noiseKinds() {
    static const std::vector<NoiseKind> table{
        {"clean", 0},
        {"speeds", kSpeeds},
        {"heights", kHeights},
        {"positions", kPositions},
        {"mlat", kMlat | kNoHeading},
        {"noheading", kNoHeading},
        {"lines", kDoubled | kLate | kOutOfOrder},
        {"adsb", kSpeeds | kHeights | kPositions | kDoubled | kLate | kOutOfOrder},
    };
    return table;
}

struct Line {
    double stamp = 0.0;   // s of the truth
    double arrival = 0.0; // s of the truth when it reaches the program
    TrafficLine line;
};

constexpr double kFirstStamp = 1.7e9;
constexpr uint32_t kKey = 20001;

GeoPosition placeOf(GeoPosition field, double east, double north) {
    return {field.latitude + north / kMetresPerDegree,
            field.longitude + east / (kMetresPerDegree * std::cos(field.latitude * kDeg))};
}

// The report lines of a truth, as the traffic reader hands them on: its ground band applied
// (the field's elevation known), a rotorcraft's fed height kept, the true heading where the
// source sends one, ground lines only near the field.
std::vector<Line> makeFeed(const std::vector<TruthPoint>& truth, const FlightCase& c, GeoPosition field) {
    const unsigned bits = noiseKinds()[static_cast<std::size_t>(c.noise)].bits;
    const bool rotorcraft = c.category == AircraftCategory::Rotorcraft;
    std::mt19937 rng(c.seed * 7919u + static_cast<unsigned>(c.manoeuvre) * 131u + static_cast<unsigned>(c.noise));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto between = [&](double a, double b) { return a + (b - a) * unit(rng); };
    const double bias = (bits & kHeights) ? between(-30.0, 30.0) : 0.0;
    int nextJump = 3 + static_cast<int>(rng() % 3);
    std::vector<Line> lines;
    const auto step = static_cast<std::size_t>(c.spacing);
    for (std::size_t i = 0; i < truth.size(); i += step) {
        const TruthPoint& t = truth[i];
        if (t.silent) continue;
        double east = t.east, north = t.north;
        const auto offset = [&](double metres) {
            const double way = between(0.0, 2.0 * kPi);
            east += metres * std::sin(way);
            north += metres * std::cos(way);
        };
        if (bits & kPositions) offset(between(3.0, 8.0));
        if (bits & kMlat) {
            offset(between(0.0, 6.0));
            if (--nextJump == 0) {
                offset(between(20.0, 50.0));
                nextJump = 3 + static_cast<int>(rng() % 3);
            }
        }
        Line l;
        l.stamp = l.arrival = static_cast<double>(i);
        l.line.hexid = kKey;
        l.line.head.callsign = "MGT1";
        l.line.timeStamp = kFirstStamp + l.stamp;
        PositionSample& s = l.line.sample;
        const GeoPosition at = placeOf(field, east, north);
        s.latitude = at.latitude;
        s.longitude = at.longitude;
        double speed = t.speed;
        if ((bits & kSpeeds) && speed > 0.0) {
            speed = std::max(0.0, std::round(speed + between(-5.0, 5.0)));
            if (speed > 100.0) speed = 5.0 * std::round(speed / 5.0);
        } else {
            speed = std::round(speed * 10.0) / 10.0;
        }
        s.groundSpeed = s.trueAirspeed = speed;
        s.track = t.track;
        if (t.speed == 0.0 && (bits & (kPositions | kMlat))) s.track = wrap360(t.heading + between(-40.0, 40.0));
        s.verticalSpeed = t.verticalSpeed + ((bits & kHeights) ? between(-64.0, 64.0) : 0.0);
        // A fixed-wing aircraft on the ground sends surface reports without an altitude.
        double altitude = 0.0;
        if (!t.ground || rotorcraft)
            altitude = kGroundFt + t.height + bias + ((bits & kHeights) ? between(-30.0, 30.0) : 0.0);
        gf_applyGroundRule(altitude, kGroundFt, rotorcraft, s);
        if (!(bits & kNoHeading)) {
            s.trueHeading = t.heading > 0.0 ? t.heading * kDeg : kTwoPi; // north is sent as 360
            s.headingKnown = 1;
        }
        if (s.track == 0.0 && s.trueHeading) s.track = *s.trueHeading / kDeg;
        if (s.airborne == 0 && gf_distanceNm(field, at) > 5.0) continue;
        lines.push_back(l);
        if ((bits & kDoubled) && unit(rng) < 0.2) {
            Line again = l; // the same report from a second receiver
            again.stamp += 0.5;
            again.arrival += 0.5;
            again.line.timeStamp += 0.5;
            lines.push_back(again);
        }
        if ((bits & kLate) && unit(rng) < 0.1) lines.back().arrival += between(2.0, 5.0);
        if ((bits & kOutOfOrder) && lines.size() > 2 && unit(rng) < 0.1)
            std::swap(lines[lines.size() - 1].arrival, lines[lines.size() - 2].arrival);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.arrival < b.arrival; });
    return lines;
}

// ---------------------------------------------------------------------------------------------
// The replay: the program's intake and tick, the simulator's stand-in answering.

struct Shown {
    bool active = false;
    double east = 0.0, north = 0.0;
    double height = 0.0; // ft above the ground (the wheels)
    double heading = 0.0; // deg
    bool ground = false;
};

// The aircraft as the program shows it, once a program second, from the first line's arrival on.
std::vector<Shown> replay(const std::vector<Line>& lines, const FlightCase& c, GeoPosition field, double seconds) {
    mvtest::resetWorld();
    gf_clearStandTable(); // no stand to taxi to: a landing is shown where its reports go
    mvtest::setParkAirportAt(field);
    // The user far above, 15 NM away: in range, in no one's way.
    UserAcState user;
    const GeoPosition userAt = placeOf(field, 0.0, 15.0 * 1852.0);
    user.latitude = userAt.latitude;
    user.longitude = userAt.longitude;
    user.altitude = user.altitudeAboveGround = 30000.0;
    gf_setUserPositionState(user);
    gf_setUserOnGround(false);
    gf_refreshUserCopy();
    gf_openTrafficGate();

    const int64_t start = gf_tickCount();
    const auto arrivalTick = [&](const Line& l) { return start + std::llround(l.arrival * 100.0); };
    // Born from its first line as the program makes a newborn: in buffer, its first sample due
    // 30 s after it came, created when the spawn decision lets it.
    PositionSample first = lines.front().line.sample;
    first.dueTick = arrivalTick(lines.front()) + kSampleDelayTicks;
    LiveAircraft born = mvtest::settledAircraft(c.category, kKey, 0, {first}, MovePhase::Birth, "MGT1");
    born.state = LiveState::Buffer;
    born.previousPhase = MovePhase::Birth;
    born.onGround = 0;
    born.objectId = 0;
    born.liveryTitle = "Fx Grid";
    born.lastUpdateTime = lines.front().line.timeStamp;
    gLiveAircraft.push_back(std::move(born));

    std::vector<Shown> shown;
    std::size_t next = 1;
    int64_t createdAt = -1;
    const int64_t end = start + std::llround((seconds + 30.0) * 100.0);
    for (int64_t tick = start; tick < end; ++tick) {
        LiveAircraft* ac = mvtest::findAircraft(kKey);
        if (!ac) break;
        if (createdAt < 0 && ac->state == LiveState::Adding2Sim) createdAt = tick + 50;
        if (tick == createdAt) gf_postSimEvent(SimEvent{101, kKey, 0, kSimEventCreatedLive, kGroundFt, 0.0});
        while (next < lines.size() && arrivalTick(lines[next]) <= tick) {
            TrafficLine l = lines[next++].line;
            l.sample.dueTick = gf_tickCount() + kSampleDelayTicks;
            // Lines come as fast as the replay runs, not in real time: the intake's check of a
            // stamp against the time since the last one would drop the first after every gap.
            lf_resetIntakeState();
            gf_queueTrafficLine(std::move(l));
        }
        if (gf_tickCount() % 20 == 0) mvtest::reportFromSimulator();
        lf_handleAddingStack();
        if ((tick - start) % 100 == 0) {
            ac = mvtest::findAircraft(kKey);
            Shown s;
            if (ac && ac->state == LiveState::Active) {
                s.active = true;
                s.north = (ac->position.latitude - field.latitude) * kMetresPerDegree;
                s.east = (ac->position.longitude - field.longitude) * kMetresPerDegree * std::cos(field.latitude * kDeg);
                s.height = ac->position.altitude - kGroundFt - ac->staticCgHeight;
                s.heading = ac->position.heading / kDeg;
                s.ground = ac->onGround != 0;
            }
            shown.push_back(s);
            std::lock_guard guard(gSimConnectLock);
            gClientEventQueue.clear();
            gCreateQueue.clear();
        }
    }
    mvtest::resetWorld();
    return shown;
}

// ---------------------------------------------------------------------------------------------
// The measures.

// The nearest point of the truth's path between seconds `from` and `to`: its distance (m) and
// its time (s).
std::pair<double, double> nearestOnPath(const std::vector<TruthPoint>& truth, double east, double north, int from,
                                        int to) {
    double best = 1e18, when = 0.0;
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(truth.size()) - 1);
    for (int i = from; i < to; ++i) {
        const TruthPoint& a = truth[static_cast<std::size_t>(i)];
        const TruthPoint& b = truth[static_cast<std::size_t>(i + 1)];
        const double dx = b.east - a.east, dy = b.north - a.north;
        const double len2 = dx * dx + dy * dy;
        const double f = len2 > 0.0 ? std::clamp(((east - a.east) * dx + (north - a.north) * dy) / len2, 0.0, 1.0) : 0.0;
        const double d = std::hypot(a.east + f * dx - east, a.north + f * dy - north);
        if (d < best) {
            best = d;
            when = i + f;
        }
    }
    return {best, when};
}

// Up to this height (ft) the wheels touch the runway, as the simulator judges its objects.
constexpr double kOnTheRunwayFt = 0.5;

FlightMeasures measure(const std::vector<TruthPoint>& truth, const std::vector<Shown>& shown, const FlightCase& c) {
    FlightMeasures m;
    // The program shows the truth of a second 30 s later, when its report falls due.
    const int delay = static_cast<int>(kSampleDelayTicks / 100);
    double airRun = 0.0, groundRun = 0.0;
    bool truthLifted = false, truthLanded = false, shownLifted = false, shownLanded = false;
    const Shown* before = nullptr;
    const TruthPoint* truthBefore = nullptr;
    for (std::size_t p = static_cast<std::size_t>(delay); p < shown.size(); ++p) {
        const int tau = static_cast<int>(p) - delay;
        if (tau >= static_cast<int>(truth.size())) break;
        const Shown& s = shown[p];
        if (!s.active) {
            before = nullptr;
            continue;
        }
        const TruthPoint& t = truth[static_cast<std::size_t>(tau)];
        ++m.activeSeconds;
        m.belowGround = std::max(m.belowGround, -s.height);
        if (s.height < -2.0) ++m.secondsBelow;
        airRun = !s.ground && t.ground ? airRun + 1.0 : 0.0;
        groundRun = s.ground && !t.ground ? groundRun + 1.0 : 0.0;
        m.airWhileGround = std::max(m.airWhileGround, airRun - c.spacing);
        m.groundWhileAir = std::max(m.groundWhileAir, groundRun - c.spacing);
        // The height is judged while either flies. The shown aircraft on the runway flies no more
        // than its truth there, whatever the program calls it (its nose rising as it rotates):
        // counted, such a second would only dilute the flights' errors.
        const bool shownFlies = !s.ground && s.height > kOnTheRunwayFt;
        if (!t.ground || shownFlies) {
            // Within 3 s of the truth: the lag is a measure of its own.
            double e = 1e18;
            for (int d = -3; d <= 3; ++d) {
                const int i = std::clamp(tau + d, 0, static_cast<int>(truth.size()) - 1);
                e = std::min(e, std::abs(s.height - truth[static_cast<std::size_t>(i)].height));
            }
            m.height.push_back(e);
        }
        const auto [off, when] = nearestOnPath(truth, s.east, s.north, tau - 60, tau + 60);
        (t.ground ? m.pathGround : m.pathAir).push_back(off);
        // Slower, the positions' scatter of 3-8 m is more than a second's way.
        if (t.speed >= 30.0) {
            m.behind.push_back(std::max(0.0, tau - when));
            m.ahead.push_back(std::max(0.0, when - tau));
        }
        m.nose.push_back(angleBetween(s.heading, t.heading));
        if (before) {
            m.turnRate = std::max(m.turnRate, angleBetween(s.heading, before->heading));
            shownLifted = shownLifted || (before->ground && !s.ground);
            shownLanded = shownLanded || (!before->ground && s.ground);
        }
        if (truthBefore) {
            truthLifted = truthLifted || (truthBefore->ground && !t.ground);
            truthLanded = truthLanded || (!truthBefore->ground && t.ground);
        }
        before = &s;
        truthBefore = &t;
    }
    // Standing at the end as the truth does: no more than 1 m from where it was 5 s before.
    const std::size_t last = std::min(shown.size(), truth.size() + static_cast<std::size_t>(delay));
    const bool truthStands = truthBefore && truthBefore->ground && truthBefore->speed == 0.0 &&
                             truth.size() > 5 && truth[truth.size() - 6].speed == 0.0;
    const bool stands = last > 5 && shown[last - 1].active && shown[last - 6].active &&
                        std::hypot(shown[last - 1].east - shown[last - 6].east,
                                   shown[last - 1].north - shown[last - 6].north) <= 1.0;
    const bool endsRight =
        before && truthBefore && before->ground == truthBefore->ground && (!truthStands || stands);
    m.outcomeWrong = m.activeSeconds == 0 || truthLifted != shownLifted || truthLanded != shownLanded || !endsRight;
    return m;
}

double percentile90(std::vector<double>& v) {
    if (v.empty()) return 0.0;
    const std::size_t k = v.size() * 9 / 10;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

} // namespace

const char* measureName(int measure) {
    static const char* const names[kMeasures] = {"below",    "below-s", "air-on-gnd", "gnd-in-air",
                                                 "height",   "path-gnd", "path-air",  "behind",
                                                 "ahead",    "nose",     "turn",      "outcome"};
    return names[measure];
}

namespace {

template <class Table>
std::vector<std::string> namesOf(const Table& table) {
    std::vector<std::string> names;
    for (const auto& row : table) names.emplace_back(row.name);
    return names;
}

} // namespace

const std::vector<std::string>& manoeuvreNames() {
    static const std::vector<std::string> names = namesOf(manoeuvres());
    return names;
}

const std::vector<std::string>& noiseNames() {
    static const std::vector<std::string> names = namesOf(noiseKinds());
    return names;
}

bool rotorcraftManoeuvre(int manoeuvre) { return manoeuvres()[static_cast<std::size_t>(manoeuvre)].rotorcraft; }

std::string cellName(AircraftCategory category, int manoeuvre) {
    return fmt::format("{}/{}", gf_categoryName(category), manoeuvreNames()[static_cast<std::size_t>(manoeuvre)]);
}

FlightMeasures flyCase(const FlightCase& c) {
    const Manoeuvre& m = manoeuvres()[static_cast<std::size_t>(c.manoeuvre)];
    const std::vector<TruthPoint> truth = flyTruth(m, perfOf(c.category));
    const GeoPosition field{c.latitude, 8.0};
    const std::vector<Line> lines = makeFeed(truth, c, field);
    if (lines.empty()) return {};
    const std::vector<Shown> shown = replay(lines, c, field, static_cast<double>(truth.size()));
    // QUORVEL_MOTION_TRACE=1: each second of the truth beside the aircraft as shown.
    if (std::getenv("QUORVEL_MOTION_TRACE")) {
        const auto delay = static_cast<std::size_t>(kSampleDelayTicks / 100);
        for (std::size_t i = 0; i < truth.size() && i + delay < shown.size(); ++i) {
            const TruthPoint& t = truth[i];
            const Shown& s = shown[i + delay];
            fmt::print("{:4} truth {:8.1f} {:8.1f} {:6.0f}ft {} {:5.1f}kt {:5.1f}deg | shown {} {:8.1f} {:8.1f} "
                       "{:6.0f}ft {} {:5.1f}deg\n",
                       i, t.east, t.north, t.height, t.ground ? "G" : "A", t.speed, t.heading, s.active ? "on " : "off",
                       s.east, s.north, s.height, s.ground ? "G" : "A", s.heading);
        }
    }
    return measure(truth, shown, c);
}

std::vector<FlightCase> gridCases(const GridChoice& choice) {
    static const AircraftCategory kCategories[] = {AircraftCategory::Light, AircraftCategory::Buzjets,
                                                   AircraftCategory::Large, AircraftCategory::Heavy,
                                                   AircraftCategory::Rotorcraft};
    std::vector<int> noises;
    for (std::size_t i = 0; i < noiseNames().size(); ++i)
        if (choice.noises.empty() ||
            std::find(choice.noises.begin(), choice.noises.end(), noiseNames()[i]) != choice.noises.end())
            noises.push_back(static_cast<int>(i));
    std::vector<FlightCase> out;
    for (const AircraftCategory category : kCategories)
        for (int m = 0; m < static_cast<int>(manoeuvreNames().size()); ++m) {
            if (rotorcraftManoeuvre(m) != (category == AircraftCategory::Rotorcraft)) continue;
            const std::string name = cellName(category, m);
            if (!choice.cellFilters.empty() &&
                std::none_of(choice.cellFilters.begin(), choice.cellFilters.end(),
                             [&](const std::string& f) { return name.find(f) != std::string::npos; }))
                continue;
            std::size_t turn = 0; // without `full`, each flight takes the next latitude
            for (unsigned seed = 1; seed <= choice.seeds; ++seed)
                for (const double spacing : choice.spacings)
                    for (const int noise : noises) {
                        const std::size_t n = choice.latitudes.size();
                        const std::size_t from = choice.full ? 0 : turn++ % n;
                        for (std::size_t l = from; l < (choice.full ? n : from + 1); ++l)
                            out.push_back({category, m, spacing, noise, choice.latitudes[l], seed});
                    }
        }
    return out;
}

GridChoice smallSet() {
    GridChoice small;
    small.spacings = {1, 5, 15};
    small.noises = {"clean", "adsb", "mlat"};
    small.seeds = 1;
    return small;
}

std::pair<double, double> bound(int measure, AircraftCategory category) {
    switch (measure) {
    // Never below the ground (2 ft for the rounding of the simulator's ground height).
    case kBelow: return {2.0, 0.0};
    case kBelowSeconds: return {0.0, 0.0};
    // The replay holds 30 s of reports ahead: beyond what the spacing leaves unknown, a lift-off
    // or touchdown shown later or earlier than a few seconds is the program's own.
    case kAirGround:
    case kGroundAir: return {5.0, 2.0};
    // Heights are fed +-30 ft with a pressure error of +-30 ft on top.
    case kHeight: return {100.0, 50.0};
    // Positions scatter 3-8 m (MLAT jumps 20-50 m, no real movement): an aircraft more than
    // about its half span off its way leaves the taxiway.
    case kPathGround: return {25.0, 10.0};
    // A turn at 3 deg/s between reports 15 s apart lies up to 70 m off their chord at 90 kt.
    case kPathAir: return {150.0, 60.0};
    // The reports' stamps say when the aircraft was where. It is shown from the simulator's answer
    // to its creation on, a second or two after its first report fell due, and catches up from
    // there: a few seconds behind at most. It has no reason ever to run ahead.
    case kBehind: return {6.0, 4.0};
    case kAhead: return {2.0, 1.0};
    // A corner turned a little earlier or later than the truth, but never facing the wrong way.
    case kNose: return {60.0, 15.0};
    // No faster than the category turns (with 10 % for the rounding of one second's samples).
    case kTurn: {
        const double rate = gf_categoryValues(category).angleStepRad * 100.0 / kDeg;
        return {rate * 1.1, rate * 1.1};
    }
    default: return {0.0, 0.0}; // every flight takes off, lands and stays as its truth did
    }
}

std::vector<CellFigures> flyGrid(const std::vector<FlightCase>& cases, const std::vector<std::string>& by) {
    std::vector<CellFigures> cells;
    std::map<std::string, std::size_t> index;
    std::map<std::string, std::vector<double>[kMeasures]> values;
    for (const FlightCase& c : cases) {
        std::string name = cellName(c.category, c.manoeuvre);
        for (const std::string& b : by)
            name += b == "spacing" ? fmt::format("@{}s", c.spacing)
                    : b == "noise" ? "@" + noiseNames()[static_cast<std::size_t>(c.noise)]
                    : b == "lat"   ? fmt::format("@{}N", c.latitude)
                                   : std::string();
        if (!index.count(name)) {
            index[name] = cells.size();
            cells.push_back({name, c.category});
        }
        ++cells[index[name]].flights;
        FlightMeasures m = flyCase(c);
        auto& v = values[name];
        v[kBelow].push_back(m.belowGround);
        v[kBelowSeconds].push_back(m.secondsBelow);
        v[kAirGround].push_back(m.airWhileGround);
        v[kGroundAir].push_back(m.groundWhileAir);
        v[kTurn].push_back(m.turnRate);
        v[kOutcome].push_back(m.outcomeWrong);
        for (const auto& [measure, list] :
             {std::pair{kHeight, &m.height}, {kPathGround, &m.pathGround}, {kPathAir, &m.pathAir}, {kBehind, &m.behind},
              {kAhead, &m.ahead},
              {kNose, &m.nose}})
            v[measure].insert(v[measure].end(), list->begin(), list->end());
    }
    for (CellFigures& cell : cells)
        for (int k = 0; k < kMeasures; ++k) {
            auto& v = values[cell.name][k];
            cell.worst[k] = v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
            cell.p90[k] = percentile90(v);
            if (k == kOutcome) cell.worst[k] = std::count(v.begin(), v.end(), 1.0);
            const auto [worst, p90] = bound(k, cell.category);
            cell.over[k] = cell.worst[k] > worst + 1e-9 || cell.p90[k] > p90 + 1e-9;
        }
    return cells;
}

namespace {

std::string figure(double v) { return v >= 100.0 ? fmt::format("{:.0f}", v) : fmt::format("{:.1f}", v); }

std::string row(const CellFigures& c) {
    std::string out = fmt::format("{:30} {:4}", c.name, c.flights);
    for (int k = 0; k < kMeasures; ++k) {
        const std::string f = k == kOutcome ? fmt::format("{:.0f}", c.worst[k])
                                            : figure(c.worst[k]) + "/" + figure(c.p90[k]);
        out += fmt::format(" {:>12}", f + (c.over[k] ? "!" : " "));
    }
    return out;
}

} // namespace

void printTable(std::ostream& out, const std::vector<CellFigures>& cells) {
    out << "# worst/p90 per cell; '!' marks a figure over its bound. below: ft under the ground; below-s: s\n"
           "# more than 2 ft under it; air-on-gnd, gnd-in-air: s shown in the air while on the ground and the reverse, beyond the report spacing;\n"
           "# height: ft; path-gnd, path-air: m off the true path; behind, ahead: s; nose: deg; turn:\n"
           "# deg/s; outcome: flights that did not take off, land, stand or stay as the truth did.\n";
    std::string head = fmt::format("{:30} {:>4}", "cell", "n");
    std::string bounds = fmt::format("{:30} {:>4}", "bound (turn: the category's)", "");
    for (int k = 0; k < kMeasures; ++k) {
        head += fmt::format(" {:>12}", std::string(measureName(k)) + " ");
        const auto [w, p] = bound(k, AircraftCategory::Large);
        bounds += fmt::format(" {:>12}", (k == kOutcome ? fmt::format("{:.0f}", w) : figure(w) + "/" + figure(p)) + " ");
    }
    out << head << "\n" << bounds << "\n";
    for (const CellFigures& c : cells) out << row(c) << "\n";
}

void printOverBounds(std::ostream& out, const std::vector<CellFigures>& cells) {
    for (const CellFigures& c : cells)
        for (int k = 0; k < kMeasures; ++k)
            if (c.over[k]) out << fmt::format("\"{}:{}\",\n", c.name, measureName(k));
}

namespace {

// The figures of a table's row by measure name: worst, then the 90th percentile (the outcome has
// one figure).
std::map<std::string, std::pair<double, double>> figuresOf(const std::vector<std::string>& names,
                                                           const std::string& row) {
    std::istringstream in(row);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    std::map<std::string, std::pair<double, double>> out;
    for (std::size_t i = 0; i < names.size() && i + 2 < tokens.size(); ++i) {
        std::string t = tokens[i + 2];
        if (!t.empty() && t.back() == '!') t.pop_back();
        const std::size_t slash = t.find('/');
        const double worst = std::stod(t.substr(0, slash));
        out[names[i]] = {worst, slash == std::string::npos ? worst : std::stod(t.substr(slash + 1))};
    }
    return out;
}

} // namespace

void printComparison(std::ostream& out, const std::string& beforeText, const std::vector<CellFigures>& after) {
    std::vector<std::string> names; // the older table's measures, in its column order
    std::map<std::string, std::string> before;
    std::istringstream in(beforeText);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "cell") {
            std::string n;
            words >> n;
            for (std::string name; words >> name;) names.push_back(name);
        } else {
            before[first] = line;
        }
    }
    std::vector<std::string> nowNames;
    for (int k = 0; k < kMeasures; ++k) nowNames.emplace_back(measureName(k));
    int worse = 0, better = 0;
    for (const CellFigures& c : after) {
        const std::string now = row(c);
        const auto b = before.find(c.name);
        out << "before " << (b == before.end() ? c.name + " (not in the older table)" : b->second) << "\n";
        out << "after  " << now << "\n";
        if (b == before.end()) continue;
        const auto old = figuresOf(names, b->second);
        const auto fresh = figuresOf(nowNames, now);
        std::string changes;
        for (const auto& [name, figures] : fresh) {
            const auto o = old.find(name);
            if (o == old.end()) continue;
            for (const auto& [was, is, which] : {std::tuple{o->second.first, figures.first, "worst"},
                                                 std::tuple{o->second.second, figures.second, "p90"}}) {
                if (is == was) continue;
                (is > was ? worse : better) += 1;
                changes += fmt::format(" {} {} {} {}->{};", is > was ? "WORSE" : "better", name, which, figure(was),
                                       figure(is));
            }
        }
        if (!changes.empty()) out << "      " << changes << "\n";
    }
    out << fmt::format("# {} figures worse, {} better\n", worse, better);
}

} // namespace motiongrid
