// Windows path texts and the case-blind lookup.

#include "core/path_texts.hpp"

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
#include "support/temp_folder.hpp"

using namespace tamrix;
using testsupport::CapturedLog;
using testsupport::writeFile;
namespace fs = std::filesystem;

// The drives root holds one folder per drive, named by its lowercase letter, so "C:\Users" becomes
// /tmp/drives/c/Users; the root's closing '/' is not doubled.
TEST(WindowsPathText, DriveLettersMapOntoTheDrivesRootAndBack) {
    setenv("QUORVEL_DRIVES_ROOT", "/tmp/drives/", 1);
    EXPECT_EQ(gf_pathFromWindowsText(R"(C:\Users\Pilot\Community)"),
              fs::path("/tmp/drives/c/Users/Pilot/Community"));
    EXPECT_EQ(gf_pathFromWindowsText("d:/MSFS"), fs::path("/tmp/drives/d/MSFS"));
    EXPECT_EQ(gf_pathFromWindowsText("E:"), fs::path("/tmp/drives/e"));
    // A text without a drive letter keeps its place: a relative one stays relative with its
    // backslashes turned into '/', and a POSIX path passes through as it is.
    EXPECT_EQ(gf_pathFromWindowsText(R"(airports\learned\stock)"), fs::path("airports/learned/stock"));
    EXPECT_EQ(gf_pathFromWindowsText("/home/pilot/Community"), fs::path("/home/pilot/Community"));

    // Going back, a path under a one-letter folder of the drives root gets that letter in upper
    // case with a colon, and the drive's own folder becomes "C:\"; "cd" is no drive letter, so
    // that path only gets backslashes.
    EXPECT_EQ(gf_windowsTextOfPath("/tmp/drives/c/Users/Pilot"), R"(C:\Users\Pilot)");
    EXPECT_EQ(gf_windowsTextOfPath("/tmp/drives/c"), R"(C:\)");
    EXPECT_EQ(gf_windowsTextOfPath("/tmp/drives/cd/x"), R"(\tmp\drives\cd\x)");
    EXPECT_EQ(gf_windowsTextOfPath("airports/learned"), R"(airports\learned)");

    // Each native path, "/" included, comes back unchanged from its Windows text.
    for (const char* native :
         {"/tmp/drives/c/Users/Pilot/Community", "/home/pilot/Community", "a/b.txt", "/"})
        EXPECT_EQ(gf_pathFromWindowsText(gf_windowsTextOfPath(native)), fs::path(native)) << native;

    // Without the variable, drive letters map under /mnt instead.
    unsetenv("QUORVEL_DRIVES_ROOT");
    EXPECT_EQ(gf_pathFromWindowsText(R"(C:\MSFS)"), fs::path("/mnt/c/MSFS"));
}

TEST(CaseBlindLookup, FindsAChildByNameRegardlessOfCase) {
    CapturedLog log;
    // The files are made relative to the working directory; names are compared without case, and
    // the child is returned as spelt on disk, a folder as well as a file.
    writeFile("pkg/Aircraft.CFG", "a");
    writeFile("pkg/Texture.Blue/x", "t");
    EXPECT_EQ(gf_findChildIgnoringCase("pkg", "aircraft.cfg"), fs::path("pkg/Aircraft.CFG"));
    EXPECT_EQ(gf_findChildIgnoringCase("pkg", "TEXTURE.BLUE"), fs::path("pkg/Texture.Blue"));

    // Where two children differ only in case, the exact spelling wins; a query matching neither
    // exactly, like "AIRCRAFT.cfg", gets Aircraft.CFG.
    writeFile("pkg/aircraft.cfg", "b"); // Linux keeps both: the exact name wins
    EXPECT_EQ(gf_findChildIgnoringCase("pkg", "aircraft.cfg"), fs::path("pkg/aircraft.cfg"));
    EXPECT_EQ(gf_findChildIgnoringCase("pkg", "AIRCRAFT.cfg"), fs::path("pkg/Aircraft.CFG"));

    // No match, an empty name and a missing parent folder each give std::nullopt, and none of them
    // logs.
    EXPECT_EQ(gf_findChildIgnoringCase("pkg", "panel.cfg"), std::nullopt);
    EXPECT_EQ(gf_findChildIgnoringCase("pkg", ""), std::nullopt);
    EXPECT_EQ(gf_findChildIgnoringCase("missing", "aircraft.cfg"), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}
