#pragma once
// Reading files without ever waiting on them and within a bound: only a regular file is read, a
// pipe, a device or a socket in its place is refused, and so is a file larger than the reader
// may hold.

#include <cstddef>
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace tamrix {

// A file read whole by gf_readRegularFile, or why it was not read.
struct FileBytes {
    std::string bytes;
    // Empty when the file was read; otherwise why not, in words that follow the file's name in a
    // line: the system's message when it did not open, "a named pipe stands in its place",
    // "2097152 bytes, more than the 1048576 it may hold", ...
    std::string problem;
    // The system's error number when the file did not open (ENOENT: nothing is there; EISDIR: a
    // folder, which does not open as a file on Windows), else 0.
    int openError = 0;
    bool read() const { return problem.empty(); }
};

// Reads a file whole without ever waiting on it: the file is opened without blocking (a named
// pipe opened for reading would wait for a writer for good) and read only when it is a regular
// file, a link to one included; a pipe, a device or a socket in its place is refused. So is a
// file of more than maxBytes, also one that grows beyond them while it is read or that reports
// no size (as the kernel's own files do), and a read that runs out of memory. Callable from any
// thread.
FileBytes gf_readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);
// A regular file open for reading, for a reader that streams it, or why it was not opened.
struct RegularFile {
    int fd = -1;          // open while the object lives
    std::size_t size = 0; // the size it reported when it was opened
    std::string problem;  // as FileBytes::problem
    int openError = 0;    // as FileBytes::openError
    bool opened() const { return fd >= 0; }
    RegularFile() = default;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&&) = delete;
    ~RegularFile();
};
// Opens a file as gf_readRegularFile opens it, refusing what it refuses before any byte is read
// (a pipe, a device, a socket, a folder, a size above maxBytes), without reading it: a reader
// that streams the file keeps to maxBytes itself while it reads.
RegularFile gf_openRegularFile(const std::filesystem::path& path, std::size_t maxBytes);
// The first `count` bytes of a regular file at most, opened as gf_readRegularFile opens it; the
// rest is not read and no size is refused.
FileBytes gf_readRegularFileStart(const std::filesystem::path& path, std::size_t count);

// What stands at `path` that a file opened there for writing would wait on or could not be: a
// named pipe (opening it for writing waits for a reader for good), a socket or a folder, as the
// end of a line naming the path ("a named pipe stands in its place"). Empty when nothing, a
// regular file or a device (a link to one included) stands there.
std::string gf_notWritableInPlace(const std::filesystem::path& path);

// What stands at a path instead of a regular file, by its mode, as the end of a line naming the
// path ("a named pipe stands in its place").
std::string gf_notARegularFile(mode_t mode);

} // namespace tamrix
