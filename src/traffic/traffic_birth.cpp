#include "traffic/traffic_birth.hpp"

// Where a traffic line goes: past the line filters to an aircraft that exists, or to the birth of
// a new one.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "config/settings.hpp"
#include "links/park_airport.hpp"
#include "records/aircraft_performance.hpp"
#include "refdata/code_table.hpp"
#include "refdata/model_lookups.hpp"
#include "refdata/registration_lookups.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/rotorcraft_movement.hpp"
#include "traffic/traffic_line_filters.hpp"
#include "traffic/update_step.hpp"

namespace tamrix {

using namespace line_filters;

namespace {

// Records in live traffic beyond which no aircraft is born: a feed of ever new keys cannot
// fill the memory.
constexpr std::size_t kMaxLiveRecords = 2000;
// The lines kept last whose speeds a ground line must leave behind to tell of a change of speed.
constexpr std::size_t kSpeedBandLines = 3;
// A newborn is created only with a second sample when its first falls due, 30 s after it came.
// Thinned to 15 s, its second line would come up to twice that after the first (a line every
// 15 s: the one at 15 s dropped, the next at 30 s, with the first falling due); so its second is
// kept after 10 s: at most 20 s after the first, and a few seconds late still in time.
constexpr double kNewbornSecondLineS = 10.0;

double parkElevation() {
    const ParkAirport park = gf_parkAirport();
    return park.code.isSet() ? static_cast<double>(park.elevationFeet) : -1000.0;
}

bool nearParkElevation(const PositionSample& s) {
    return s.altitude > 0.0 && s.altitude < 10000.0 && std::abs(s.altitude - parkElevation()) <= 108.0;
}

bool speedDiffers(double kept, double v) {
    const double d = std::abs(v - kept);
    return d >= 1.0 && d >= 0.2 * std::max(kept, v);
}

// A ground line whose speed lies this far beyond the speeds of the last few lines kept tells of a
// start, a slowing or a stop: kept whatever its spacing. Thinned, each slower line of a slowing
// would need a longer gap than the one before and be dropped, and the replay would run out of
// lines. A speed that only jitters stays among the speeds kept before it and is thinned.
bool speedChanged(const SampleQueue& samples, double v) {
    if (samples.empty()) return false;
    double lowest = samples.back().groundSpeed;
    double highest = lowest;
    // A stop ends the speeds before it: moving off is a change whatever the aircraft came in at.
    for (std::size_t i = samples.size() - 1, seen = 1; i-- > 0 && seen < kSpeedBandLines && lowest > 0.0;
         ++seen) {
        lowest = std::min(lowest, samples[i].groundSpeed);
        highest = std::max(highest, samples[i].groundSpeed);
    }
    return (v < lowest && speedDiffers(lowest, v)) || (v > highest && speedDiffers(highest, v));
}

// How fast (s a second of the feed) the feed's clock follows lines that come in a little later than
// it says: a feed whose lines all come later now, not one line held back.
constexpr double kFeedClockRisePerS = 0.1;

// The feed's clock tells when a line falls due had it come in as little delayed as the lines
// before it: it follows a line that came in sooner, one a little later only slowly; a line that
// overtook an older one (came in more than a line's lateness sooner) or came in late tells nothing
// of it. A rotorcraft in the simulator keeps its reports' times: its line that came in later than
// a line may be late falls due that late at most, or it would be shown behind its feed by all the
// time the line was held back, and by the next line's too when two come late in a row. Any other
// aircraft is timed by its way; a newborn's lines only say where it is made.
void dueNoLaterThanALateLine(LiveAircraft& aircraft, PositionSample& report, double sinceS) {
    const double due = static_cast<double>(report.dueTick);
    // Set by the first line after the aircraft was made, from the newest line before it.
    if (aircraft.feedClockDueTick <= 0.0) {
        if (aircraft.samples.empty()) {
            aircraft.feedClockDueTick = due;
            return;
        }
        aircraft.feedClockDueTick = static_cast<double>(aircraft.samples.back().dueTick);
    }
    const double onTime = aircraft.feedClockDueTick + sinceS * 100.0;
    const double lateTicks = kFeedNoise.lateLineS * 100.0;
    const bool late = due > onTime + lateTicks;
    aircraft.feedClockDueTick =
        due < onTime - lateTicks || late ? onTime : std::min(due, onTime + kFeedClockRisePerS * sinceS * 100.0);
    // A line held back longer than every report waits (the feed stalled) is no line a little late.
    if (late && due < onTime + kSampleDelayTicks && lf_isRotorcraft(aircraft) && aircraft.state == LiveState::Active)
        report.dueTick = static_cast<int64_t>(onTime + lateTicks);
}

// A line falls due by when it came in; one that came in sooner after the line before it than the
// feed made it (it overtook an older line, dropped then as older) falls due by the feed's time
// from the line before, less what a line may be late, and at most the delay every report waits
// later than it came in. A take-off roll's report 10-15 s early put the aircraft that far ahead
// of its roll. The feed's time is taken from the reported sample before for a rotorcraft, which
// keeps its reports' times; for the rest from the newest line, kept here: a late line leaves it
// where the line before puts it, so the next line on time is none sooner. Of a fixed-wing
// aircraft the roll's reports only: on the ground at the fast roll speed or more, or above a
// taxi's speed and faster than the line before (a roll's first line, seconds after it began,
// lies below the fast roll speed). A slow line is kept at most every 15 s and judged against its
// stop; a roll-out slowing through those speeds keeps its lines' times, and a newborn's second
// line is timed by its birth.
void dueNoSoonerThanMade(LiveAircraft& aircraft, PositionSample& report, double sinceS) {
    const double due = static_cast<double>(report.dueTick);
    std::optional<double> onTime = lf_reportOnTimeTick(aircraft, sinceS);
    if (aircraft.lastLineDueTick <= 0.0) {
        aircraft.lastLineDueTick = due;
    } else {
        const double lineOnTime = aircraft.lastLineDueTick + sinceS * 100.0;
        aircraft.lastLineDueTick = std::min(lineOnTime, std::max(due, lineOnTime - kFeedNoise.lateLineS * 100.0));
        const CategoryValues& values = gf_categoryValues(aircraft.category);
        const double v = report.groundSpeed;
        const bool speedsUp = aircraft.state == LiveState::Active && !aircraft.samples.empty() &&
                              v > aircraft.samples.back().groundSpeed;
        if (!lf_isRotorcraft(aircraft) && report.airborne == 0 &&
            (v >= values.fastRollKt || (v > values.taxiTurnKt && speedsUp)))
            onTime = lineOnTime;
    }
    if (!onTime) return;
    const double later = std::min(*onTime - kFeedNoise.lateLineS * 100.0 - due, static_cast<double>(kSampleDelayTicks));
    if (later > 0.0) report.dueTick += static_cast<int64_t>(later);
}

} // namespace

void lf_onTrafficUpdate(TrafficLine& line) {
    if (!plausible(line)) {
        dropped(gBadValues, line);
        return;
    }
    if (!believableTime(line.timeStamp)) {
        dropped(gBadTime, line);
        return;
    }
    const std::ptrdiff_t index = gf_findLiveByKey(line.hexid);
    if (index < 0) {
        if (line.head.callsign.empty() || gLiveAircraft.empty()) {
            lf_birth(line);
            return;
        }
        const uint16_t model = line.head.liveryKey.modelIndex;
        const bool twin = std::any_of(gLiveAircraft.begin(), gLiveAircraft.end(), [&](const LiveAircraft& a) {
            return a.head.callsign == line.head.callsign && a.head.liveryKey.modelIndex == model;
        });
        if (!twin) lf_birth(line);
        return;
    }
    LiveAircraft& aircraft = gLiveAircraft[static_cast<std::size_t>(index)];
    // Lines of an aircraft on its way out are of no use; none are queued behind a removal.
    if (aircraft.state == LiveState::LiveryRespawn || aircraft.state == LiveState::RemovingFromSim ||
        aircraft.removalAsked != 0 || aircraft.erase != 0 || aircraft.creationWithdrawn != 0)
        return;
    const double t = line.timeStamp;
    const double v = line.sample.groundSpeed;
    if (!aircraft.samples.empty()) {
        const PositionSample& s = aircraft.samples.back();
        const double T = aircraft.lastUpdateTime;
        if (t == T || t - T <= 1.0) return;
        const double sv = s.groundSpeed;
        if ((sv > 5.0 && v >= 10.0 * sv) || (v > 5.0 && sv >= 10.0 * v) || (sv <= 5.0 && v >= 80.0) ||
            (v <= 5.0 && sv >= 80.0))
            return;
        if (aircraft.manoeuvreMark < 1) {
            const double trackChange = std::abs(line.sample.track - s.track);
            double spacing = -1.0;
            const double longest = aircraft.state == LiveState::Buffer && aircraft.samples.size() == 1
                                       ? kNewbornSecondLineS
                                       : kFeedNoise.slowLineSpacingS;
            if (line.sample.airborne != 0 && v > 120.0 && trackChange <= 1.0)
                spacing = 0.2429805615550756 / (v / 3600.0);
            else if (line.sample.airborne == 0 && v <= 30.0 && trackChange <= 2.0 &&
                     !speedChanged(aircraft.samples, v) && !lf_keepsEveryReport(aircraft))
                spacing = v > 0.0 ? std::min(longest, 0.010799136069114472 / (v / 3600.0)) : longest;
            if (spacing >= 0.0 && t - T <= spacing) return;
        }
        if (offTrack(aircraft, line)) return;
        if (altitudeOutOfReach(aircraft.samples.back(), aircraft.lastUpdateTime, line)) {
            dropped(gAltitudeOutOfReach, line);
            return;
        }
    }
    if (aircraft.state == LiveState::Buffer && nearParkElevation(line.sample)) return;
    if (!lf_checkRespawn(aircraft, line)) return;
    const double since = t - aircraft.lastUpdateTime;
    dueNoLaterThanALateLine(aircraft, line.sample, since);
    dueNoSoonerThanMade(aircraft, line.sample, since);
    aircraft.lastUpdateTime = t;
    decodeExisting(aircraft, line.sample, since);
}

void lf_birth(TrafficLine& line) {
    if (const auto key = gf_lookupRegistration(line.head.registration)) line.head.liveryKey = *key;
    if (!gf_isKnownModelCode(gModelCodes.text(line.head.liveryKey.modelIndex))) return;
    lf_birthFilter(line);
}

void lf_birthFilter(TrafficLine& line) {
    const AircraftCategory category = gf_modelCategory(line.head.liveryKey.modelIndex);
    switch (category) {
    case AircraftCategory::Light:
        if (!LIGHT_AIRCRAFT.current.load()) return;
        break;
    case AircraftCategory::HighPerf:
        if (!HIGH_PERF_AIRCRAFT.current.load()) return;
        break;
    case AircraftCategory::Rotorcraft:
        if (!HELICOPTERS.current.load()) return;
        break;
    case AircraftCategory::Buzjets:
    case AircraftCategory::Large:
    case AircraftCategory::Heavy:
        break;
    default:
        return;
    }
    if (nearParkElevation(line.sample)) return;
    if (gLiveAircraft.size() >= kMaxLiveRecords) {
        dropped(gTooMany, line);
        return;
    }
    line.head.secondText = line.head.callsign;
    line.head.thirdText.clear();
    line.head.optionMatched = 0;
    TrafficRecord record;
    gf_makeStaticTrafficRecord(record, std::move(line.head));
    record.key = line.hexid;
    record.currentAngleStep = record.angleStep;
    const CategoryValues& values = gf_categoryValues(record.category);
    record.climbStepLimit = values.climbStepLimit;
    record.groundSpeed = values.groundSpeed;
    gLiveAircraft.emplace_back(line.sample, std::move(record), line.timeStamp);
}

} // namespace tamrix
