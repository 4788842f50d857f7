/*
 * Runs a test feed that sends traffic lines and QNH datagrams over UDP on a schedule, and can stay
 * connected over TCP to a server whose lines it answers and records. run() loops until m_stop is
 * set or the deadline passes. Each pass it connects if needed, sends from one traffic source (a
 * timed script, a scenario, recorded lines, or synthetic aircraft around the user), sends QNH on
 * its own interval, then waits up to kPollMs for server input. When useServer is set, nothing is
 * sent while disconnected. The counters live in m_report under m_lock, so report() can read them
 * while run() is going.
 */
#include "rtfeed/feed_session.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace rtfeed {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// How often a lost server is tried again, for as long as the feed runs.
constexpr auto kReconnectDelay = std::chrono::seconds(1);
// Bounds each wait, both while connecting and in the main loop, so stop, the deadline and the
// schedules are checked at least this often. At 1,000 aircraft reporting at 1 Hz, that is about 20
// traffic lines per pass.
constexpr int kPollMs = 20;
// How far the traffic lines catch up after the feed was held up (a busy machine).
constexpr auto kMaxCatchUp = std::chrono::milliseconds(200);

// Takes only a dotted IPv4 literal, because inet_pton does no name lookup. A host name yields
// nullopt.
std::optional<sockaddr_in> addressOf(const std::string& host, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return std::nullopt;
    return address;
}

