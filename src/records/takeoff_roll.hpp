#pragma once
// The take-off roll of a live aircraft on the ground: whether the feed shows it taking off. The
// roll is judged from the trend of its reports, never from one pair of them, since each reported
// speed is a few knots off: a roll at 43 kt or more whose speed rises over its lowest fast report
// by more than two reports' noise is a take-off, and one whose speed falls below its top by more
// than a braking roll's first report shows is none (a rejected take-off, a roll-out, a fast
// exit). The top speed counts from the roll's first fast report. Two slow reports in a row end
// the roll. Once the take-off begins it stays a take-off until it is cleared. The one owner of
// the take-off's armed flag: every place that asks or tells goes through it.

#include <cstdint>

#include "records/sample_queue.hpp"
#include "records/traffic_head.hpp"

namespace tamrix {

class TakeOffRoll {
public:
    // Ground speed (kt) from which a roll may be a take-off.
    static constexpr double kFastKt = 43.0;
    // A report this far (kt) below the roll's top is braking: a take-off rejected at 4 kt a
    // second shows it one report after the abort, while a roll that speeds up gains between its
    // reports what their noise takes off.
    static constexpr double kNoiseKt = 7.0;
    // Two reports of one ground speed differ by up to this (kt): each is up to 5 kt off either
    // way, and one rounded to a 5 kt step (above 100 kt) 2.5 kt more. A braking roll's lowest
    // report may be 5 kt low and the next 4 kt high: only a rise beyond this is the roll's own.
    static constexpr double kRiseKt = 12.5;

    // The feed shows a take-off (armed).
    bool armed() const { return m_begun || m_trend == Trend::Rising; }
    // A new report of an aircraft rolling on the ground; true when it makes the roll a take-off.
    bool reportArrives(const PositionSample& report);
    // The reports that came in before the aircraft became active, oldest first: the roll stands
    // as it would, had the aircraft been active when they came in. True when it is a take-off.
    bool reportsWaiting(const SampleQueue& samples);
    // The take-off begins (rotation): armed, whatever the reports say, until cleared.
    void begin() { m_begun = true; }
    // Climbed out, or the aircraft is no longer taking off: no roll.
    void clear() { *this = TakeOffRoll{}; }

private:
    void takeIn(const PositionSample& report);

    enum class Trend : uint8_t {
        None,    // no fast report yet
        Level,   // fast, neither rising nor falling beyond the noise
        Rising,  // the take-off
        Falling, // braking
    };
    Trend m_trend = Trend::None;
    bool m_begun = false;
    uint8_t m_slowInARow = 0;
    double m_top = 0.0; // kt, the fastest since the first fast report or since the roll last rose
    double m_low = 0.0; // kt, the slowest since the first fast report or since the roll last fell
};

} // namespace tamrix
