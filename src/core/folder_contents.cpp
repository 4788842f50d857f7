#include "core/folder_contents.hpp"

#include <exception>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/string_helpers.hpp"

namespace tamrix {
namespace fs = std::filesystem;
namespace {

bool lf_hasXmlExtension(const fs::path& path) {
    return gf_upperEquals(".XML", path.extension().string());
}

// Name lengths count as Windows counts them, in UTF-16 units: a UTF-8 lead byte starts one
// unit, a four-byte lead (a character beyond the basic plane) two.
std::size_t lf_utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

// Removes the regular files of the folder that `wanted` accepts; sub-folders and other
// entries stay. Everything that goes wrong is logged under the caller's name.
template <typename Wanted>
void lf_removeFilesIf(const fs::path& folder, std::string_view caller, Wanted wanted) noexcept {
    try {
        std::error_code ec;
        const auto st = fs::status(folder, ec);
        if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::unknown) return;
        if (ec) throw fs::filesystem_error("status", folder, ec);
        if (!fs::is_directory(st)) return;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::error_code typeError;
            if (!entry.is_regular_file(typeError) || !wanted(entry.path())) continue;
            std::error_code removeError;
            fs::remove(entry.path(), removeError);
            if (removeError) {
                gf_logHighlighted(
                    fmt::format("Failed to remove {} ({})", entry.path().string(), removeError.message()));
            }
        }
    } catch (const std::exception& e) {
        gf_logHighlighted(fmt::format("{} exception: {}", caller, e.what()));
    } catch (...) {
        gf_logHighlighted(fmt::format("{} exception: unknown", caller));
    }
}

} // namespace

bool gf_pathExists(const fs::path& path) {
    std::error_code ec;
    const bool found = fs::exists(path, ec);
    if (ec) throw fs::filesystem_error("exists", path, ec);
    return found;
}

void gf_removeFile(const fs::path& path) noexcept {
    try {
        std::error_code ec;
        const bool found = fs::exists(path, ec);
        if (!ec && found) fs::remove(path, ec);
        // A status that cannot be read is reported like a failed removal; callers rely on
        // this never throwing.
        if (ec)
            gf_logHighlighted(
                fmt::format("Warning: could not remove {}, errorcode: {}", path.string(), ec.message()));
    } catch (const std::exception& e) {
        gf_logHighlighted(fmt::format("gf_removeFile exception: {}", e.what()));
    } catch (...) {
        gf_logHighlighted("gf_removeFile exception: unknown");
    }
}

void gf_removeFilesFromDirectory(const fs::path& folder) noexcept {
    lf_removeFilesIf(folder, "gf_removeFilesFromDirectory", [](const fs::path&) { return true; });
}

void gf_removeFilesFromDirectoryBut(const fs::path& folder, const fs::path& kept) noexcept {
    lf_removeFilesIf(folder, "gf_removeFilesFromDirectoryBut",
                     [&kept](const fs::path& file) { return file.filename() != kept; });
}

void gf_removeXMLFilesFromDirectory(const fs::path& folder) noexcept {
    lf_removeFilesIf(folder, "gf_removeXMLFilesFromDirectory", lf_hasXmlExtension);
}

void gf_removeXMLFilesFromDirectory() noexcept {
    try {
        gf_removeXMLFilesFromDirectory(gf_paths().tbloFolder);
    } catch (...) {
        // gf_paths can only fail for want of memory; nothing is removed then.
    }
}

std::vector<FixedCode<4>> gf_airportCodesInFolder(const fs::path& folder) {
    std::vector<FixedCode<4>> codes;
    if (!gf_pathExists(folder)) return codes;
    codes.reserve(512);
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || !lf_hasXmlExtension(entry.path())) continue;
        const std::string stem = entry.path().stem().string();
        if (lf_utf16Length(stem) != 4) continue;
        try {
            codes.emplace_back(std::string_view(stem));
        } catch (const std::invalid_argument& e) {
            // One stray file must not end the listing of all the others.
            gf_log(fmt::format("! gf_airportCodesInFolder | {}: {}", entry.path().string(), e.what()));
        }
    }
    return codes;
}

} // namespace tamrix
