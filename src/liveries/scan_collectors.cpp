/*
 * Collects the report lines and the titles gathered while liveries are scanned, in global lists
 * shared by the scan threads. Each title may be taken once per scan. lf_makeLiveryData claims it
 * either in the thread's own TaskTitles, when a TaskTitlesScope has installed one, or directly in
 * the mutex-guarded gScanTitles. A repeated title sends its line to the incomplete-section list
 * and yields an empty LiveryData. A task's titles reach gScanTitles only through claimForScan, and
 * lf_clearScanLists empties everything before a new scan.
 */
#include "liveries/scan_collectors.hpp"

#include <exception>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/folder_contents.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/text_encoding.hpp"
#include "liveries/regcodes.hpp"
#include "refdata/encrypted_file.hpp"

namespace tamrix {

LineCollection<std::list<std::string>> gInvalidAirlineLines;
LineCollection<std::list<std::string>> gInvalidModelLines;
LineCollection<std::vector<std::string>> gFixLines;
LineCollection<std::list<std::string>> gInvalidCfgLines;
LineCollection<std::list<std::string>> gIncompleteSectionLines;
LineCollection<std::list<std::string>> gEmptyCfgLines;
ScanTitles gScanTitles;
std::vector<std::string> gDontUseTitles;

bool ScanTitles::claim(std::string_view title) {
    std::lock_guard lock(m_mutex);
    // emplace's second is false when the title is already present, so only the first caller for a
    // title gets true.
    return m_titles.emplace(title).second;
}

bool ScanTitles::contains(std::string_view title) const {
    std::lock_guard lock(m_mutex);
    return m_titles.find(title) != m_titles.end();
}

std::size_t ScanTitles::size() const {
    std::lock_guard lock(m_mutex);
    return m_titles.size();
}

void ScanTitles::clear() {
    std::lock_guard lock(m_mutex);
    m_titles.clear();
}

void lf_addInvalidAirline(std::string_view code, const std::filesystem::path& cfgPath, std::string_view extra) {
    // The code is padded to 12 characters and extra follows a trailing space, e.g. "AB" gives
    // "AB", ten spaces, " in ", the path, " ", extra.
    gInvalidAirlineLines.add(fmt::format("{:12} in {} ", code, gf_pathToUtf8Lossy(cfgPath)) + std::string(extra));
}

void lf_addInvalidModel(std::string_view code, const std::filesystem::path& cfgPath) {
    gInvalidModelLines.add(fmt::format("{:16} in {}", code, gf_pathToUtf8Lossy(cfgPath)));
}

void lf_addFixLine(std::string line) { gFixLines.add(std::move(line)); }
void lf_addInvalidCfgLine(std::string line) { gInvalidCfgLines.add(std::move(line)); }
void lf_addIncompleteSectionLine(std::string line) { gIncompleteSectionLines.add(std::move(line)); }

namespace {
// Null unless a TaskTitlesScope is alive on this thread; while one is, claims skip gScanTitles and
// its lock.
thread_local TaskTitles* tTaskTitles = nullptr;
} // namespace

LiveryData lf_makeLiveryData(uint16_t priority, const LiveryKey& key, std::string title, std::string regcode,
                             std::string takenLine) {
    const bool claimed = tTaskTitles != nullptr ? tTaskTitles->claim(title, takenLine) : gScanTitles.claim(title);
    if (!claimed) {
        lf_addIncompleteSectionLine(std::move(takenLine));
        return LiveryData{};
    }
    // gsl::narrow throws when priority exceeds 32767 rather than wrapping to a negative value.
    return LiveryData{std::move(title), std::move(regcode), key, gsl::narrow<int16_t>(priority)};
}

bool TaskTitles::claim(const std::string& title, std::string takenLine) {
    // Only the first claimer's line is stored; a repeated title leaves the stored line unchanged.
    return m_takenLines.emplace(title, std::move(takenLine)).second;
}

void TaskTitles::claimForScan(std::list<LiveryData>& liveries) const {
    for (auto it = liveries.begin(); it != liveries.end();) {
        if (gScanTitles.claim(it->title)) {
            ++it;
            continue;
        }
        // The stored line is the one this task claimed the title with; it is reported because
        // another task's livery took the title first.
        const auto line = m_takenLines.find(it->title);
        if (line != m_takenLines.end()) lf_addIncompleteSectionLine(line->second);
        it = liveries.erase(it);
    }
}

// std::exchange keeps the previous pointer, so a nested scope restores the outer task's titles
// when it ends.
TaskTitlesScope::TaskTitlesScope(TaskTitles& titles) : m_previous(std::exchange(tTaskTitles, &titles)) {}
TaskTitlesScope::~TaskTitlesScope() { tTaskTitles = m_previous; }

void lf_readDontUseTitles() {
    gDontUseTitles.clear();
    const ProgramPaths& paths = gf_paths();
    try {
        if (gf_streamDecrypt(paths.aigRegcodesEncPath, paths.aigRegcodesXmlPath)) {
            lf_readDontUseTitlesFromFile();
            // The decrypted XML is removed here and in the catch, so a failed read leaves no
            // decrypted copy behind.
            gf_removeFile(paths.aigRegcodesXmlPath);
        }
        const auto& folder = paths.myRegcodesFolder;
        if (std::filesystem::is_directory(folder) && !std::filesystem::is_empty(folder)) lf_readDontUseTitlesFromFolder();
    } catch (const std::exception& error) {
        gf_removeFile(paths.aigRegcodesXmlPath);
        gf_logHighlighted(fmt::format("exception: {}", error.what()));
    }
}

void lf_clearScanLists() {
    gInvalidAirlineLines.clear();
    gInvalidModelLines.clear();
    gFixLines.clear();
    gInvalidCfgLines.clear();
    gIncompleteSectionLines.clear();
    gEmptyCfgLines.clear();
    gScanTitles.clear();
    // The don't-use titles go too, so lf_readDontUseTitles must run again before the next scan
    // needs them.
    gDontUseTitles.clear();
}

} // namespace tamrix
