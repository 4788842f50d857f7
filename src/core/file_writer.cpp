#include "core/file_writer.hpp"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <exception>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/log.hpp"
#include "core/regular_files.hpp"
#include "core/temporary_files.hpp"

namespace tamrix {
namespace fs = std::filesystem;
namespace {

std::string lf_errnoText(std::string_view step, int error) {
    return fmt::format("{} failed: {}", step, std::generic_category().message(error));
}

// Flushes a folder's entries to disk. File systems that cannot flush a folder say so with
// EINVAL; there is nothing more to do on them.
bool lf_syncFolder(const fs::path& folder, std::string& failure) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failure = lf_errnoText(fmt::format("opening folder {}", folder.string()), errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    if (!ok) failure = lf_errnoText(fmt::format("flushing folder {}", folder.string()), errno);
    ::close(fd);
    return ok;
}

} // namespace

std::string gf_writeToFile(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return lf_errnoText("writing", n < 0 ? errno : ENOSPC);
    }
    return {};
}

namespace {

// Copies the regular file `from` (a link to one followed) into the open file, inside the kernel
// where it can; the cause when it could not.
std::string lf_copyInto(int out, const fs::path& from) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0) return lf_errnoText(fmt::format("opening {}", from.string()), errno);
    std::string failure;
    struct stat st {};
    if (::fstat(in, &st) != 0)
        failure = lf_errnoText(fmt::format("reading {}", from.string()), errno);
    else if (!S_ISREG(st.st_mode))
        failure = fmt::format("{}: {}", from.string(), gf_notARegularFile(st.st_mode));
    bool fallback = false;
    while (failure.empty() && !fallback) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n == 0) break;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            fallback = true; // not offered between these files: read and write instead
        else
            failure = lf_errnoText("copying", errno);
    }
    if (fallback) {
        if (::lseek(in, 0, SEEK_SET) != 0 || ::lseek(out, 0, SEEK_SET) != 0 || ::ftruncate(out, 0) != 0)
            failure = lf_errnoText("copying", errno);
        std::vector<char> buffer(std::size_t{1} << 16);
        while (failure.empty()) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n == 0) break;
            if (n < 0) {
                if (errno != EINTR) failure = lf_errnoText(fmt::format("reading {}", from.string()), errno);
                continue;
            }
            failure = gf_writeToFile(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        }
    }
    ::close(in);
    return failure;
}

// Whether no one may write the file: the user made it read-only, and it is not replaced behind
// the user's back.
bool lf_isReadOnly(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// What the new file takes over from the regular file it replaces: its permissions, its owner and
// group, and its extended attributes (among them its access control list).
struct KeptFromReplaced {
    fs::path file;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// What to keep of the file at `target`; nothing for a new file, which gets the usual
// permissions. False, with the cause, when the file is read-only.
bool lf_whatToKeep(const fs::path& target, std::optional<KeptFromReplaced>& keep, std::string& failure) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    if (lf_isReadOnly(st)) {
        failure = "the file is read-only and stays as it is";
        return false;
    }
    keep = KeptFromReplaced{target, st.st_mode & 0777, st.st_uid, st.st_gid};
    return true;
}

// Copies the extended attributes of `from` onto the open file. Those this process may not set
// (another user's "trusted." ones) or the file system does not hold are left out: the file is
// written all the same.
void lf_copyAttributes(const fs::path& from, int fd) {
    std::vector<char> names(1024);
    ssize_t length = 0;
    while ((length = ::listxattr(from.c_str(), names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    std::vector<char> value(256);
    for (ssize_t at = 0; at < length;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        ssize_t size = 0;
        while ((size = ::getxattr(from.c_str(), name, value.data(), value.size())) < 0 && errno == ERANGE)
            value.resize(value.size() * 4);
        if (size >= 0) ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(size), 0);
    }
}

// Gives the open new file what it keeps of the file it replaces: the permissions (false, with the
// cause, when they cannot be set), the owner and group as far as this process may give them (root
// can; an ordinary user can give a group of its own), then the extended attributes, which a
// change of owner may clear.
bool lf_keep(int fd, const fs::path& named, const std::optional<KeptFromReplaced>& keep, std::string& failure) {
    if (!keep) return true;
    if (::fchmod(fd, keep->mode) != 0) {
        failure = lf_errnoText(fmt::format("setting the permissions of {}", named.string()), errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_uid != keep->owner || st.st_gid != keep->group) &&
        ::fchown(fd, keep->owner, keep->group) != 0 && st.st_gid != keep->group)
        ::fchown(fd, static_cast<uid_t>(-1), keep->group);
    // A change of owner clears the set-id bits; the permissions are set again behind it.
    ::fchmod(fd, keep->mode);
    lf_copyAttributes(keep->file, fd);
    return true;
}

// Creates the new file with what it keeps of the file it replaces (else the usual permissions),
// fills it and flushes it; false with the cause in `failure`.
bool lf_fillAndSync(const fs::path& temp, const FileFill& fill, std::string& failure, bool sync,
                    const std::optional<KeptFromReplaced>& keep) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        failure = lf_errnoText(fmt::format("creating {}", temp.string()), errno);
        return false;
    }
    if (!lf_keep(fd, temp, keep, failure)) {
        ::close(fd);
        return false;
    }
    try {
        failure = fill(fd, temp);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    bool ok = failure.empty();
    if (ok && sync && ::fsync(fd) != 0) {
        failure = lf_errnoText("flushing", errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        failure = lf_errnoText("closing", errno);
        ok = false;
    }
    return ok;
}

// Set while a DeferredFileSync lives on this thread: the folders whose files await their flush.
thread_local std::vector<fs::path>* tDeferredFolders = nullptr;
// Only a regular file (or none) is replaced: renaming over a device or a pipe would take it away.
bool lf_isReplaceable(const fs::path& path, std::string& failure) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
        failure = "not a regular file";
        return false;
    }
    return true;
}

// Renames the new file over the target. Most targets do not exist yet (a folder just emptied,
// a first save): a rename that refuses to replace anything needs no look at the target first;
// only where something stands there is it checked before it is replaced, unless nothing may be.
bool lf_renameOver(const fs::path& temp, const fs::path& path, bool replace, std::string& failure) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    const int error = errno;
    if ((error != EEXIST && error != EINVAL && error != ENOSYS) || (!replace && error == EEXIST)) {
        failure = lf_errnoText(fmt::format("renaming {}", temp.string()), error);
        return false;
    }
    if (!replace) {
        // No rename that refuses to replace here: the target is looked at first.
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec))) {
            failure = lf_errnoText(fmt::format("renaming {}", temp.string()), EEXIST);
            return false;
        }
    } else if (!lf_isReplaceable(path, failure)) {
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        failure = lf_errnoText(fmt::format("renaming {}", temp.string()), errno);
        return false;
    }
    return true;
}

