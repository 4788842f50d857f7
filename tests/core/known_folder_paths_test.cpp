// The user's known folders.

#include "core/known_folder_paths.hpp"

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
#include "platform/win32/known_folders.hpp"
#include "support/temp_folder.hpp"

using namespace tamrix;
using ::testing::ElementsAre;
using testsupport::CapturedLog;
using testsupport::writeFile;
namespace fs = std::filesystem;

// Each lookup is steered by its environment variable: with one set to a path, that path comes back
// unchanged, whether asked through the AppData helpers or by the folder's id.
TEST(KnownFolderLookup, AppDataPathsAndTheirFailureLines) {
    CapturedLog log;
    setenv("QUORVEL_ROAMING_APPDATA", "/users/pilot/roaming", 1);
    setenv("QUORVEL_LOCAL_APPDATA", "/users/pilot/local", 1);
    setenv("QUORVEL_PROGRAM_FILES", "/programs", 1);
    EXPECT_EQ(gf_appDataPath(), fs::path("/users/pilot/roaming"));
    EXPECT_EQ(gf_localAppDataPath(), fs::path("/users/pilot/local"));
    EXPECT_EQ(gf_knownFolderPath(FOLDERID_ProgramFiles), fs::path("/programs"));
    // With every lookup answered, nothing at all is written to the captured log.
    EXPECT_TRUE(log.lines().empty());

    // Setting a variable to the empty text makes its lookup find nothing.
    setenv("QUORVEL_ROAMING_APPDATA", "", 1);
    setenv("QUORVEL_LOCAL_APPDATA", "", 1);
    EXPECT_EQ(gf_knownFolderPath(FOLDERID_RoamingAppData), std::nullopt);
    EXPECT_TRUE(log.lines().empty()); // the plain lookup never logs
    // The two helpers turn a failed lookup into an empty path, and each adds its own line to the
    // log, in the order they are called, which ElementsAre checks.
    EXPECT_EQ(gf_appDataPath(), fs::path());
    EXPECT_EQ(gf_localAppDataPath(), fs::path());
    EXPECT_THAT(log.lines(), ElementsAre("==> Could not find the AppData path",
                                         "==> Could not find the Local AppData path"));
}
