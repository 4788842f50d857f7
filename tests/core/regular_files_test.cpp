// Bounded reads of regular files, and what would hold a writer.

#include "core/regular_files.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/named_pipe.hpp"
#include "support/temp_folder.hpp"

using namespace tamrix;
using ::testing::HasSubstr;
using testsupport::writeFile;
namespace fs = std::filesystem;

// A whole-file read never waits and is bounded: only a regular file (a link to one included) is
// read, up to the bound its reader names; what stands in its place instead, or a size beyond the
// bound, is said in words that follow the file's name.
TEST(WholeFileRead, OnlyARegularFileWithinItsBoundIsRead) {
    testsupport::TempFolder dir;
    writeFile(dir / "list.txt", std::string(100, 'x'));
    fs::create_symlink(dir / "list.txt", dir / "link.txt");
    for (const char* name : {"list.txt", "link.txt"}) {
        const FileBytes read = gf_readRegularFile(dir / name, 100);
        EXPECT_TRUE(read.read()) << name << ": " << read.problem;
        EXPECT_EQ(read.bytes, std::string(100, 'x'));
    }
    FileBytes read = gf_readRegularFile(dir / "list.txt", 99);
    EXPECT_EQ(read.problem, "100 bytes, more than the 99 it may hold");
    EXPECT_TRUE(read.bytes.empty());
    EXPECT_EQ(gf_readRegularFileStart(dir / "list.txt", 7).bytes, "xxxxxxx");
    // The kernel's files report no size and are bounded as they are read.
    EXPECT_EQ(gf_readRegularFile("/proc/self/status", 10).problem, "more than the 10 bytes it may hold");
    EXPECT_THAT(gf_readRegularFile("/proc/self/status", 1 << 20).bytes, HasSubstr("Name:"));

    // A reader that streams the file is refused the same before any byte is read.
    const RegularFile open = gf_openRegularFile(dir / "link.txt", 100);
    EXPECT_TRUE(open.opened()) << open.problem;
    EXPECT_EQ(open.size, 100U);
    EXPECT_EQ(gf_openRegularFile(dir / "list.txt", 99).problem, "100 bytes, more than the 99 it may hold");

    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0); // opened at once, never waited on
    fs::create_symlink("/dev/zero", dir / "zero");
    const testsupport::UnixSocket socket(dir / "socket");
    ASSERT_TRUE(socket.bound());
    const std::pair<const char*, const char*> refused[] = {
        {"pipe", "a named pipe stands in its place"},
        {"zero", "a device stands in its place"},
        {".", "a folder stands in its place"},
        {"socket", "a socket stands in its place"},
        {"missing", "No such file or directory"},
    };
    ASSERT_TRUE(testsupport::readWithoutAWriter(dir / "pipe", [&] {
        for (const auto& [name, problem] : refused) {
            read = gf_readRegularFile(dir / name, 1 << 20);
            EXPECT_FALSE(read.read()) << name;
            EXPECT_EQ(read.problem, problem) << name;
            EXPECT_EQ(gf_readRegularFileStart(dir / name, 4).problem, problem) << name;
            const RegularFile file = gf_openRegularFile(dir / name, 1 << 20);
            EXPECT_FALSE(file.opened()) << name;
            EXPECT_EQ(file.problem, problem) << name;
            EXPECT_EQ(file.openError, read.openError) << name;
        }
    }));
    EXPECT_EQ(gf_readRegularFile(dir / "missing", 1).openError, ENOENT);
    EXPECT_EQ(gf_readRegularFile(dir.path(), 1).openError, EISDIR) << "a folder does not open on Windows";
    EXPECT_EQ(gf_readRegularFile(dir / "pipe", 1).openError, 0);
}

// What a file opened there for writing would wait on (a pipe, also through a link) or could not
// be (a socket, a folder) is named; a file, nothing, or a device (which takes writes in place)
// is not.
TEST(WriteInPlace, WhatWouldHoldOrRefuseAWriterIsNamed) {
    testsupport::TempFolder dir;
    writeFile(dir / "file.txt", "x");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "pipe", dir / "pipe-link");
    fs::create_symlink("/dev/null", dir / "null");
    const testsupport::UnixSocket socket(dir / "socket");
    ASSERT_TRUE(socket.bound());
    const std::pair<const char*, const char*> named[] = {
        {"file.txt", ""},
        {"missing", ""},
        {"null", ""},
        {"pipe", "a named pipe stands in its place"},
        {"pipe-link", "a named pipe stands in its place"},
        {"socket", "a socket stands in its place"},
        {".", "a folder stands in its place"},
    };
    for (const auto& [name, problem] : named)
        EXPECT_EQ(gf_notWritableInPlace(dir / name), problem) << name;
}
