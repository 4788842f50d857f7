#pragma once
// The heights above the ground (ft) that a live aircraft's last reached reports gave it as fed,
// when each fell due and the ground speed (kt) each gave. Each height is tens of feet off;
// together with the reports still to come they show how high it is now, and once its reports
// have stopped they alone do.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "records/last_reports.hpp"

namespace tamrix {

struct ReachedHeight {
    double feet = 0.0;
    int64_t dueTick = 0;
    double groundSpeed = 0.0;
};

using ReachedHeights = LastReports<ReachedHeight, 5>;

// A rotorcraft's own ground: the mean of the fed heights above the ground (ft) its reports gave
// it since it last came onto the ground, and how far they lie from it on the mean (its pressure
// error and their scatter), each newer report counting as much up to `kMemory` of them. Kept in
// tenths of a foot, small enough to sit in every record.
class OwnGround {
public:
    static constexpr uint8_t kMemory = 30;

    void add(double feet) {
        if (m_reports < kMemory) ++m_reports;
        const double mean = meanFt();
        const double next = mean + (feet - mean) / m_reports;
        m_meanDeciFt = toDeci(next);
        m_scatterDeciFt = toDeci(scatterFt() + (std::abs(feet - next) - scatterFt()) / m_reports);
    }
    std::size_t reports() const { return m_reports; }
    double meanFt() const { return m_meanDeciFt / 10.0; }
    double scatterFt() const { return m_scatterDeciFt / 10.0; }

private:
    static int16_t toDeci(double feet) {
        return static_cast<int16_t>(std::clamp(std::lround(feet * 10.0), -32000L, 32000L));
    }

    uint8_t m_reports = 0;
    int16_t m_meanDeciFt = 0;
    int16_t m_scatterDeciFt = 0;
};

} // namespace tamrix
