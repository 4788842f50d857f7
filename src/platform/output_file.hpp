#pragma once
// An output file stream whose descriptor is closed on exec: a program this process starts (the
// desktop's folder opener) never holds one of its files. std::ofstream opens its files so that
// every program started meanwhile inherits them.

#include <filesystem>
#include <ios>
#include <memory>
#include <ostream>

#include <ext/stdio_filebuf.h>

namespace platform {

class OutputFile : public std::ostream {
public:
    OutputFile() : std::ostream(nullptr), m_buffer(std::make_unique<__gnu_cxx::stdio_filebuf<char>>()) {
        rdbuf(m_buffer.get());
    }
    // Opened at once; a failure leaves the stream failed, as std::ofstream does.
    OutputFile(const std::filesystem::path& path, std::ios::openmode mode) : OutputFile() { open(path, mode); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override { close(); }

    // Opens the file for writing, created when it is not there: emptied with std::ios::trunc,
    // written at its end with std::ios::app. False, with the stream failed, when it cannot be.
    bool open(const std::filesystem::path& path, std::ios::openmode mode);
    bool is_open() const { return m_buffer->is_open(); }
    // Writes what is buffered and closes the file; the stream fails when that fails, as
    // std::ofstream's does, and writes to it fail until it is opened again.
    void close();

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_buffer;
};

} // namespace platform
