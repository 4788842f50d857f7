// What a folder holds: removing its files and the airport codes of its files.

#include "core/folder_contents.hpp"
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

#include "core/captured_log.hpp"
#include "core/unreadable_path.hpp"
#include "support/ordinary_user.hpp"
#include "support/temp_folder.hpp"

using namespace tamrix;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::CapturedLog;
using testsupport::kUnreadable;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// Collects the text of each code and sorts it, so the assertions do not depend on the order in
// which the folder listing returns its entries.
std::vector<std::string> codeTexts(const std::vector<FixedCode<4>>& codes) {
    std::vector<std::string> out;
    for (const auto& c : codes)
        out.push_back(c.text());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(RemoveFile, RemovesQuietlyAndLogsFailuresWithoutThrowing) {
    CapturedLog log;
    writeFile("./a.txt", "a");
    gf_removeFile("a.txt");
    EXPECT_FALSE(fs::exists("a.txt"));
    // Removing a file that is already gone must stay silent; the empty-log check below covers both
    // calls.
    gf_removeFile("a.txt"); // missing: no error
    EXPECT_TRUE(log.lines().empty());

    writeFile("full/inside.txt", "x"); // a folder that is not empty cannot be removed
    // Failures are reported through the log, not by exception, and the folder keeps its file.
    EXPECT_NO_THROW(gf_removeFile("full"));
    EXPECT_TRUE(fs::exists("full/inside.txt"));
    EXPECT_NO_THROW(gf_removeFile(kUnreadable));
    const auto lines = log.lines();
    // Exactly two warnings are expected: one for the non-empty folder, carrying an error code, and
    // one for the unreadable path.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("==> Warning: could not remove full, errorcode: "));
    EXPECT_THAT(lines[1], HasSubstr("==> Warning: could not remove xxx"));
}

TEST(RemoveFiles, RemovesOnlyTheRegularFilesOfTheFolder) {
    CapturedLog log;
    writeFile("f/a.txt", "a");
    writeFile("f/b.xml", "b");
    writeFile("f/sub/c.txt", "c");
    writeFile("./plain.txt", "p");
    // Only regular files directly inside the folder are removed; the subfolder and its contents
    // are not entered.
    gf_removeFilesFromDirectory("f");
    EXPECT_FALSE(fs::exists("f/a.txt"));
    EXPECT_FALSE(fs::exists("f/b.xml"));
    EXPECT_TRUE(fs::exists("f/sub/c.txt"));

    // A missing path and a path that is a plain file are both expected to be ignored without any
    // log line.
    gf_removeFilesFromDirectory("missing");
    gf_removeFilesFromDirectory("plain.txt"); // not a folder: left alone
    EXPECT_TRUE(fs::exists("plain.txt"));
    EXPECT_TRUE(log.lines().empty());

    // An unreadable path makes the listing fail, which is caught and logged once under the
    // function's name.
    gf_removeFilesFromDirectory(kUnreadable);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr("==> gf_removeFilesFromDirectory exception: "));
}

TEST(RemoveFiles, AFileThatCannotBeRemovedIsLoggedAndTheOthersAreTried) {
    SKIP_WITHOUT_ORDINARY_USER();
    CapturedLog log;
    writeFile("locked/a.txt", "a");
    writeFile("locked/b.txt", "b");
    // Root may remove files from a read-only folder: the removal runs as an ordinary user.
    testsupport::giveToOrdinaryUser("locked");
    // With only read and execute left on the folder, its entries can still be listed but each
    // removal fails with a permission error.
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
    {
        testsupport::AsOrdinaryUser user;
        gf_removeFilesFromDirectory("locked");
    }
    // Full permissions are restored so the temporary folder can be cleaned up after the test.
    fs::permissions("locked", fs::perms::owner_all);
    auto lines = log.lines();
    // Sorting removes the dependence on listing order; two lines show that the first failure did
    // not stop the second file from being tried.
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("==> Failed to remove locked/a.txt ("));
    EXPECT_THAT(lines[1], HasSubstr("==> Failed to remove locked/b.txt ("));
}

TEST(RemoveFiles, XmlFilesOfTbloInAnyLetterCase) {
    CapturedLog log;
    writeFile("tblo/EHAM.xml", "1");
    writeFile("tblo/EHAM.XML", "2");
    writeFile("tblo/eddf.Xml", "3");
    writeFile("tblo/EHAM.txt", "4");
    writeFile("tblo/tblo.zip", "5");
    writeFile("tblo/dir.xml/keep.xml", "6");
    // Called without an argument, the function works on the tblo folder; the extension match
    // ignores letter case, and a folder whose name ends in xml is kept along with its contents.
    gf_removeXMLFilesFromDirectory();
    EXPECT_FALSE(fs::exists("tblo/EHAM.xml"));
    EXPECT_FALSE(fs::exists("tblo/EHAM.XML"));
    EXPECT_FALSE(fs::exists("tblo/eddf.Xml"));
    EXPECT_TRUE(fs::exists("tblo/EHAM.txt"));
    EXPECT_TRUE(fs::exists("tblo/tblo.zip"));
    EXPECT_TRUE(fs::exists("tblo/dir.xml/keep.xml"));

    writeFile("other/LFPG.xml", "7");
    gf_removeXMLFilesFromDirectory("other");
    EXPECT_FALSE(fs::exists("other/LFPG.xml"));
    gf_removeXMLFilesFromDirectory(kUnreadable);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr("==> gf_removeXMLFilesFromDirectory exception: "));
}

TEST(AirportCodesInFolder, TakesFourCharacterXmlStemsAndSkipsBadOnes) {
    CapturedLog log;
    // Each name probes one rule: stem length, extension, allowed characters, and characters
    // counted against bytes.
    for (const char* name : {"EHAM.xml", "eddf.XML", "LONGNAME.xml", "EGLL.txt", "EH-M.xml", "LFP.xml",
                             "\xC3\x84"
                             "BCD.xml" /* 4 characters, one not a code letter */,
                             "\xC3\x84"
                             "BC.xml" /* 3 characters in 4 bytes */})
        writeFile(fs::path("apt") / name, "<x/>");
    // A folder with a valid-looking name must be skipped, because only files count.
    fs::create_directories("apt/KJFK.xml"); // a folder, not a file

    // Only two names qualify, and the lowercase stem comes back in upper case.
    EXPECT_THAT(codeTexts(gf_airportCodesInFolder("apt")), ElementsAre("EDDF", "EHAM"));
    auto lines = log.lines();
    std::sort(lines.begin(), lines.end());
    // Only stems of four characters that fail code validation are logged; wrong lengths, other
    // extensions and the stem of three characters in four bytes are skipped silently.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0],
                HasSubstr("! gf_airportCodesInFolder | apt/EH-M.xml: 'EH-M' FixedCode: invalid string"));
    EXPECT_THAT(lines[1], HasSubstr("! gf_airportCodesInFolder | apt/\xC3\x84"
                                    "BCD.xml: "));
}

TEST(AirportCodesInFolder, MissingFolderIsEmptyAndUnreadableStatusThrows) {
    CapturedLog log;
    // A missing folder gives an empty list without logging, while a status error on an unreadable
    // path propagates as filesystem_error instead of being logged.
    EXPECT_TRUE(gf_airportCodesInFolder("missing").empty());
    EXPECT_THROW(gf_airportCodesInFolder(kUnreadable), fs::filesystem_error);
    EXPECT_TRUE(log.lines().empty());
}
