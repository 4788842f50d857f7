#pragma once
// The heights above the ground (ft) that a live aircraft's last reached reports gave it as fed,
// and when each fell due. Each is tens of feet off; together with the reports still to come they
// show how high it is now, and once its reports have stopped they alone do.

#include <cstdint>

#include "records/last_reports.hpp"

namespace tamrix {

struct ReachedHeight {
    double feet = 0.0;
    int64_t dueTick = 0;
};

using ReachedHeights = LastReports<ReachedHeight, 5>;

} // namespace tamrix
