#pragma once
// The pace of a live aircraft as its last reports gave it: their ground speeds as the feed
// reported them, before any rule held one down, and when each came in. Each reported speed is a
// few knots off; several of them show the speed and how far the feed's noise scatters it. Judged
// from speeds already held down instead, every slow report would lower the pace for good.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "records/last_reports.hpp"

namespace tamrix {

class ReportedPace {
public:
    // The reports whose speeds give the pace.
    static constexpr std::size_t kReports = 3;

    // A report came in at `tick` with the ground speed the feed gave it (kt).
    void reportArrives(double speed, int64_t tick) { m_last.add({speed, tick}); }

    // The fastest and the slowest speed (kt) of the last reports that came in from `since` on.
    struct Range {
        std::size_t reports = 0;
        double top = 0.0;
        double low = 0.0;
    };
    Range since(int64_t tick) const {
        Range r;
        for (std::size_t i = 0; i < m_last.count(); ++i) {
            const Arrival& a = m_last.back(i);
            if (a.tick < tick) continue;
            r.top = r.reports == 0 ? a.speed : std::max(r.top, a.speed);
            r.low = r.reports == 0 ? a.speed : std::min(r.low, a.speed);
            ++r.reports;
        }
        return r;
    }

private:
    struct Arrival {
        double speed = 0.0;
        int64_t tick = 0;
    };
    LastReports<Arrival, kReports> m_last;
};

} // namespace tamrix
