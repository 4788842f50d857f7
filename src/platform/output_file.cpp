/*
 * Opens a file through a raw descriptor created with close-on-exec, then wraps that descriptor in
 * a stdio_filebuf that the stream writes through. close() flushes and closes that buffer.
 */
#include "platform/output_file.hpp"

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool OutputFile::open(const std::filesystem::path& path, std::ios::openmode mode) {
    close();
    // std::ios::app adds O_APPEND. Any mode without it truncates, so such a mode always empties an
    // existing file.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | ((mode & std::ios::app) ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        setstate(std::ios::failbit);
        return false;
    }
    auto buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | mode);
    if (!buffer->is_open()) {
        ::close(fd);
        setstate(std::ios::failbit);
        return false;
    }
    rdbuf(buffer.get()); // and the state starts afresh
    m_buffer = std::move(buffer);
    return true;
}

void OutputFile::close() {
    if (m_buffer->is_open() && m_buffer->close() == nullptr) setstate(std::ios::failbit);
}

} // namespace platform
