#pragma once
// A timed script of traffic lines: each line is sent at its own second of the feed, with its time
// stamp set to the moment it stands for, so that a feed's irregular pace (reports 5-15 s apart,
// lines sent twice, late or out of order, outages) can be written down and played again.
//
// Script lines (empty lines and lines starting with '#' left out):
//   SEND LINE            LINE goes SEND seconds after the feed began, stamped with that moment
//   SEND@STAMP LINE      goes at SEND, stamped with the moment STAMP (a late or repeated line)
// SEND and STAMP are seconds of feed time (0 when the feed begins). LINE is a traffic line (its
// time stamp field is replaced) or a QNH datagram starting with '{' (sent as it is).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rtfeed {

struct TimedLine {
    double sendSeconds = 0.0;
    double stampSeconds = 0.0;
    std::string text;
};

// The lines of a script; throws std::runtime_error naming `where`, the line number and the fault.
std::vector<TimedLine> parseTimedScript(std::string_view text, const std::string& where);
std::vector<TimedLine> readTimedScript(const std::filesystem::path& path);

// The traffic line with its time stamp field (index 14) set to `stamp` seconds since 1970.
std::string withTimeStamp(std::string_view line, double stamp);

class TimedScript {
public:
    // Lines are played in the order of their send times; lines of one send time in script order.
    explicit TimedScript(std::vector<TimedLine> lines);

    // The lines due by `elapsed` seconds of feed time and not taken before, in order, stamped
    // from `stampAtZero` (the time stamp of feed time 0).
    std::vector<std::string> take(double elapsed, double stampAtZero);
    bool finished() const { return m_next >= m_lines.size(); }
    std::size_t size() const { return m_lines.size(); }

private:
    std::vector<TimedLine> m_lines;
    std::size_t m_next = 0;
};

} // namespace rtfeed
