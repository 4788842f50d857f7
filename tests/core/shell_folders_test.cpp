// Opening a folder in the desktop shell.

#include "core/shell_folders.hpp"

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

#include "core/captured_log.hpp"
#include "core/unreadable_path.hpp"
#include "platform/win32/shell.hpp"
#include "support/temp_folder.hpp"

using namespace tamrix;
using ::testing::HasSubstr;
using testsupport::CapturedLog;
using testsupport::kUnreadable;
using testsupport::writeFile;
namespace fs = std::filesystem;

// A file at data/x.txt opens its containing folder, passed to the shell as an absolute path with
// the "open" operation and a normal window.
TEST(ShellOpen, OpensTheFolderThatHoldsAnExistingPath) {
    CapturedLog log;
    writeFile("data/x.txt", "x");
    EXPECT_TRUE(gf_shellOpen("data/x.txt"));
    // The path is cwd/data, so the request is for cwd itself.
    EXPECT_TRUE(gf_shellOpen(fs::current_path() / "data")); // a folder opens its parent

    // Each call that reaches the shell is recorded in order, so the two opens give two entries.
    const auto requests = platform::win32::shellRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].operation, "open");
    EXPECT_EQ(requests[0].file, (fs::current_path() / "data").string());
    EXPECT_EQ(requests[0].showCommand, SW_SHOWNORMAL);
    EXPECT_EQ(requests[1].file, fs::current_path().string());
    EXPECT_TRUE(log.lines().empty());
}

TEST(ShellOpen, FalseWithoutCallingTheShellOrWhenItRefuses) {
    CapturedLog log;
    writeFile("./x.txt", "x");
    // A missing path returns false before any shell request is made.
    EXPECT_FALSE(gf_shellOpen("missing/x.txt"));
    // The file exists, but a bare name has no parent part to open, so no request is made either.
    EXPECT_FALSE(gf_shellOpen("x.txt")); // no parent part
    EXPECT_TRUE(platform::win32::shellRequests().empty());
    EXPECT_TRUE(log.lines().empty());

    // A status that cannot be read is logged instead of thrown at the window's buttons.
    EXPECT_FALSE(gf_shellOpen(kUnreadable / "x.txt"));
    // The 300-character name makes the status check fail; that failure is logged once, naming the
    // function and the exists check.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr("! gf_shellOpen | "));
    EXPECT_THAT(log.lines()[0], HasSubstr("exists"));

    writeFile("data/x.txt", "x");
    // Makes the shell refuse the next request; gf_shellOpen then returns false although the
    // request was still made.
    platform::win32::setShellExecuteResult(SE_ERR_NOASSOC);
    EXPECT_FALSE(gf_shellOpen("data/x.txt"));
    EXPECT_EQ(platform::win32::shellRequests().size(), 1u);
}
