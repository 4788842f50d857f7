// The sweep of the temporary files that processes now gone left behind.

#include "core/file_writer.hpp"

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
#include "core/paths.hpp"
#include "support/temp_folder.hpp"

using namespace tamrix;
using ::testing::ElementsAre;
using testsupport::CapturedLog;
using testsupport::writeFile;
namespace fs = std::filesystem;

// A kill in the middle of a write leaves the temporary file behind; the next process that writes
// into that folder removes it. What belongs to others stays: files of processes still running,
// names without the writer's mark (those of the writer of earlier builds, "<name>.<pid>-<n>.tmp",
// among them: no user's file can be told from them), folders the program does not write into.
TEST(AtomicWrite, TemporaryFilesOfProcessesThatAreGoneAreRemovedByTheFirstWriteThere) {
    CapturedLog log;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const pid_t running = ::fork();
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(running, 0);
    const std::string stale1 = fmt::format("data/airport.xml.quorvel-{}-0.tmp", gone);
    const std::string stale2 = fmt::format("data/LiveriesScanned.xml.quorvel-{}-41.tmp", gone);
    const std::string inFlight = fmt::format("data/other.xml.quorvel-{}-3.tmp", running);
    const std::string elsewhere = fmt::format("untouched/airport.xml.quorvel-{}-0.tmp", gone);
    // Those of the downloader.
    const std::string staleDownload = fmt::format("data/dbase.enc.download.quorvel-{}-3.part", gone);
    const std::string downloading = fmt::format("data/airport.xml.quorvel-{}-2.part", running);
    const std::vector<std::string> others{fmt::format("data/airport.xml.{}-0.tmp", gone),
                                          fmt::format("data/video.mkv.{}-1.part", gone),
                                          fmt::format("data/notes.quorvel-{}-x.tmp", gone),
                                          fmt::format("data/.quorvel-{}-1.tmp", gone),
                                          "data/notes.tmp",
                                          "data/a.b-1.tmp",
                                          "data/x.part"};
    fs::create_directories("data");
    fs::create_directories("untouched");
    for (const auto& name : {stale1, stale2, inFlight, elsewhere, staleDownload, downloading})
        writeFile(name, std::string(1000, 'x'));
    for (const auto& name : others)
        writeFile(name, std::string(1000, 'x'));

    ASSERT_TRUE(gf_writeFileAtomically("data/airport.xml", "new"));
    ASSERT_TRUE(gf_writeFileAtomically("data/second.xml", "new")); // the folder is swept once

    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    EXPECT_FALSE(fs::exists(stale1));
    EXPECT_FALSE(fs::exists(stale2));
    EXPECT_FALSE(fs::exists(staleDownload));
    EXPECT_TRUE(fs::exists(inFlight));
    EXPECT_TRUE(fs::exists(downloading));
    EXPECT_TRUE(fs::exists(elsewhere));
    for (const auto& name : others)
        EXPECT_TRUE(fs::exists(name)) << name;
    EXPECT_EQ(testsupport::readFile("data/airport.xml"), "new");
    EXPECT_THAT(log.lines(), ElementsAre("Removed 3 temporary files left by an earlier run in data"));
}

namespace {

// The id of a process that has ended.
pid_t goneProcess() {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    return gone;
}

} // namespace

// The settings file and a learned airport file are links into folders of the user's documents,
// and so are folders of the program (its data folder among them); they hold the user's own files with names such as a killed
// write would leave. A save through any of these links removes none of them: a folder a link
// leads into is the user's, not the program's, and is never swept (not even of what the
// program's own writer left there).
TEST(AtomicWrite, ASaveThroughALinkRemovesNothingWhereTheLinkLeads) {
    CapturedLog log;
    const pid_t gone = goneProcess();
    ASSERT_GT(gone, 0);
    const testsupport::TempFolder documents;
    const testsupport::TempFolder airports;
    const testsupport::TempFolder scans;
    const testsupport::TempFolder synced;
    fs::create_directories(synced / "orig_dest");
    const std::vector<std::string> usersFiles{fmt::format("budget.{}-05.tmp", gone), fmt::format("notes.{}-3.tmp", gone),
                                              fmt::format("video.mkv.{}-1.part", gone),
                                              fmt::format("EKBI.xml.quorvel-{}-0.tmp", gone)};
    const std::vector<fs::path> linkedFolders{documents.path(), airports.path(), scans.path(), synced / "orig_dest"};
    for (const fs::path& folder : linkedFolders)
        for (const std::string& name : usersFiles)
            writeFile(folder / name, "the user's own");
    // The program's data folder is a link into a synced folder, and the settings file there a
    // link into the documents.
    const fs::path settings = gf_paths().parametersPath;
    fs::remove_all(settings.parent_path());
    fs::create_directory_symlink(synced.path(), settings.parent_path());
    fs::create_symlink(documents / "parameters.xml", settings);
    fs::create_directories("airports/learned/stock");
    fs::create_symlink(airports / "EKBI.xml", "airports/learned/stock/EKBI.xml");

    // A folder of the program that is itself a link into the user's documents.
    fs::create_directory_symlink(scans.path(), "airports/my_thirdparty");

    ASSERT_TRUE(gf_writeFileAtomically(settings, "<root/>"));
    ASSERT_TRUE(gf_writeFileAtomically("airports/learned/stock/EKBI.xml", "<learned/>"));
    ASSERT_TRUE(gf_writeFileAtomically("airports/my_thirdparty/EKAH.xml", "<generated/>"));
    ASSERT_TRUE(gf_writeFileAtomically(settings.parent_path() / "orig_dest/BAW1.pln", "<plan/>"));

    for (const fs::path& folder : linkedFolders)
        for (const std::string& name : usersFiles)
            EXPECT_EQ(testsupport::readFile(folder / name), "the user's own") << folder / name;
    EXPECT_EQ(testsupport::readFile(documents / "parameters.xml"), "<root/>");
    EXPECT_EQ(testsupport::readFile(airports / "EKBI.xml"), "<learned/>");
    EXPECT_TRUE(log.lines().empty());
}
