#pragma once
// The heights above the ground (ft) that a live aircraft's last reached reports gave it as fed,
// and when each fell due. Each is tens of feet off; together with the reports still to come they
// show how high it is now, and once its reports have stopped they alone do.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tamrix {

class ReachedHeights {
public:
    // The reached reports whose heights are kept.
    static constexpr std::size_t kReports = 5;

    struct Height {
        double feet = 0.0;
        int64_t dueTick = 0;
    };

    // A report due at `dueTick` was reached that the feed gave this height above the ground (ft).
    void reportReached(double feet, int64_t dueTick) {
        m_heights[m_next] = {feet, dueTick};
        m_next = (m_next + 1) % kReports;
        m_count = std::min(m_count + 1, kReports);
    }

    // How many are kept, and the `i`-th last reached, 0 the last.
    std::size_t count() const { return m_count; }
    Height back(std::size_t i) const { return m_heights[(m_next + kReports - 1 - i) % kReports]; }

private:
    std::array<Height, kReports> m_heights{};
    std::size_t m_next = 0;
    std::size_t m_count = 0;
};

} // namespace tamrix
