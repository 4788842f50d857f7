#include "core/regular_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamrix {
namespace fs = std::filesystem;

std::string gf_notARegularFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder stands in its place";
    if (S_ISFIFO(mode)) return "a named pipe stands in its place";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device stands in its place";
    if (S_ISSOCK(mode)) return "a socket stands in its place";
    return "no regular file stands in its place";
}

namespace {

// Reads the open regular file into `out.bytes` up to its end, at most `limit` bytes; with
// `refuseBeyond` a file that holds more is refused instead of cut. The size the file reports is
// only the first guess: it may grow meanwhile, and the kernel's own files report none.
void lf_readOpenFile(int fd, std::size_t reported, std::size_t limit, bool refuseBeyond, FileBytes& out) {
    const std::size_t wanted = refuseBeyond && limit < SIZE_MAX ? limit + 1 : limit;
    std::string& bytes = out.bytes;
    try {
        // One byte beyond the reported size finds the end in one read; the kernel's files start
        // with a page.
        const std::size_t first = reported == 0 ? 4096 : reported < wanted ? reported + 1 : wanted;
        bytes.resize(std::min(first, wanted));
        std::size_t got = 0;
        for (;;) {
            if (got == bytes.size()) {
                if (bytes.size() >= wanted) break;
                bytes.resize(std::min(bytes.size() * 2, wanted));
            }
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                out.problem = fmt::format("reading failed: {}", std::generic_category().message(errno));
                bytes.clear();
                return;
            }
        }
        bytes.resize(got);
    } catch (const std::bad_alloc&) {
        bytes = std::string();
        out.problem = fmt::format("not enough memory to read its {} bytes", reported);
        return;
    }
    if (refuseBeyond && bytes.size() > limit) {
        bytes = std::string();
        out.problem = fmt::format("more than the {} bytes it may hold", limit);
    }
}

// Opens the file as gf_openRegularFile does; with `refuseBeyond` a size above `limit` is refused.
RegularFile lf_openRegular(const fs::path& path, std::size_t limit, bool refuseBeyond) {
    RegularFile file;
    // Not blocking: a named pipe opens at once and is then refused as no regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        file.openError = errno;
        struct stat st {};
        // A socket does not open at all ("No such device or address"): say what stands there.
        if (file.openError == ENXIO && ::stat(path.c_str(), &st) == 0)
            file.problem = gf_notARegularFile(st.st_mode);
        else
            file.problem = std::generic_category().message(file.openError);
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        file.problem = std::generic_category().message(errno);
    } else if (!S_ISREG(st.st_mode)) {
        // A folder opens on Linux, not on Windows: to the callers it did not open.
        if (S_ISDIR(st.st_mode)) file.openError = EISDIR;
        file.problem = gf_notARegularFile(st.st_mode);
    } else if (const auto size = static_cast<uintmax_t>(std::max<off_t>(st.st_size, 0));
               refuseBeyond && size > limit) {
        file.problem = fmt::format("{} bytes, more than the {} it may hold", size, limit);
    } else {
        file.size = static_cast<std::size_t>(std::min<uintmax_t>(size, SIZE_MAX));
    }
    if (!file.problem.empty()) {
        ::close(fd);
        return file;
    }
    file.fd = fd;
    return file;
}

FileBytes lf_readRegular(const fs::path& path, std::size_t limit, bool refuseBeyond) {
    FileBytes out;
    RegularFile file = lf_openRegular(path, limit, refuseBeyond);
    if (!file.opened()) {
        out.problem = std::move(file.problem);
        out.openError = file.openError;
        return out;
    }
    lf_readOpenFile(file.fd, file.size, limit, refuseBeyond, out);
    return out;
}

} // namespace

std::string gf_notWritableInPlace(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISDIR(st.st_mode)) return gf_notARegularFile(st.st_mode);
    return {};
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)), size(other.size), problem(std::move(other.problem)),
      openError(other.openError) {}

RegularFile::~RegularFile() {
    if (fd >= 0) ::close(fd);
}

RegularFile gf_openRegularFile(const fs::path& path, std::size_t maxBytes) {
    return lf_openRegular(path, maxBytes, true);
}

FileBytes gf_readRegularFile(const fs::path& path, std::size_t maxBytes) {
    return lf_readRegular(path, maxBytes, true);
}

FileBytes gf_readRegularFileStart(const fs::path& path, std::size_t count) {
    return lf_readRegular(path, count, false);
}

} // namespace tamrix
