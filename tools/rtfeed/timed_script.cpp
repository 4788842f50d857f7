/*
 * Parses timed scripts into lines with a send time and a stamp time, rewrites the time stamp field
 * of a traffic line, and plays the lines out in send order. parseTimedScript checks each script
 * line and throws with the source name and line number, and readTimedScript reads the whole file
 * before handing it over. TimedScript sorts its lines once when it is built. After that, take() is
 * called again and again with a growing feed time, and a cursor makes sure each line is given out
 * only once.
 */
#include "rtfeed/timed_script.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "rtfeed/feed_traffic.hpp"

namespace rtfeed {
namespace {

// Fields are counted from 0, so a traffic line needs at least 15 fields for this one to exist.
constexpr std::size_t kStampField = 14;

// Accepts only a whole, finite number that is not negative, so "5s", "-1", "inf" and "nan" all
// fail.
bool parseSeconds(std::string_view text, double& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value) && value >= 0.0;
}

} // namespace

std::vector<TimedLine> parseTimedScript(std::string_view text, const std::string& where) {
    std::vector<TimedLine> lines;
    std::size_t number = 0;
    while (!text.empty()) {
        // Without a newline the line runs to the end of the text, and the min on the next line
        // empties the text without overrunning it.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        // Drops the carriage return of CRLF files so that it does not end up in the sent datagram.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const auto fail = [&](std::string_view what) {
            throw std::runtime_error(fmt::format("{} line {}: {}", where, number, what));
        };
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) fail("no line after the send time");
        const std::string_view times = line.substr(0, blank);
        std::string_view rest = line.substr(blank + 1);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        TimedLine timed;
        // Without '@' the value is npos, so substr takes the whole token and the stamp equals the
        // send time; "12@8 LINE" gives send 12 and stamp 8.
        const std::size_t at = times.find('@');
        if (!parseSeconds(times.substr(0, at), timed.sendSeconds))
            fail(fmt::format("'{}' is no send time (seconds, 0 or more)", times.substr(0, at)));
        timed.stampSeconds = timed.sendSeconds;
        if (at != std::string_view::npos && !parseSeconds(times.substr(at + 1), timed.stampSeconds))
            fail(fmt::format("'{}' is no stamp time (seconds, 0 or more)", times.substr(at + 1)));
        if (rest.empty()) fail("no line after the send time");
        // QNH datagrams starting with '{' are sent as they are, so only traffic lines must hold
        // the stamp field.
        if (!rest.starts_with('{') && splitFields(rest).size() <= kStampField)
            fail(fmt::format("a traffic line has at least {} fields", kStampField + 1));
        timed.text = std::string(rest);
        lines.push_back(std::move(timed));
    }
    return lines;
}

std::vector<TimedLine> readTimedScript(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("cannot read {}", path.string()));
    std::ostringstream text;
    text << in.rdbuf();
    return parseTimedScript(text.str(), path.string());
}

std::string withTimeStamp(std::string_view line, double stamp) {
    auto fields = splitFields(line);
    if (fields.size() <= kStampField) return std::string(line);
    // Two decimals, so a stamp of 1000.5 is written as "1000.50".
    fields[kStampField] = fmt::format("{:.2f}", stamp);
    return joinFields(fields);
}

TimedScript::TimedScript(std::vector<TimedLine> lines) : m_lines(std::move(lines)) {
    // The sort is stable, so lines with the same send time keep their script order.
    std::stable_sort(m_lines.begin(), m_lines.end(),
                     [](const TimedLine& a, const TimedLine& b) { return a.sendSeconds < b.sendSeconds; });
}

std::vector<std::string> TimedScript::take(double elapsed, double stampAtZero) {
    std::vector<std::string> due;
    // With send times 0, 5, 5 and 12 and an elapsed time of 6, the first three lines are returned,
    // and the next call starts at the fourth.
    for (; m_next < m_lines.size() && m_lines[m_next].sendSeconds <= elapsed; ++m_next) {
        const TimedLine& line = m_lines[m_next];
        due.push_back(line.text.starts_with('{') ? line.text
                                                 : withTimeStamp(line.text, stampAtZero + line.stampSeconds));
    }
    return due;
}

} // namespace rtfeed