// A path as a line shows it to the user: where it really lies, the links and ".." of the folders
// on its way resolved, as far as they exist.
std::string lf_shownPath(const fs::path& path) {
    std::error_code ec;
    const fs::path shown = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return (ec ? path : shown).string();
}

// Links followed in a row before the writer gives up, as the system does.
constexpr int kMaxLinksInARow = 40;

// The file a write to `path` replaces: where a symbolic link stands at the path, the file at the
// end of its links (a relative link read from the link's own folder), which need not exist yet
// as long as its folder does. Renaming a new file over the link itself would cut it: a file the
// user keeps elsewhere and links into place would never be written again. False, with the cause,
// when the links go round in a loop or lead into a folder that is not there.
bool lf_resolveLinks(const fs::path& path, FileReplaceResult& result) {
    fs::path target = path;
    std::set<fs::path> seen;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        // Whatever else stops the look (a missing file, a part of the way that is no folder)
        // stops the write at its first step, with the system's words for it.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (!seen.insert(target.lexically_normal()).second || hops == kMaxLinksInARow) {
            result.linkedTo.clear();
            result.failure = hops == kMaxLinksInARow
                                 ? fmt::format("its symbolic links go on for more than {}", kMaxLinksInARow)
                                 : std::string("its symbolic links go round in a loop");
            return false;
        }
        std::error_code ec;
        const fs::path leads = fs::read_symlink(target, ec);
        if (ec) {
            result.failure = fmt::format("its link {} cannot be read: {}", target.string(), ec.message());
            return false;
        }
        target = leads.is_absolute() ? leads : target.parent_path() / leads;
        result.linkedTo = target;
    }
    if (result.linkedTo.empty()) return true;
    // A link to a file not made yet: it is made where the link points, but no folder is made.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT &&
        (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        result.failure = fmt::format("the folder {} it leads into is not there", lf_shownPath(folder));
        return false;
    }
    return true;
}

bool lf_replaceFile(const fs::path& path, const FileFill& fill, const FileReplaceOptions& options,
                    FileReplaceResult& result) {
    if (!lf_resolveLinks(path, result)) return false;
    const fs::path& target = result.linkedTo.empty() ? path : result.linkedTo;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::optional<KeptFromReplaced> keep;
    if (options.replaceExisting && !lf_whatToKeep(target, keep, result.failure)) return false;
    gf_sweepStaleTemporaryFiles(folder);
    const fs::path temp = gf_temporaryFileName(target, options.temporarySuffix);
    // Under a deferred sync, whole or not at all still holds (the rename); the flush to disk
    // comes at the end of the scope.
    const bool deferred = tDeferredFolders != nullptr || !options.flushToDisk;
    std::string& failure = result.failure;
    if (!lf_fillAndSync(temp, fill, failure, !deferred, keep) || (!deferred && !lf_syncFolder(folder, failure)) ||
        !lf_renameOver(temp, target, options.replaceExisting, failure)) {
        ::unlink(temp.c_str());
        if (failure.empty()) failure = "unknown failure";
        return false;
    }
    if (deferred) {
        if (tDeferredFolders != nullptr &&
            std::find(tDeferredFolders->begin(), tDeferredFolders->end(), folder) == tDeferredFolders->end())
            tDeferredFolders->push_back(folder);
        return true;
    }
    return lf_syncFolder(folder, failure);
}

} // namespace

