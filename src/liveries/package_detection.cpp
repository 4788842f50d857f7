/*
 * Chooses the folders to scan for liveries: package folders found by name in a packages folder,
 * and folders named in user settings. lf_collectPackageFolders looks up the detectors for the
 * option currently chosen in AI_PACKAGE_SELECTOR, runs them in order, then always runs the
 * user-aitraffic detector. Each detector appends at most one folder. lf_checkLfolders appends each
 * non-empty livery-folder setting and throws if its path does not exist.
 */
#include "liveries/package_detection.hpp"

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "config/settings.hpp"
#include "core/path_texts.hpp"
#include "core/log.hpp"
#include "core/user_error.hpp"

namespace tamrix {

namespace fs = std::filesystem;

namespace {

using Detector = void (*)(const fs::path&, FolderList&);

// Of several packages of the kind the first by name is taken: the order in which the file system
// lists them differs from one file system to the next.
void lf_detect(const fs::path& packagesFolder, FolderList& folders, std::initializer_list<std::string_view> names,
               std::string_view kind) {
    // Keeps the best match so far. Names not below it are skipped, so the match with the smallest
    // filename in byte order wins. If "b-x" and "a-x" both contain the sought text, "a-x" is
    // taken. An unreadable packages folder makes directory_iterator throw to the caller.
    std::optional<fs::path> found;
    for (const auto& entry : fs::directory_iterator(packagesFolder)) {
        const std::string name = entry.path().filename().string();
        // Entries whose name contains "_CVT_" are never picked.
        if (name.find("_CVT_") != std::string::npos) continue;
        if (found && found->filename().string() <= name) continue;
        for (const auto sought : names) {
            if (name.find(sought) == std::string::npos) continue;
            found = entry.path();
            break;
        }
    }
    if (!found) return;
    gf_logAndFlush(fmt::format("Automatic {} scan found folder: '{}'", kind, found->string()));
    folders.push_back(*found);
}

// One list of detectors per selector option, in the order the option names the package kinds.
std::vector<std::vector<Detector>> lf_buildDetectorTable() {
    // Each option text is split on ", ", so an option naming two kinds gives two detectors in that
    // order. A kind matching none of the four known names adds nothing.
    std::vector<std::vector<Detector>> table;
    for (const auto& option : AI_PACKAGE_SELECTOR.options) {
        std::vector<Detector> detectors;
        std::string_view rest = option;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(", ");
            const std::string_view kind = rest.substr(0, comma);
            // When no separator remains, the piece just taken is the last one.
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
            if (kind == "AIG") detectors.push_back(lf_detectAigPackage);
            else if (kind == "FSLTL") detectors.push_back(lf_detectFsltlPackage);
            else if (kind == "JF") detectors.push_back(lf_detectJfPackage);
            else if (kind == "MTL") detectors.push_back(lf_detectIvaoMtlPackage);
        }
        table.push_back(std::move(detectors));
    }
    return table;
}

} // namespace

void lf_detectAigPackage(const fs::path& packagesFolder, FolderList& folders) {
    lf_detect(packagesFolder, folders, {"aig-aitraffic-oci"}, "AIG");
}
void lf_detectFsltlPackage(const fs::path& packagesFolder, FolderList& folders) {
    lf_detect(packagesFolder, folders, {"fsltl-traffic-base"}, "FSLTL");
}
void lf_detectIvaoMtlPackage(const fs::path& packagesFolder, FolderList& folders) {
    lf_detect(packagesFolder, folders, {"IVAO_MTL"}, "IVAO_MTL");
}
void lf_detectJfPackage(const fs::path& packagesFolder, FolderList& folders) {
    lf_detect(packagesFolder, folders, {"justflight-aircraft-traffic-fleet", "justflight-fstraffic-module"}, "JF");
}
void lf_detectUserAiTrafficPackage(const fs::path& packagesFolder, FolderList& folders) {
    lf_detect(packagesFolder, folders, {"user-aitraffic"}, "user-aitraffic");
}

void lf_collectPackageFolders(const fs::path& packagesFolder, FolderList& folders) {
    // Built on the first call only; the option texts are read once.
    static const std::vector<std::vector<Detector>> kDetectors = lf_buildDetectorTable();
    const auto index = AI_PACKAGE_SELECTOR.indexOfValue();
    // A selector value that is unset or has no row in the table stops the collection with a
    // runtime_error.
    if (!index || *index >= kDetectors.size())
        throw std::runtime_error(fmt::format("{} not set", AI_PACKAGE_SELECTOR.name));
    for (const Detector detect : kDetectors[*index]) detect(packagesFolder, folders);
    // Runs after the selected detectors, whatever option is chosen.
    lf_detectUserAiTrafficPackage(packagesFolder, folders);
}

void lf_checkLfolders(FolderList& folders) {
    for (const StringParameter* parameter : gLiveryFolderParameters) {
        const std::string value = parameter->current.get();
        if (value.empty()) continue;
        // Settings files may come from Windows: their path texts are mapped to native paths.
        const fs::path path = gf_pathFromWindowsText(value);
        std::error_code ec;
        // The error_code form keeps fs::exists from throwing; an error is treated like a missing
        // path.
        if (!fs::exists(path, ec) || ec) {
            gf_logHighlighted(fmt::format("{}: '{}' does not exist", parameter->name, value));
            throw UserErrorException(
                243, fmt::format("the path pointed to by parameter '{}' does not exist, see Log.txt!", parameter->name));
        }
        folders.push_back(path);
    }
}

} // namespace tamrix
