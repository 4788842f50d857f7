/*
 * Scans scenery BGL files for airport records and turns each airport found into a ScannedAirport
 * handed to the caller's steps. lf_hasAirportSection is a cheap pre-check that reads only the
 * header and section table. lf_processBGLfile reads the whole file as 32-bit words, finds its
 * airport records and passes each to lf_processAirportRecord. That function attaches the package
 * manifest found above the file, lets the linkArchived step claim the airport, skips packages with
 * a short manufacturer and creator, then decodes stands and passes them to generate. The decoders
 * share the sinks from gf_programBglSinks, which route airport lookups, scan-log lines and log
 * output into program state.
 */
#include "airports/bgl_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "airports/package_manifest.hpp"
#include "airports/scan_log.hpp"
#include "core/regular_files.hpp"
#include "core/log.hpp"
#include "refdata/airports.hpp"

namespace tamrix {

namespace fs = std::filesystem;

namespace {

// Copies the path's UTF-8 form byte for byte into a std::string, for log lines and the record's
// BGLpath.
std::string utf8Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Manufacturer and creator both this short mark a package that is not a real publisher's.
constexpr std::size_t kShortPackageField = 4;

} // namespace

// The sinks are built once, on the first call, as a function-local static, and every later call
// returns the same object. They answer whether a code is a known airport, append a line to
// gScanLog, and log text either highlighted or plainly with a flush.
const BglSinks& gf_programBglSinks() {
    static const BglSinks sinks{
        [](const FixedCode<4>& code) { return gf_isKnownAirport(code); },
        [](std::string line) { gScanLog.push_back(std::move(line)); },
        [](std::string_view text, bool highlighted) {
            if (highlighted)
                gf_logHighlighted(text);
            else
                gf_logAndFlush(text);
        },
    };
    return sinks;
}

bool lf_hasAirportSection(const fs::path& path) {
    // The walk asks this of every scenery file: one open, one read for header and section
    // table together in the common case, no stream.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A file that cannot be opened counts as having no airport section.
    if (fd < 0) return false;
    // Reads from absolute offset 0 with pread, so no file position is shared. It retries on EINTR
    // and stops at end of file or on any other error. It returns the bytes actually read, which
    // may be fewer than asked.
    const auto readAt = [fd](uint8_t* to, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(fd, to + done, count - done, static_cast<off_t>(done));
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n == 0 || errno != EINTR)
                break;
        }
        return done;
    };
    bool found = false;
    struct stat st {};
    // Only a regular file longer than the header is read; with O_NONBLOCK, a pipe in its place is
    // opened without waiting and then skipped here.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(kBglHeaderSize)) {
        const auto size = static_cast<uint64_t>(st.st_size);
        std::vector<uint8_t> head(static_cast<std::size_t>(std::min<uint64_t>(size, 4096)));
        head.resize(readAt(head.data(), head.size()));
        uint32_t n = 0;
        // The section count is the 32-bit word at byte 20, in host byte order. A read shorter than
        // 24 bytes leaves the count at 0, which means no section.
        if (head.size() >= 24) std::memcpy(&n, head.data() + 20, 4);
        // The table of 20-byte entries must fit after the header; for example, 100 bytes past the
        // header allow at most 5 entries.
        if (n != 0 && n <= (size - kBglHeaderSize) / 20) {
            // Header and table only: bounded by the file's size, checked above.
            const std::size_t wanted = kBglHeaderSize + 20 * static_cast<std::size_t>(n);
            // The first read of up to 4096 bytes missed part of the table, so the whole span is
            // read again from offset 0.
            if (head.size() < wanted) {
                head.resize(wanted);
                head.resize(readAt(head.data(), wanted));
            } else {
                head.resize(wanted);
            }
            // A short second read leaves found false.
            if (head.size() == wanted) found = gf_bglHasAirportSection(head, size);
        }
    }
    ::close(fd);
    return found;
}

// On a failed read, problem is set and an empty vector is returned, so callers must test problem
// rather than emptiness.
std::vector<uint32_t> lf_readBglWords(const fs::path& path, std::string& problem) {
    FileBytes file = gf_readRegularFile(path, kMaxBglFileBytes);
    if (!file.read()) {
        problem = std::move(file.problem);
        return {};
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.bytes.data());
    return gf_bglWords(std::span<const uint8_t>(bytes, file.bytes.size()));
}

void lf_processAirportRecord(std::span<const uint32_t> words, const BglAirportRecord& record,
                             const fs::path& path, const BglAirportSteps& steps,
                             const fs::path& scannedFolder) {
    ScannedAirport airport;
    airport.icao = record.code;
    airport.sourcePath = path;
    airport.BGLpath = utf8Text(path);
    airport.scannedFolder = scannedFolder;
    airport.altitude = record.altitude;
    airport.package = gf_searchManifestAboveFile(path, scannedFolder);
    // A true answer from linkArchived means the airport is already handled, so it is never
    // decoded.
    if (steps.linkArchived && steps.linkArchived(airport)) return;
    // Only a manifest whose manufacturer and creator are both shorter than 4 characters is
    // skipped; an airport with no manifest goes on.
    if (airport.package && airport.package->manufacturer.size() < kShortPackageField &&
        airport.package->creator.size() < kShortPackageField)
        return;
    BglAirportStands stands = gf_decodeBglAirportStands(words, record, airport.BGLpath, gf_programBglSinks());
    airport.stands = std::move(stands.stands);
    // Helipads go only to generate; the airport keeps the stands alone.
    if (steps.generate) steps.generate(airport, stands.helipads);
}

void lf_processBGLfile(const fs::path& path, const BglAirportSteps& steps, const fs::path& scannedFolder) {
    try {
        std::string problem;
        const std::vector<uint32_t> words = lf_readBglWords(path, problem);
        const std::string name = utf8Text(path);
        // A read failure is logged and the file is skipped without throwing.
        if (!problem.empty()) {
            gf_logHighlighted(fmt::format("! {} not read: {}", name, problem));
            return;
        }
        for (const BglAirportRecord& record : gf_findBglAirports(words, name, gf_programBglSinks()))
            lf_processAirportRecord(words, record, path, steps, scannedFolder);
    } catch (const std::exception& e) {
        gf_logHighlighted(
            fmt::format("Exception in lf_processBGLfile (std::ex): {} \u2014 {}", utf8Text(path), e.what()));
        // The exception is rethrown after logging, so the caller still sees that the file failed.
        throw;
    } catch (...) {
        gf_logHighlighted(fmt::format("Exception in lf_processBGLfile: {}", utf8Text(path)));
        throw;
    }
}

} // namespace tamrix
