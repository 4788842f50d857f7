// rtfeed: stands in for RealTraffic. Connects to Quorvel's TCP server, answers its version
// question, follows the user position it is sent, and feeds traffic and QNH datagrams to the
// UDP ports: synthetic flights around the user aircraft, the lines of a recorded file, or the
// traffic of a scenario around the airport of a simulator scenario file.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "rtfeed/feed_session.hpp"
#include "rtfeed/usage.hpp"

namespace {

// Succeeds only when from_chars uses up all of the text, so "12x" and "" fail, and so does a value
// out of range, such as "70000" for a uint16_t port.
template <typename T> bool parseNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Splits at the last colon, so "localhost:10747" gives the host "localhost" and port 10747; an
// empty host (":10747") is accepted.
bool parseHostPort(std::string_view text, std::string& host, uint16_t& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = std::string(text.substr(0, colon));
    return parseNumber(text.substr(colon + 1), port);
}

// "52.3,4.8" gives latitude 52.3 and longitude 4.8; only the first comma splits, so a second comma
// ends up in the longitude text and fails it.
bool parsePosition(std::string_view text, rtfeed::Position& position) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    return parseNumber(text.substr(0, comma), position.latitude) &&
           parseNumber(text.substr(comma + 1), position.longitude);
}

// Exits with status 2, the same status main returns when a script or scenario cannot be read.
[[noreturn]] void usageError(std::string_view what) {
    std::fprintf(stderr, "rtfeed: %.*s\n%s", static_cast<int>(what.size()), what.data(), rtfeed::kUsage);
    std::exit(2);
}

} // namespace

