#pragma once
// The pace of a live aircraft as its last reports gave it: their ground speeds as the feed
// reported them, before any rule held one down, and when each came in. Each reported speed is a
// few knots off; several of them show the speed and how far the feed's noise scatters it. Judged
// from speeds already held down instead, every slow report would lower the pace for good.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tamrix {

class ReportedPace {
public:
    // The reports whose speeds give the pace.
    static constexpr std::size_t kReports = 3;

    // A report came in at `tick` with the ground speed the feed gave it (kt).
    void reportArrives(double speed, int64_t tick) {
        m_speeds[m_next] = speed;
        m_ticks[m_next] = tick;
        m_next = (m_next + 1) % kReports;
        m_count = std::min(m_count + 1, kReports);
    }

    // The fastest and the slowest speed (kt) of the last reports that came in from `since` on.
    struct Range {
        std::size_t reports = 0;
        double top = 0.0;
        double low = 0.0;
    };
    Range since(int64_t tick) const {
        Range r;
        for (std::size_t i = 0; i < m_count; ++i) {
            if (m_ticks[i] < tick) continue;
            r.top = r.reports == 0 ? m_speeds[i] : std::max(r.top, m_speeds[i]);
            r.low = r.reports == 0 ? m_speeds[i] : std::min(r.low, m_speeds[i]);
            ++r.reports;
        }
        return r;
    }

private:
    std::array<double, kReports> m_speeds{};
    std::array<int64_t, kReports> m_ticks{};
    std::size_t m_next = 0;
    std::size_t m_count = 0;
};

} // namespace tamrix