bool gf_isReadOnlyFile(const fs::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && lf_isReadOnly(st);
}

DeferredFileSync::DeferredFileSync() {
    if (tDeferredFolders == nullptr) {
        tDeferredFolders = &m_folders;
        m_active = true;
    }
}

DeferredFileSync::~DeferredFileSync() {
    if (!m_active) return;
    flush();
    tDeferredFolders = nullptr;
}

bool DeferredFileSync::flush() noexcept {
    bool ok = true;
    for (const fs::path& folder : m_folders) {
        // One flush of the file system that holds the folder covers all its files and entries.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) {
            ok = false;
            gf_logHighlighted(fmt::format("Could not flush the files of {}: {}", folder.string(),
                                          std::generic_category().message(errno)));
        }
        if (fd >= 0) ::close(fd);
    }
    m_folders.clear();
    return ok;
}

std::string FileReplaceResult::nameOf(const fs::path& path) const {
    if (linkedTo.empty()) return path.string();
    return fmt::format("{} (a link to {})", path.string(), lf_shownPath(linkedTo));
}

FileReplaceResult gf_replaceFile(const fs::path& path, const FileFill& fill,
                                 const FileReplaceOptions& options) noexcept {
    FileReplaceResult result;
    try {
        if (!lf_replaceFile(path, fill, options, result) && result.failure.empty()) result.failure = "unknown failure";
    } catch (const std::exception& e) { // only memory for the texts can run out here
        result.failure = e.what();
    } catch (...) {
        result.failure = "unknown exception";
    }
    return result;
}

FileReplaceResult gf_copyFile(const fs::path& from, const fs::path& to, const FileReplaceOptions& options) noexcept {
    return gf_replaceFile(to, [&from](int fd, const fs::path&) { return lf_copyInto(fd, from); }, options);
}

namespace {

// Whether two paths name one folder.
bool lf_sameFolder(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool lf_moveFileInto(const fs::path& from, const fs::path& to, FileReplaceResult& result) {
    if (!lf_resolveLinks(to, result)) return false;
    const fs::path& target = result.linkedTo.empty() ? to : result.linkedTo;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::path fromFolder = from.has_parent_path() ? from.parent_path() : fs::path(".");
    if (!lf_sameFolder(fromFolder, folder)) {
        // Elsewhere (a link into another folder): copied there as a new file, then removed here.
        result = gf_copyFile(from, to);
        if (result.written()) ::unlink(from.c_str());
        return result.written();
    }
    std::string& failure = result.failure;
    std::optional<KeptFromReplaced> keep;
    if (!lf_whatToKeep(target, keep, failure)) return false;
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        failure = lf_errnoText(fmt::format("opening {}", from.string()), errno);
        return false;
    }
    bool ready = lf_keep(fd, from, keep, failure);
    if (ready && tDeferredFolders == nullptr && ::fsync(fd) != 0) {
        failure = lf_errnoText(fmt::format("flushing {}", from.string()), errno);
        ready = false;
    }
    ::close(fd);
    if (!ready || !lf_renameOver(from, target, true, failure)) return false;
    return lf_syncFolder(folder, failure);
}

} // namespace

FileReplaceResult gf_moveFileInto(const fs::path& from, const fs::path& to) noexcept {
    FileReplaceResult result;
    try {
        if (!lf_moveFileInto(from, to, result) && result.failure.empty()) result.failure = "unknown failure";
    } catch (const std::exception& e) {
        result.failure = e.what();
    } catch (...) {
        result.failure = "unknown exception";
    }
    return result;
}

namespace {

bool lf_writeFileReplacing(const fs::path& path, std::string_view bytes, bool flushToDisk) noexcept {
    const FileReplaceResult result = gf_replaceFile(
        path, [bytes](int fd, const fs::path&) { return gf_writeToFile(fd, bytes); }, {.flushToDisk = flushToDisk});
    if (result.written()) return true;
    try {
        gf_logHighlighted(fmt::format("Could not write {}: {}", result.nameOf(path), result.failure));
    } catch (...) {
        // No memory for the line: the result still tells it.
    }
    return false;
}

} // namespace

bool gf_writeFileAtomically(const fs::path& path, std::string_view bytes) noexcept {
    return lf_writeFileReplacing(path, bytes, true);
}

bool gf_writeFileWhole(const fs::path& path, std::string_view bytes) noexcept {
    return lf_writeFileReplacing(path, bytes, false);
}

} // namespace tamrix