// Options are read in one pass, and a repeated option overwrites the earlier one. The parent
// check, the check that the traffic sources exclude each other, and scenario planning come only
// after all options are known.
int main(int argc, char** argv) {
    // Its log (a file or a pipe) follows it line by line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    rtfeed::FeedOptions options;
    // The tool prints progress by default, unlike the FeedOptions default; --quiet turns it off.
    options.verbose = true;
    std::string scenarioFile;
    std::string airport;
    bool printPlan = false;
    long parent = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves i past the value so the loop does not read it as an option; an option given last
        // without its value stops the program.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) usageError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            std::fputs(rtfeed::kUsage, stdout);
            return 0;
        } else if (arg == "--server") {
            ok = parseHostPort(value(), options.serverHost, options.serverPort);
        } else if (arg == "--no-server") {
            options.useServer = false;
        } else if (arg == "--position") {
            rtfeed::Position p;
            // A failed parse still stores p, but the check at the end of the chain exits before p
            // is used.
            ok = parsePosition(value(), p);
            options.position = p;
        } else if (arg == "--udp-host") {
            options.udpHost = std::string(value());
        } else if (arg == "--traffic-port") {
            ok = parseNumber(value(), options.trafficPort);
        } else if (arg == "--qnh-port") {
            ok = parseNumber(value(), options.qnhPort);
        } else if (arg == "--level") {
            ok = parseNumber(value(), options.level);
        } else if (arg == "--version") {
            options.version = std::string(value());
        } else if (arg == "--aircraft") {
            // A count of 0 is allowed.
            ok = parseNumber(value(), options.aircraft) && options.aircraft >= 0;
        } else if (arg == "--seed") {
            ok = parseNumber(value(), options.seed);
        } else if (arg == "--file") {
            const std::string path(value());
            // The file is read as soon as the option is met; an empty result is reported with its
            // own message before the generic check.
            options.recordedLines = rtfeed::readRecordedLines(path);
            ok = !options.recordedLines.empty();
            if (!ok) usageError("no lines in " + path);
        } else if (arg == "--script") {
            const std::string path(value());
            try {
                options.scriptedLines = rtfeed::readTimedScript(path);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "rtfeed: %s\n", e.what());
                return 2;
            }
            if (options.scriptedLines.empty()) usageError("no lines in " + path);
        } else if (arg == "--scenario") {
            // Only the path is kept: the file is read after the loop, since --seed, --duration,
            // --skip and --airport may follow it.
            scenarioFile = std::string(value());
        } else if (arg == "--plan") {
            printPlan = true;
        } else if (arg == "--airport") {
            airport = std::string(value());
        } else if (arg == "--skip") {
            ok = parseNumber(value(), options.scenarioStartSeconds) && options.scenarioStartSeconds >= 0.0;
        } else if (arg == "--interval") {
            ok = parseNumber(value(), options.reportIntervalSeconds) && options.reportIntervalSeconds > 0.0;
        } else if (arg == "--duration") {
            ok = parseNumber(value(), options.durationSeconds) && options.durationSeconds >= 0.0;
        } else if (arg == "--qnh") {
            ok = parseNumber(value(), options.qnh);
        } else if (arg == "--sent") {
            options.sentFile = std::string(value());
        } else if (arg == "--parent") {
            ok = parseNumber(value(), parent) && parent > 0;
        } else if (arg == "--quiet") {
            options.verbose = false;
        } else {
            usageError("unknown option " + std::string(arg));
        }
        if (!ok) usageError("bad value for " + std::string(arg));
    }
    // The death signal is set first, and only then is the parent compared. If the parent died
    // before prctl, the process has been given to another parent, getppid differs and the feed
    // ends. If the parent dies after this point, the signal covers it.
    if (parent != 0) {
        // The feed ends with the run that started it, however that ended (kill -9 too): the
        // system ends it when its parent goes, and a parent gone before that was asked for has
        // left it to another.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (static_cast<long>(::getppid()) != parent) {
            std::fprintf(stderr, "rtfeed: the process that started it (%ld) has ended: so does the feed\n", parent);
            return 1;
        }
    }
    // The bools add up as integers, so any two of the three sources give a count of 2 and are
    // rejected.
    if ((!scenarioFile.empty()) + (!options.recordedLines.empty()) + (!options.scriptedLines.empty()) > 1)
        usageError("--scenario, --file and --script exclude each other");
    if (!scenarioFile.empty()) {
        try {
            const rtfeed::ScenarioAirport where = rtfeed::readScenarioAirport(scenarioFile, airport);
            rtfeed::PlanOptions plan;
            plan.seed = options.seed;
            // The plan has to cover the skipped seconds too: --duration 600 --skip 120 plans 720
            // s. With no duration the PlanOptions horizon stays as it is.
            if (options.durationSeconds > 0.0)
                plan.horizonSeconds = options.durationSeconds + options.scenarioStartSeconds;
            auto planned = std::make_shared<rtfeed::ScenarioPlan>(rtfeed::planScenario(where, plan));
            // An explicit --position takes precedence over the scenario's user position.
            if (!options.position) options.position = where.user;
            if (options.verbose)
                std::printf(
                    "rtfeed: scenario %s: runway %s in use, %zu stands, %zu targets planned over %.0f s\n",
                    where.icao.c_str(), planned->layout.runwayEnd.c_str(), where.stands.size(),
                    planned->flights.size(), plan.horizonSeconds);
            if (printPlan) {
                // Each event at or after the skip is shifted so that the skip becomes 0:00. The
                // stable sort keeps events of the same second in flight order. An event at 185 s
                // with --skip 60 prints as "2:05". The program then ends without feeding.
                std::vector<std::pair<double, const std::string*>> events;
                for (const auto& f : planned->flights)
                    for (const auto& [time, text] : f.events)
                        if (time >= options.scenarioStartSeconds)
                            events.emplace_back(time - options.scenarioStartSeconds, &text);
                std::stable_sort(events.begin(), events.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                for (const auto& [time, text] : events) {
                    const int whole = static_cast<int>(std::max(0.0, time));
                    std::printf("%d:%02d %s\n", whole / 60, whole % 60, text->c_str());
                }
                return 0;
            }
            // The plan is handed to the session as a shared pointer to const, so the session
            // cannot change it.
            options.scenario = std::move(planned);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "rtfeed: %s\n", e.what());
            return 2;
        }
    }
    // A scenario has already supplied a position at this point, so without a server this check
    // only fails when nothing gives a position or lines to send.
    if (!options.useServer && !options.position && options.recordedLines.empty() && options.scriptedLines.empty())
        usageError("--no-server needs --position, --file, --script or --scenario");

    rtfeed::FeedSession session(options);
    // Blocks until the session ends. With --duration 0, run returns only on stop(), which main
    // never calls.
    const rtfeed::FeedReport report = session.run();
    if (options.verbose)
        std::printf("rtfeed: %d traffic and %d QNH datagrams sent, %d position lines received over %d "
                    "connection%s, %d exit%s from the server\n",
                    report.trafficSent, report.qnhSent, report.positionLines, report.connections,
                    report.connections == 1 ? "" : "s", report.exits, report.exits == 1 ? "" : "s");
    return 0;
}
