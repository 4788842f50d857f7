#include "traffic/traffic_line_filters.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/geodesy.hpp"
#include "core/log.hpp"
#include "links/park_airport.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/removal.hpp"
#include "traffic/traffic_birth.hpp"

namespace tamrix {

namespace line_filters {

namespace {

// A line whose time stamp lies further than this from the lines before it is not believed.
constexpr double kTimeJumpSeconds = 3600.0;
// After this many such lines in a row the feed's clock has really moved (a replay, say).
constexpr uint32_t kTimeJumpReanchor = 50;
// Lines ahead within that hour that come in a row: the whole feed has moved on (the simulator's
// clock it stamps its lines with, say), not one line.
constexpr uint32_t kAheadReanchor = 3;
// A line may lie this far ahead of the newest believed one, plus the time passed since that one
// came: the feed's lines are never much newer than each other.
constexpr double kAheadSeconds = 30.0;
// A position this far (NM) from the aircraft's newest sample may be out of its reach; nearer ones
// are the feed's ordinary scatter.
constexpr double kJumpMinNm = 1.0;
// Climb or descent (ft/min) beyond which a line's altitude is out of the aircraft's reach: twice
// an airliner's steep 6,000 ft/min, and a reported rate with this margin when it is higher (a
// fighter's zoom climb). Over the 2 s between two lines it is 400 ft; the floor (ft) lets the
// altitude steps of the reports and the shift of a new QNH pass, however short the gap.
constexpr double kVerticalReachFpm = 12000.0;
constexpr double kReportedRateMargin = 1.5;
constexpr double kVerticalReachFloorFt = 500.0;

} // namespace

DropLog gBadValues{"non-finite or out-of-range values"};
DropLog gBadTime{"a time stamp far from the other lines"};
DropLog gTooMany{"too many aircraft records"};
DropLog gAltitudeOutOfReach{"an altitude no aircraft could have reached in time"};

namespace {

DropLog gOutOfReach{"a position no aircraft could have reached in time"};

double gReferenceTime = 0.0;
std::chrono::steady_clock::time_point gReferenceSetAt{};
uint32_t gTimeJumps = 0;

// At most 16 characters of a text from the feed, anything but printable ASCII shown as '?', so
// that the log stays valid UTF-8.
std::string printable(std::string_view text) {
    std::string out(text.substr(0, 16));
    for (char& c : out)
        if (c < 0x20 || c > 0x7E) c = '?';
    return out;
}

} // namespace

void dropped(DropLog& log, const TrafficLine& line) {
    ++log.count;
    const int64_t tick = gf_tickCount();
    if (tick - log.lastLogTick < kDropLogTicks) return;
    gf_log(fmt::format("Traffic line of {} key {} dropped: {} ({} such line{} since the last note)",
                       printable(line.head.callsign), line.hexid, log.reason, log.count, log.count == 1 ? "" : "s"));
    log.lastLogTick = tick;
    log.count = 0;
}

namespace {

bool finite(double v) { return std::isfinite(v); }

} // namespace

// Values the movement can work with.
bool plausible(const TrafficLine& line) {
    const PositionSample& s = line.sample;
    if (!gf_isLiveKey(line.hexid)) return false;
    if (!finite(s.latitude) || !finite(s.longitude) || !finite(s.altitude) || !finite(s.groundSpeed) ||
        !finite(s.track) || !finite(s.verticalSpeed) || !finite(line.timeStamp))
        return false;
    if (std::abs(s.latitude) > 90.0 || std::abs(s.longitude) > 180.0) return false;
    if (s.altitude < -2000.0 || s.altitude > 100000.0 || s.groundSpeed < 0.0 || s.groundSpeed > 2000.0) return false;
    if (s.track < -360.0 || s.track > 720.0 || line.timeStamp <= 0.0) return false;
    if (s.bank && !finite(*s.bank)) return false;
    if (s.trueHeading && !finite(*s.trueHeading)) return false;
    return true;
}

namespace {

void setReferenceTime(double t) {
    gReferenceTime = t;
    gReferenceSetAt = std::chrono::steady_clock::now();
}

} // namespace

// A time stamp near those of the lines before it (the first line sets the reference): at most
// an hour older than the newest, and not newer than it by more than the time since it came and a
// little. A single line far ahead would otherwise hold back every later line of its aircraft;
// a feed whose clock moved is believed again after a few lines.
bool believableTime(double t) {
    if (gReferenceTime == 0.0) {
        setReferenceTime(t);
        return true;
    }
    const double passed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - gReferenceSetAt).count();
    if (gReferenceTime - t <= kTimeJumpSeconds && t - gReferenceTime <= kAheadSeconds + passed) {
        gTimeJumps = 0;
        if (t > gReferenceTime) setReferenceTime(t);
        return true;
    }
    const uint32_t needed = t - gReferenceTime <= kTimeJumpSeconds && t > gReferenceTime ? kAheadReanchor
                                                                                         : kTimeJumpReanchor;
    if (++gTimeJumps < needed) return false;
    gTimeJumps = 0;
    setReferenceTime(t);
    return true;
}

namespace {

// Whether the line lies further from (latitude, longitude), reported at `since` with `speed`,
// than any aircraft could have flown since: at twice the faster of the two speeds and 200 kt,
// in the air at least 1000 kt.
bool outOfReach(GeoPosition from, double speed, double since, const TrafficLine& line) {
    const double d = gf_distanceNm(from, GeoPosition{line.sample.latitude, line.sample.longitude});
    if (d <= kJumpMinNm) return false;
    const double hours = (line.timeStamp - since) / 3600.0;
    if (hours <= 0.0) return true;
    double reach = 2.0 * std::max(speed, line.sample.groundSpeed) + 200.0;
    if (line.sample.airborne != 0) reach = std::max(reach, 1000.0);
    return d / hours > reach;
}

} // namespace

// A line out of the aircraft's reach is a stray position and dropped; when the next line is out
// of reach too but within reach of the stray one, the aircraft goes on from there: a new track,
// and it is removed to be born there anew. True when the line is not to be used.
bool offTrack(LiveAircraft& aircraft, const TrafficLine& line) {
    const PositionSample& n = aircraft.samples.back();
    if (!outOfReach(GeoPosition{n.latitude, n.longitude}, n.groundSpeed, aircraft.lastUpdateTime, line)) {
        aircraft.jumpTime = 0.0;
        return false;
    }
    if (aircraft.jumpTime != 0.0 && line.timeStamp > aircraft.jumpTime &&
        !outOfReach(GeoPosition{aircraft.jumpLatitude, aircraft.jumpLongitude}, line.sample.groundSpeed,
                    aircraft.jumpTime, line)) {
        gf_log(fmt::format(
            "{:8} jumped {:.0f} NM off its track and goes on there: removed, to be born there anew",
            aircraft.head.callsign,
            gf_distanceNm(GeoPosition{n.latitude, n.longitude},
                          GeoPosition{line.sample.latitude, line.sample.longitude})));
        aircraft.jumpTime = 0.0;
        removeAircraftFromSim(aircraft);
        return true;
    }
    aircraft.jumpLatitude = line.sample.latitude;
    aircraft.jumpLongitude = line.sample.longitude;
    aircraft.jumpTime = line.timeStamp;
    dropped(gOutOfReach, line);
    return true;
}

namespace {

// The height of a sample: its altitude, or on the ground the park airport's elevation (ground
// lines come only near it); none when there is no park airport.
std::optional<double> heightOf(const PositionSample& s) {
    if (s.airborne != 0) return s.altitude;
    const ParkAirport park = gf_parkAirport();
    if (!park.code.isSet()) return std::nullopt;
    return static_cast<double>(park.elevationFeet);
}

} // namespace

// Whether the line's altitude lies further from the newest sample's, reported at `since`, than
// any aircraft could have climbed or descended since: a single report thousands of feet off its
// neighbours (a garbled altitude) would be flown up or down and back.
bool altitudeOutOfReach(const PositionSample& n, double since, const TrafficLine& line) {
    const std::optional<double> from = heightOf(n);
    const std::optional<double> to = heightOf(line.sample);
    if (!from || !to) return false;
    const double minutes = (line.timeStamp - since) / 60.0;
    const double reported = std::max(std::abs(n.verticalSpeed), std::abs(line.sample.verticalSpeed));
    const double rate = std::max(kVerticalReachFpm, kReportedRateMargin * reported);
    return std::abs(*to - *from) > std::max(kVerticalReachFloorFt, rate * minutes);
}

} // namespace line_filters

using namespace line_filters;

void lf_resetIntakeState() {
    gReferenceTime = 0.0;
    gTimeJumps = 0;
    for (DropLog* log : {&gBadValues, &gBadTime, &gTooMany, &gOutOfReach, &gAltitudeOutOfReach}) {
        log->count = 0;
        log->lastLogTick = -kDropLogTicks;
    }
    lf_invalidateActiveCount();
}

} // namespace tamrix
