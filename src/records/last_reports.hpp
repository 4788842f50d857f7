#pragma once
// The last few of a live aircraft's reports, as one of its rules keeps them: a ring that holds
// the newest `N` and forgets the older.

#include <algorithm>
#include <array>
#include <cstddef>

namespace tamrix {

template <typename T, std::size_t N>
class LastReports {
public:
    static constexpr std::size_t kReports = N;

    void add(const T& report) {
        m_reports[m_next] = report;
        m_next = (m_next + 1) % N;
        m_count = std::min(m_count + 1, N);
    }
    // How many are kept, and the `i`-th last, 0 the newest.
    std::size_t count() const { return m_count; }
    const T& back(std::size_t i) const { return m_reports[(m_next + N - 1 - i) % N]; }

private:
    std::array<T, N> m_reports{};
    std::size_t m_next = 0;
    std::size_t m_count = 0;
};

} // namespace tamrix
