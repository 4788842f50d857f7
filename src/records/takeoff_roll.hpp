#pragma once
// The take-off roll of a live aircraft on the ground: whether the feed shows it taking off. The
// roll is judged from the trend of its reports, never from one pair of them, since each reported
// speed is a few knots off: a roll at its category's fast roll speed or more whose speed rises
// over its lowest fast report by more than two reports' noise is a take-off. One that falls below
// its top by more than a braking roll's first report shows, or a take-off whose report lies below
// the line of its last reports by more than their noise, is none (a rejected take-off, a
// roll-out, a fast exit); a report back on that line again shows the take-off going on. The top
// speed counts from the roll's first fast report. Two slow reports in a row end the roll. A roll
// whose first fast reports came up from where it began (its slowest report before, or a
// standstill) by more than the noise and that has not fallen since goes on as a take-off when its
// reports stop (a light aircraft rotates a few knots above the fast roll speed: its reports there
// rise no more than their noise). Once the take-off begins it stays a take-off until it is
// cleared. The one owner of the take-off's armed flag: every place that asks or tells goes
// through it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "records/aircraft_performance.hpp"
#include "records/sample_queue.hpp"
#include "records/traffic_head.hpp"

namespace tamrix {

class TakeOffRoll {
public:
    // A report this far (kt) below the roll's top is braking.
    static constexpr double kNoiseKt = kFeedNoise.speedPairKt;
    // Only a rise beyond this (kt) is the roll's own.
    static constexpr double kRiseKt = kFeedNoise.rollRiseKt;

    // The feed shows a take-off (armed).
    bool armed() const { return m_stage == Stage::Begun || m_stage == Stage::Rising; }
    // A new report of an aircraft of `category` rolling on the ground, the reports before it
    // still `waiting` (the feed's last half minute); true when it makes the roll a take-off.
    bool reportArrives(const PositionSample& report, const SampleQueue& waiting, AircraftCategory category);
    // The reports that came in before the aircraft became active, oldest first: the roll stands
    // as it would, had the aircraft been active when they came in. True when it is a take-off.
    bool reportsWaiting(const SampleQueue& samples, AircraftCategory category);
    // The reports stop on the ground: a roll that came up goes on as a take-off. True when that
    // makes it one.
    bool reportsStop();
    // The take-off begins (rotation): armed, whatever the reports say, until cleared.
    void begin() { m_stage = Stage::Begun; }
    // Climbed out, or the aircraft is no longer taking off: no roll.
    void clear() { *this = TakeOffRoll{}; }

private:
    // `before` reports of `waiting` came in before `report`.
    void takeIn(const PositionSample& report, AircraftCategory category, const SampleQueue& waiting,
                std::size_t before);

    // The roll's stage: what its reports have shown so far.
    enum class Stage : uint8_t {
        Waiting,        // no fast report yet
        Level,          // fast, neither rising nor falling beyond the noise
        CameUp,         // level, having come up from where it began: goes on if its reports stop
        Rising,         // the take-off
        Falling,        // braking
        OffTheLine,     // braking, its last report below the take-off's line
        BackOnTheLine,  // braking from level, its last report back on the line: goes on if they stop
        FellOffTheLine, // fell from the take-off by a report below its line
        Begun,          // rotated: a take-off, whatever is reported, until cleared
    };
    // Where it began came first: its slowest report before its first fast one, 0 from a
    // standstill; infinite for a roll first seen fast, which came up from nowhere known.
    bool beganSlow() const { return m_beganKt < kNowhereKt; }
    static constexpr float kNowhereKt = std::numeric_limits<float>::infinity();

    Stage m_stage = Stage::Waiting;
    uint8_t m_slowInARow = 0;
    float m_beganKt = kNowhereKt; // kt, where it began
    double m_top = 0.0; // kt, the fastest since the first fast report or since the roll last rose
    double m_low = 0.0; // kt, the slowest since the first fast report or since the roll last fell
};

} // namespace tamrix
