#include "records/takeoff_roll.hpp"

#include <algorithm>

namespace tamrix {

namespace {

// How far (kt) `report` lies above the line of the roll's reports among the first `before` of
// `waiting` in the last seconds before it (below it: negative); none while too few tell a line.
// A take-off speeds up, so the line never falls.
std::optional<double> aboveTheLine(const PositionSample& report, const SampleQueue& waiting, std::size_t before,
                                   double movingKt) {
    constexpr int64_t kSpanTicks = static_cast<int64_t>(kFeedNoise.rollLineS * 100.0);
    double n = 0.0, st = 0.0, sv = 0.0, stt = 0.0, stv = 0.0;
    int64_t first = report.dueTick, last = 0;
    for (std::size_t i = before; i-- > 0;) {
        const PositionSample& s = waiting[i];
        const int64_t ago = report.dueTick - s.dueTick;
        if (ago > kSpanTicks) break;
        if (s.generated != 0 || s.airborne != 0 || s.groundSpeed <= movingKt || ago < 0) continue;
        const double t = static_cast<double>(-ago) / 100.0;
        n += 1.0;
        st += t;
        sv += s.groundSpeed;
        stt += t * t;
        stv += t * s.groundSpeed;
        first = std::min(first, s.dueTick);
        last = std::max(last, s.dueTick);
    }
    // Three reports over three seconds at least: fewer tell no line.
    if (n < 3.0 || last - first < 300) return std::nullopt;
    const double meanT = st / n, meanV = sv / n;
    const double spread = stt - n * meanT * meanT;
    const double slope = std::max((stv - n * meanT * meanV) / spread, 0.0);
    return report.groundSpeed - (meanV - slope * meanT);
}

} // namespace

bool TakeOffRoll::reportArrives(const PositionSample& report, const SampleQueue& waiting, AircraftCategory category) {
    const bool before = armed();
    takeIn(report, category, waiting, waiting.size());
    return armed() && !before;
}

void TakeOffRoll::takeIn(const PositionSample& report, AircraftCategory category, const SampleQueue& waiting,
                         std::size_t before) {
    if (m_stage == Stage::Begun) return;
    if (report.generated != 0) {
        // Standing before its first fast report: the roll begins from a standstill.
        if (m_stage == Stage::Waiting && report.airborne == 0 && report.groundSpeed <= 0.0) m_beganKt = 0.0F;
        return;
    }
    // Reported in the air: lifted off.
    if (report.airborne != 0) {
        m_stage = Stage::Rising;
        m_slowInARow = 0;
        return;
    }
    const double v = report.groundSpeed;
    const CategoryValues& values = gf_categoryValues(category);
    const double fastKt = values.fastRollKt;
    const bool fast = v >= fastKt;
    if (fast) {
        m_slowInARow = 0;
    } else if (m_stage == Stage::Waiting) {
        // Below the fast roll speed the roll has yet to begin: it begins from the slowest of these
        // reports (a taxi).
        m_beganKt = std::min(m_beganKt, static_cast<float>(v));
        return;
    } else if (++m_slowInARow >= 2) {
        clear();
        return;
    }
    // A slow report among fast ones counts as the slowest fast one: the rise is over the fast.
    const double asFast = std::max(v, fastKt);
    const bool rises = fast && v > m_low + kRiseKt;
    // A take-off's reports lie on the line of its last ones, each within their noise; where too
    // few tell the line, its top less a braking roll's first report.
    const bool cameUp = m_stage == Stage::CameUp || m_stage == Stage::BackOnTheLine;
    const bool wasOffTheLine = m_stage == Stage::OffTheLine || m_stage == Stage::FellOffTheLine;
    std::optional<double> above;
    if ((m_stage == Stage::Rising || cameUp || wasOffTheLine) && v < kFeedNoise.wholeKnotsKt)
        above = aboveTheLine(report, waiting, before, values.standstillKt);
    const bool offTheLine = above && *above < -kFeedNoise.rollOffLineKt;
    const bool falls = above ? offTheLine : v < m_top - kNoiseKt;
    // Risen over where it began by more than the noise.
    const bool risenFromTheStart = fast && v > m_beganKt + kRiseKt;
    switch (m_stage) {
    case Stage::Waiting:
        m_stage = risenFromTheStart ? Stage::CameUp : Stage::Level;
        m_top = m_low = v;
        return;
    case Stage::Level:
    case Stage::CameUp:
        if (rises) {
            m_stage = Stage::Rising;
        } else if (falls) {
            m_stage = offTheLine ? Stage::OffTheLine : Stage::Falling;
            m_low = asFast;
            return;
        } else if (risenFromTheStart) {
            m_stage = Stage::CameUp;
        }
        m_top = std::max(m_top, v);
        m_low = std::min(m_low, asFast);
        return;
    case Stage::Rising:
        if (falls) {
            m_stage = offTheLine ? Stage::FellOffTheLine : Stage::Falling;
            m_low = asFast;
        } else {
            m_top = std::max(m_top, v);
        }
        return;
    case Stage::Falling:
    case Stage::OffTheLine:
    case Stage::BackOnTheLine:
    case Stage::FellOffTheLine: {
        // Off the line once, a report back on it (or, in 5 kt steps, not below its top by the
        // braking noise): the take-off goes on.
        const bool backOnTheLine = (wasOffTheLine || cameUp) && !falls;
        if (rises || (m_stage == Stage::FellOffTheLine && backOnTheLine)) {
            m_top = m_stage == Stage::FellOffTheLine ? std::max(m_top, v) : v;
            m_stage = Stage::Rising;
            return;
        }
        m_low = std::min(m_low, asFast);
        m_stage = offTheLine                     ? Stage::OffTheLine
                  : backOnTheLine && beganSlow() ? Stage::BackOnTheLine
                                                 : Stage::Falling;
        return;
    }
    case Stage::Begun:
        return;
    }
}

bool TakeOffRoll::reportsStop() {
    if (m_stage != Stage::CameUp && m_stage != Stage::BackOnTheLine) return false;
    m_stage = Stage::Rising;
    return true;
}

bool TakeOffRoll::reportsWaiting(const SampleQueue& samples, AircraftCategory category) {
    if (m_stage == Stage::Begun) return true;
    clear();
    for (std::size_t i = 0; i < samples.size(); ++i) takeIn(samples[i], category, samples, i);
    return armed();
}

} // namespace tamrix