// A connection to `address`, or -1. The attempt is given up at `giveUp` or once `stop` is set: a
// server that listens but takes no one (its queue full, the program hung) holds the feed no
// longer than that.
int connectTo(const sockaddr_in& address, Clock::time_point giveUp, const std::atomic<bool>& stop) {
    // The socket is non-blocking so the connect wait can be cut short by giveUp or stop. Blocking
    // mode is restored once the connection is made, so the later send and recv calls block
    // normally.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // An immediate failure other than EINPROGRESS falls straight through to the close below.
    if (!connected && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready = 0;
        while (ready == 0 && !stop.load() && Clock::now() < giveUp)
            ready = ::poll(&p, 1, kPollMs);
        // A connection the server took while the wait was ending is made all the same.
        if (ready == 0) ready = ::poll(&p, 1, 0);
        int error = 0;
        socklen_t size = sizeof error;
        // poll also reports writable when the connect was refused, so SO_ERROR decides whether the
        // asynchronous connect actually succeeded.
        connected = ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    if (!connected) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // TCP_NODELAY sends short answer lines at once instead of holding them for coalescing.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Loops over partial sends until all the text is out. It returns silently on an error or a
// zero-byte send. MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE.
void sendAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Counts the senders in recorded lines: lines starting with "{" (QNH) are skipped, and the second
// field is taken as the key. For example, keys A, B, A give 2. The result is at least 1, so the
// interval division in run() never divides by zero.
std::size_t distinctKeys(const std::vector<std::string>& lines) {
    std::set<std::string> keys;
    for (const auto& line : lines) {
        if (line.starts_with("{")) continue;
        const auto fields = splitFields(line);
        if (fields.size() > 1) keys.insert(fields[1]);
    }
    return std::max<std::size_t>(1, keys.size());
}

} // namespace

FeedSession::FeedSession(FeedOptions options) : m_options(std::move(options)) {}

// Returns a copy taken under the lock, so another thread can read it while run() updates the
// counters.
FeedReport FeedSession::report() const {
    std::lock_guard guard(m_lock);
    return m_report;
}

FeedReport FeedSession::run() {
    const auto& o = m_options;
    const auto say = [&](std::string_view text) {
        if (o.verbose) std::printf("rtfeed: %.*s\n", static_cast<int>(text.size()), text.data());
        if (o.verbose) std::fflush(stdout);
    };
    const auto start = Clock::now();
    // A duration of zero or less means the feed runs until stopped.
    const auto deadline =
        o.durationSeconds > 0.0
            ? start + std::chrono::duration_cast<Clock::duration>(Seconds(o.durationSeconds))
            : Clock::time_point::max();
    const auto server = addressOf(o.serverHost, o.serverPort);
    const auto trafficTarget = addressOf(o.udpHost, o.trafficPort);
    const auto qnhTarget = addressOf(o.udpHost, o.qnhPort);
    // The server address is checked only when it will be used. On a bad address, run() returns the
    // empty report before opening any socket.
    if ((o.useServer && !server) || !trafficTarget || !qnhTarget) {
        say("bad host address");
        return report();
    }
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> sent(
        o.sentFile.empty() ? nullptr : std::fopen(o.sentFile.c_str(), "w"), &std::fclose);
    // `meant`: when the schedule wanted the datagram sent.
    const auto sendDatagram = [&](const sockaddr_in& to, std::string_view text, Clock::time_point meant) {
        ::sendto(udp, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // Only traffic datagrams reach the sent file and the callback. The check compares storage
        // identity, so QNH datagrams stay out even when both ports are equal.
        if (&to != &*trafficTarget) return;
        const auto at = Clock::now();
        if (sent) {
            // The time written is steady-clock seconds since that clock's epoch, not wall time.
            std::fprintf(sent.get(), "%.3f %.*s\n", Seconds(at.time_since_epoch()).count(),
                         static_cast<int>(text.size()), text.data());
            std::fflush(sent.get());
        }
        if (o.onTrafficSent) o.onTrafficSent(meant, at, text);
    };

    SyntheticTraffic traffic(o.seed, o.aircraft);
    // Holds the moment of each synthetic aircraft's last report; its flight is advanced by the
    // time elapsed since then.
    std::vector<Clock::time_point> lastReport(static_cast<std::size_t>(std::max(0, o.aircraft)), start);
    const bool recorded = !o.recordedLines.empty();
    TimedScript script(o.scriptedLines);
    std::optional<Clock::time_point> scriptZero; // the first moment of feeding
    // Reports are spread so each sender reports once per interval. For example, a 2 s interval
    // with 1,000 aircraft gives a 2 ms spacing, with a floor of 1 microsecond.
    const std::size_t senders =
        recorded ? distinctKeys(o.recordedLines) : std::max<std::size_t>(1, lastReport.size());
    const auto interval = std::max<Clock::duration>(
        std::chrono::duration_cast<Clock::duration>(Seconds(o.reportIntervalSeconds)) /
            static_cast<long>(senders),
        std::chrono::microseconds(1));
    std::size_t nextFlight = 0;
    std::size_t nextRecorded = 0;

    // Scenario flights: the next report of each (scenario seconds), its reports so far, and its
    // last few lines (one of them is now and then sent again: a stale line).
    struct ScenarioFeed {
        double nextReport = 0.0;
        int reports = 0;
        std::vector<std::string> recent;
    };
    std::vector<ScenarioFeed> scenarioFeeds;
    std::vector<std::pair<double, const std::string*>> scenarioEvents;
    std::size_t nextEvent = 0;
    std::optional<Clock::time_point> scenarioZero; // the first moment of feeding
    if (o.scenario) {
        for (const auto& flight : o.scenario->flights) {
            // Reports spread over the interval by key, as a live feed's arrive.
            const double phase =
                static_cast<double>(flight.identity.key % 1000) / 1000.0 * o.reportIntervalSeconds;
            // For example, key 12345 at a 1 s interval first reports 0.345 s after its track
            // starts. Flights whose track has not yet started are skipped until then.
            scenarioFeeds.push_back({flight.track.start() + phase, 0, {}});
            for (const auto& [time, text] : flight.events)
                if (time >= o.scenarioStartSeconds) scenarioEvents.emplace_back(time, &text);
        }
        // The sort is stable so that events at equal times keep their listed order.
        std::stable_sort(scenarioEvents.begin(), scenarioEvents.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    std::optional<Position> user = o.position;
    std::optional<int64_t> simMs;
    Clock::time_point simMsAt = start;
    int tcp = -1;
    auto nextConnect = start;
    auto nextTraffic = start;
    auto nextQnh = start;
    std::string pending;
    bool exitSeen = false; // in what the server sent last

    const auto dropConnection = [&](std::string_view why) {
        ::close(tcp);
        tcp = -1;
        pending.clear(); // a line cut off by the drop must not run into the next connection's first
        nextConnect = Clock::now() + kReconnectDelay;
        say(why);
    };
    // Runs with m_lock held for the whole line. The exact version question is tested first, then
    // the position and sim-time parsers. Any other line is only counted in received.
    const auto handleLine = [&](std::string_view line) {
        std::lock_guard guard(m_lock);
        if (line == "Qs999=version") {
            ++m_report.versionQuestions;
            if (o.answerVersion) sendAll(tcp, versionAnswer(o.level, o.version));
        } else if (const auto position = parseUserPositionLine(line)) {
            ++m_report.positionLines;
            m_report.lastPosition = position;
            user = position;
        } else if (const auto ms = parseSimTimeLine(line)) {
            ++m_report.timeLines;
            m_report.lastSimTimeMs = ms;
            simMs = ms;
            simMsAt = Clock::now();
        } else if (line == "exit") {
            m_report.exitReceived = true;
            ++m_report.exits;
            exitSeen = true;
        }
    };
    // Returns the last sim time plus the steady time since it arrived: 3,600,000 ms followed 2.5 s
    // later gives 3602.5. Without a sim time, it returns wall-clock epoch seconds.
    const auto timeStamp = [&](Clock::time_point now) {
        if (simMs) return static_cast<double>(*simMs) / 1000.0 + Seconds(now - simMsAt).count();
        return Seconds(std::chrono::system_clock::now().time_since_epoch()).count();
    };

    while (!m_stop.load()) {
        auto now = Clock::now();
        if (now >= deadline) break;
        if (o.useServer && tcp < 0 && now >= nextConnect) {
            // A single attempt waits at most the reconnect delay, and never past the deadline.
            tcp = connectTo(*server, std::min(deadline, now + kReconnectDelay), m_stop);
            if (tcp < 0) {
                nextConnect = now + kReconnectDelay;
            } else {
                std::lock_guard guard(m_lock);
                ++m_report.connections;
                say("connected to the server");
            }
        }
        // Because of the short-circuit, a disconnect request made while unconnected waits until a
        // connection exists.
        if (tcp >= 0 && m_disconnect.exchange(false)) dropConnection("left the server");

        const bool feeding = !o.useServer || tcp >= 0;
        // Exactly one traffic source runs per pass, in this precedence: script, then scenario,
        // then recorded or synthetic lines. QNH is sent independently below.
        if (feeding && script.size() > 0) {
            if (!scriptZero) scriptZero = now;
            const double elapsed = Seconds(now - *scriptZero).count();
            int sent = 0;
            int qnhSent = 0;
            // Passes the elapsed script seconds and the offset between the stamp clock and script
            // time.
            for (const std::string& line : script.take(elapsed, timeStamp(now) - elapsed)) {
                const bool isQnh = line.starts_with("{");
                sendDatagram(isQnh ? *qnhTarget : *trafficTarget, line, now);
                ++(isQnh ? qnhSent : sent);
            }
            std::lock_guard guard(m_lock);
            m_report.trafficSent += sent;
            m_report.qnhSent += qnhSent;
        } else if (feeding && o.scenario) {
            // The plan begins when the feed does, however long the program took to listen.
            if (!scenarioZero) scenarioZero = now;
            // Scenario seconds: the time since feeding began, shifted by the chosen start.
            const double t = Seconds(now - *scenarioZero).count() + o.scenarioStartSeconds;
            for (; nextEvent < scenarioEvents.size() && scenarioEvents[nextEvent].first <= t; ++nextEvent) {
                // Stamped with the time since the feed began, as --plan lists them.
                const double at = scenarioEvents[nextEvent].first - o.scenarioStartSeconds;
                // Negative times are clamped to zero. For example, 125.7 s prints as [2:05].
                const int whole = static_cast<int>(std::max(0.0, at));
                say(fmt::format("[{}:{:02}] {}", whole / 60, whole % 60, *scenarioEvents[nextEvent].second));
            }
            for (std::size_t i = 0; i < scenarioFeeds.size(); ++i) {
                const ScenarioFlight& flight = o.scenario->flights[i];
                ScenarioFeed& feed = scenarioFeeds[i];
                // Skips flights not yet due and flights whose track has ended.
                if (feed.nextReport > t || t > flight.track.end()) continue;
                const std::string line =
                    formatTrafficLine(flightAt(flight, o.scenario->frame, t), timeStamp(now));
                // The scheduled send time, which lets the callback measure how late each line went
                // out.
                const Clock::time_point meant =
                    *scenarioZero +
                    std::chrono::duration_cast<Clock::duration>(Seconds(feed.nextReport - o.scenarioStartSeconds));
                sendDatagram(*trafficTarget, line, meant);
                int sent = 1;
                // Every seventh report of such a flight also resends the oldest of up to four
                // recent lines. This happens before the current line is appended.
                if (flight.repeatsStaleLines && ++feed.reports % 7 == 0 && !feed.recent.empty()) {
                    sendDatagram(*trafficTarget, feed.recent.front(), meant);
                    ++sent;
                }
                feed.recent.push_back(line);
                if (feed.recent.size() > 4) feed.recent.erase(feed.recent.begin());
                feed.nextReport += o.reportIntervalSeconds;
                // For example, with nextReport at 10, an interval of 1 and t at 13.5, 11 is still
                // past due, so the next report becomes 14.5.
                if (feed.nextReport <= t) feed.nextReport = t + o.reportIntervalSeconds; // after a stall
                std::lock_guard guard(m_lock);
                m_report.trafficSent += sent;
            }
        } else if (feeding && now >= nextTraffic) {
            // Every line due since the last pass, so that a poll's pause does not cap the rate
            // (1,000 aircraft at 1 Hz are 20 lines a pass); after a stall the lost time is not
            // made up in one flood.
            nextTraffic = std::max(nextTraffic, now - kMaxCatchUp);
            int sent = 0;
            int qnhSent = 0;
            // Once the recorded lines run out, the remaining slots pass without sending anything.
            // Synthetic aircraft need a known user position.
            for (; nextTraffic <= now; nextTraffic += interval) {
                if (recorded && nextRecorded < o.recordedLines.size()) {
                    const std::string& line = o.recordedLines[nextRecorded++];
                    const bool isQnh = line.starts_with("{");
                    sendDatagram(isQnh ? *qnhTarget : *trafficTarget, line, nextTraffic);
                    ++(isQnh ? qnhSent : sent);
                } else if (!recorded && user && !lastReport.empty()) {
                    // Cycles through the aircraft in turn, one per slot.
                    const std::size_t i = nextFlight++ % lastReport.size();
                    traffic.advanceFlight(i, *user, Seconds(now - lastReport[i]).count());
                    lastReport[i] = now;
                    sendDatagram(*trafficTarget, formatTrafficLine(traffic.flights()[i], timeStamp(now)), nextTraffic);
                    ++sent;
                }
            }
            std::lock_guard guard(m_lock);
            m_report.trafficSent += sent;
            m_report.qnhSent += qnhSent;
        }
        if (feeding && now >= nextQnh) {
            sendDatagram(*qnhTarget, formatQnhDatagram(o.qnh), now);
            // Unlike the traffic schedule, this restarts from now, so a stall delays QNH rather
            // than bunching it.
            nextQnh = now + std::chrono::duration_cast<Clock::duration>(Seconds(o.qnhIntervalSeconds));
            std::lock_guard guard(m_lock);
            ++m_report.qnhSent;
        }

        // With no connection, the empty poll serves only as the pass's sleep.
        if (tcp < 0) {
            ::poll(nullptr, 0, kPollMs);
            continue;
        }
        pollfd p{tcp, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        char buffer[4096];
        // A return of zero (the peer closed) and an error are treated alike, as a lost connection.
        const ssize_t n = ::recv(tcp, buffer, sizeof buffer, 0);
        if (n <= 0) {
            dropConnection("the server closed the connection; connecting again");
            continue;
        }
        {
            std::lock_guard guard(m_lock);
            m_report.received.append(buffer, static_cast<std::size_t>(n));
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        // Splits off each complete line and strips a trailing carriage return. A partial line
        // stays in pending until the rest arrives.
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string_view line(pending.data(), end);
            if (line.ends_with('\r')) line.remove_suffix(1);
            handleLine(line);
            pending.erase(0, end + 1);
        }
        // The program closes or restarts: RealTraffic waits for its server to come back.
        if (exitSeen) {
            // The drop waits until all received lines are handled, so lines after the exit in the
            // same read are still processed.
            exitSeen = false;
            dropConnection("the server said exit; connecting again");
        }
    }
    // Closes the TCP connection if one is open, then the UDP socket, before returning the final
    // report.
    if (tcp >= 0) ::close(tcp);
    ::close(udp);
    return report();
}

} // namespace rtfeed
