/*
 * Keeps the global livery catalogue and moves it to and from the scanned-liveries XML file.
 * lf_readLiveriesXml empties the list, loads the file through lf_loadLiveriesXml, turns each
 * element into a LiveryData by looking up its operator and model codes as indices, then sorts the
 * list and drops duplicates. lf_writeLiveriesXml does the reverse: it writes a meta block, then
 * one <l> element per livery with one-letter attribute names that the reader expects.
 * lf_liveriesXmlNeedsScan uses the same loader only to decide whether the file must be rebuilt.
 */
#include "liveries/livery_list.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "config/xml_helpers.hpp"
#include "core/regular_files.hpp"
#include "core/log.hpp"
#include "core/meta_info.hpp"
#include "core/paths.hpp"
#include "core/run_state.hpp"
#include "core/text_encoding.hpp"
#include "core/user_error.hpp"
#include "core/version_data.hpp"
#include "refdata/code_table.hpp"

namespace tamrix {

// Sorted and de-duplicated in place by lf_sortLiveries; every reader and writer here works on this
// one list.
std::list<LiveryData> gLiveries;

namespace {

// Folds std::string::compare into -1, 0 or 1 so callers can use it as a truth value: "A320"
// against "B738" gives -1, and equal texts give 0, which means "go on to the next key".
int lf_compareTexts(const std::string& a, const std::string& b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Always throws. [[noreturn]] lets lf_requiredAttribute go on to use the attribute without a
// return on the error path.
[[noreturn]] void lf_missingAttribute(const char* attribute, const pugi::xml_node element) {
    throw UserErrorException(999, fmt::format("Missing required attribute '{}' in <{}>", attribute, element.name()));
}

// Only an absent attribute throws; one that is present but empty passes and yields an empty text.
const char* lf_requiredAttribute(const pugi::xml_node element, const char* name) {
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute) lf_missingAttribute(name, element);
    return attribute.value();
}

// Missing is kept apart from the other failures so lf_liveriesXmlNeedsScan can rescan silently in
// that case.
enum class XmlLoad { Loaded, Missing, Unreadable, Damaged };

// Loads the file; otherwise says what is wrong with it: missing, unreadable (the system's
// reason) or damaged (the parser's description and where).
XmlLoad lf_loadLiveriesXml(pugi::xml_document& document, std::string& problem) {
    const auto& path = gf_paths().liveriesScannedPath;
    const std::string pathText = gf_pathToUtf8Lossy(path);
    // Read as a regular file only: a pipe in its place is named, not waited on.
    const FileBytes file = gf_readRegularFile(path, kMaxLiveriesFileBytes);
    // ENOTDIR also counts as missing: a path component that is not a folder means the file cannot
    // be there.
    if (file.openError == ENOENT || file.openError == ENOTDIR) {
        problem = fmt::format("File {} not found", pathText);
        return XmlLoad::Missing;
    }
    // Every other open or read failure reported by gf_readRegularFile, including the size limit,
    // ends here as Unreadable.
    if (!file.read()) {
        // A folder in its place is said as the system says it.
        problem = fmt::format("File {} cannot be read: {}", pathText,
                              file.openError == EISDIR ? std::generic_category().message(EISDIR) : file.problem);
        return XmlLoad::Unreadable;
    }
    const pugi::xml_parse_result result = document.load_buffer(file.bytes.data(), file.bytes.size());
    if (result) return XmlLoad::Loaded;
    // Running out of memory says nothing about the file's content, so it is reported as unreadable
    // rather than damaged.
    if (result.status == pugi::status_out_of_memory) {
        problem = fmt::format("File {} cannot be read: {}", pathText, result.description());
        return XmlLoad::Unreadable;
    }
    // result.offset is the byte position in the buffer where parsing stopped.
    problem = fmt::format("File {} is damaged: {} at byte {}", pathText, result.description(), result.offset);
    return XmlLoad::Damaged;
}

} // namespace

// Returns false only when the file loads. A missing file triggers a scan without a log line, while
// an unreadable or damaged one is logged with its reason first.
bool lf_liveriesXmlNeedsScan() {
    pugi::xml_document document;
    std::string problem;
    switch (lf_loadLiveriesXml(document, problem)) {
    case XmlLoad::Loaded: return false;
    case XmlLoad::Missing: return true;
    case XmlLoad::Unreadable:
    case XmlLoad::Damaged: break;
    }
    gf_logHighlighted(problem + "; the liveries are scanned again");
    return true;
}

// A zero operator or model index marks the livery incomplete; a zero second operator does not.
bool lf_isIncompleteLivery(const LiveryData& livery) {
    return livery.key.operatorIndex == 0 || livery.key.modelIndex == 0;
}

// Orders by operator code text, then second operator text, then model code text, then title. For
// example, two liveries of the same operator with models "A320" and "B738" put the A320 first.
// Cargo and regcode take no part in the order.
bool lf_compareLiveries(const LiveryData& a, const LiveryData& b) {
    if (const int c = lf_compareTexts(gOperatorCodes.text(a.key.operatorIndex), gOperatorCodes.text(b.key.operatorIndex)))
        return c < 0;
    if (const int c = lf_compareTexts(gOperatorCodes.text(a.key.secondOperatorIndex),
                                      gOperatorCodes.text(b.key.secondOperatorIndex)))
        return c < 0;
    if (const int c = lf_compareTexts(gModelCodes.text(a.key.modelIndex), gModelCodes.text(b.key.modelIndex)))
        return c < 0;
    return a.title < b.title;
}

// Also compares regcode, which the sort order ignores, so two liveries differing only in regcode
// both survive.
bool lf_sameLivery(const LiveryData& a, const LiveryData& b) {
    return a.title == b.title && a.key.operatorIndex == b.key.operatorIndex &&
           a.key.secondOperatorIndex == b.key.secondOperatorIndex && a.key.modelIndex == b.key.modelIndex &&
           a.regcode == b.regcode;
}

// list::unique removes only neighbouring matches, so it must run after the sort.
void lf_sortLiveries() {
    gLiveries.sort(lf_compareLiveries);
    gLiveries.unique(lf_sameLivery);
}

// An empty list returns true without touching the file, so an existing catalogue stays as it is.
// gf_writeMetaInfo is expected to create <root>; without it nothing is written and false is
// returned.
bool lf_writeLiveriesXml() {
    if (gLiveries.empty()) return true;
    const auto& path = gf_paths().liveriesScannedPath;
    pugi::xml_document document;
    MetaInfo meta;
    meta.version = gProgramVersion.text();
    // 1 when gIsMsfs2020 is set, otherwise 2.
    meta.sim = gIsMsfs2020.load() ? 1 : 2;
    gf_writeMetaInfo(document, meta);
    pugi::xml_node root = document.child("root");
    if (!root) return false;

    pugi::xml_node liveries = root.append_child("liveries");
    for (const LiveryData& livery : gLiveries) {
        pugi::xml_node l = liveries.append_child("l");
        l.append_attribute("a").set_value(gOperatorCodes.text(livery.key.operatorIndex).c_str());
        // "o", "c" and "r" are written only when they hold something; the reader maps their
        // absence back to 0, false and an empty regcode.
        if (livery.key.secondOperatorIndex != 0)
            l.append_attribute("o").set_value(gOperatorCodes.text(livery.key.secondOperatorIndex).c_str());
        l.append_attribute("m").set_value(gModelCodes.text(livery.key.modelIndex).c_str());
        if (livery.key.cargo != 0) l.append_attribute("c").set_value("true");
        l.append_attribute("t").set_value(livery.title.c_str());
        if (!livery.regcode.empty()) l.append_attribute("r").set_value(livery.regcode.c_str());
    }
    // A scan whose result cannot be kept must not pass for a good one: the next start would
    // find no catalogue.
    if (!gf_saveXml(document, path)) {
        gf_logHighlighted(fmt::format("! Failed writing {}", gf_pathToUtf8Lossy(path)));
        return false;
    }
    gf_log(fmt::format("{} liveries in {}", gLiveries.size(), gf_pathToUtf8Lossy(path)));
    return true;
}

// The list is cleared first, so any exception below leaves no liveries from an earlier read.
void lf_readLiveriesXml() {
    gLiveries.clear();
    const auto& path = gf_paths().liveriesScannedPath;
    const std::string pathText = gf_pathToUtf8Lossy(path);

    pugi::xml_document document;
    std::string problem;
    if (lf_loadLiveriesXml(document, problem) != XmlLoad::Loaded) throw UserErrorException(51, problem);
    gf_readMetaInfo(document, true);

    const pugi::xml_node root = document.child("root");
    const pugi::xml_node liveries = root.child("liveries");
    // Without <root>, liveries is null and the loop below runs zero times, so that case ends in
    // the "does not contain liveries" error instead of this one.
    if (root && !liveries) throw UserErrorException(52, fmt::format("{} does not contain a <liveries> section", pathText));

    for (const pugi::xml_node element : liveries.children()) {
        // Comments and text nodes inside <liveries> are skipped; any element, whatever its name,
        // is read as a livery.
        if (element.type() != pugi::node_element) continue;
        const char* operatorCode = lf_requiredAttribute(element, "a");
        const char* modelCode = lf_requiredAttribute(element, "m");
        const char* title = lf_requiredAttribute(element, "t");
        const std::string_view secondCode = element.attribute("o").value();

        LiveryData livery;
        livery.key.operatorIndex = gf_airlineIndex(operatorCode);
        // An absent or empty "o" gives index 0, matching what the writer omits.
        livery.key.secondOperatorIndex = secondCode.empty() ? 0 : gf_airlineIndex(secondCode);
        livery.key.modelIndex = gf_modelIndex(modelCode);
        livery.key.cargo = element.attribute("c").as_bool(false) ? 1 : 0;
        livery.title = title;
        livery.regcode = element.attribute("r").value();
        gLiveries.push_back(std::move(livery));
    }
    if (gLiveries.empty()) throw UserErrorException(533, pathText + " does not contain liveries");

    // A file written by hand may be out of order or hold duplicates, so the list is sorted and
    // de-duplicated again.
    lf_sortLiveries();
    gf_log(fmt::format("{:5} liveries read from {}", gLiveries.size(), pathText));
}

} // namespace tamrix
