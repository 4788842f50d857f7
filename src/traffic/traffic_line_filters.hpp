#pragma once
// The filters a traffic line passes before it reaches an aircraft: values the movement can work
// with, a believable time stamp, a position and an altitude within the aircraft's reach; and the
// notes of the lines dropped. Start-up thread.

#include <cstdint>

#include "links/traffic_line.hpp"
#include "records/aircraft.hpp"

namespace tamrix::line_filters {

// One summary line a minute at most per reason of a dropped bad line.
constexpr int64_t kDropLogTicks = 6000;

struct DropLog {
    const char* reason;
    uint64_t count = 0;
    int64_t lastLogTick = -kDropLogTicks;
};

extern DropLog gBadValues;
extern DropLog gBadTime;
extern DropLog gTooMany;
extern DropLog gAltitudeOutOfReach;

void dropped(DropLog& log, const TrafficLine& line);
// Values the movement can work with.
bool plausible(const TrafficLine& line);
// A time stamp near those of the lines before it (the first line sets the reference).
bool believableTime(double t);
// A line out of the aircraft's reach is a stray position and dropped. True when the line is not
// to be used.
bool offTrack(LiveAircraft& aircraft, const TrafficLine& line);
// Whether the line's altitude lies further from the newest sample's, reported at `since`, than
// any aircraft could have climbed or descended since.
bool altitudeOutOfReach(const PositionSample& n, double since, const TrafficLine& line);

} // namespace tamrix::line_filters
