#include "core/temporary_files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <exception>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <unistd.h>

#include "core/log.hpp"
#include "core/number_helpers.hpp"
#include "core/own_folders.hpp"

namespace tamrix {
namespace fs = std::filesystem;
namespace {

// The mark in the name of every temporary file the program makes: "<name>.quorvel-<pid>-<n>.tmp"
// (or ".part" for a download). No file of the user is named so; a name without it is never
// taken for the program's own, however much it looks like a leftover ("notes.2019-3.tmp").
constexpr std::string_view kTemporaryMark = ".quorvel-";

// The process id in a temporary name of this writer ("<name>.quorvel-<pid>-<n>.tmp") or of the
// downloader ("<name>.quorvel-<pid>-<n>.part"), or 0 when the name is none of theirs.
pid_t lf_temporaryFileOwner(std::string_view name) {
    if (name.ends_with(".tmp"))
        name.remove_suffix(4);
    else if (name.ends_with(".part"))
        name.remove_suffix(5);
    else
        return 0;
    const std::size_t mark = name.rfind(kTemporaryMark);
    if (mark == std::string_view::npos || mark == 0) return 0;
    const std::string_view numbers = name.substr(mark + kTemporaryMark.size());
    const std::size_t dash = numbers.find('-');
    const auto allDigits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string_view::npos || dash > 9 || !allDigits(numbers.substr(0, dash)) ||
        !allDigits(numbers.substr(dash + 1)))
        return 0;
    pid_t pid = 0;
    std::from_chars(numbers.data(), numbers.data() + dash, pid);
    return pid;
}

} // namespace

fs::path gf_temporaryFileName(const fs::path& target, std::string_view suffix) {
    static std::atomic<uint64_t> counter{0};
    fs::path temp = target;
    temp += fmt::format("{}{}-{}{}", kTemporaryMark, ::getpid(), counter.fetch_add(1), suffix);
    return temp;
}

// A temporary file of a process that is gone was left by a kill or a power cut in the middle of
// a write or a download; nobody will finish or remove it. The first sweep of a folder in this
// process removes them there, in the program's own folders only; files of processes still
// running stay.
void gf_sweepStaleTemporaryFiles(const fs::path& folder) noexcept {
    try {
        static std::mutex lock;
        static std::set<fs::path> swept;
        fs::path key = gf_normalFolder(folder);
        if (key.empty()) return;
        {
            std::lock_guard guard(lock);
            if (!swept.insert(key).second) return;
        }
        if (!gf_isOwnFolder(key)) return;
        std::size_t removed = 0;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const pid_t owner = lf_temporaryFileOwner(it->path().filename().native());
            if (owner <= 0 || owner == ::getpid()) continue;
            if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
            std::error_code typeError;
            if (!it->is_regular_file(typeError)) continue;
            if (::unlink(it->path().c_str()) == 0) ++removed;
        }
        if (removed != 0)
            gf_log(fmt::format("Removed {} temporary file{} left by an earlier run in {}", removed,
                               gf_plural(removed), folder.string()));
    } catch (const std::exception&) {
        // Only memory for the names can run out: the files stay until a later start.
    }
}

} // namespace tamrix
