// The writer of the program's files.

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
#include "core/file_sync_recorder.hpp"
#include "support/named_pipe.hpp"
#include "support/ordinary_user.hpp"
#include "support/temp_folder.hpp"

using namespace tamrix;
using ::testing::ElementsAre;
using testsupport::CapturedLog;
using testsupport::writeFile;
namespace fs = std::filesystem;

// The new file reaches the disk before it takes the old one's name, and the rename itself is
// flushed: a power cut leaves the old file or the whole new one. The old file stays until the
// new one is in place.
TEST(AtomicWrite, FlushesTheNewFileAndItsFolderAroundTheRename) {
    CapturedLog log;
    const fs::path folder = fs::canonical(fs::current_path());
    writeFile("settings.xml", "old");
    synctest::clearEvents();
    ASSERT_TRUE(gf_writeFileAtomically("settings.xml", "new contents"));
    const auto events = synctest::events();
    ASSERT_EQ(events.size(), 4U);
    const std::string temp = events[0].path;
    EXPECT_EQ(events[0].kind, "fsync");
    EXPECT_EQ(fs::path(temp).parent_path(), folder);
    EXPECT_THAT(temp, ::testing::EndsWith(".tmp"));
    EXPECT_EQ(events[1].kind, "fsync");
    EXPECT_EQ(events[1].path, folder.string());
    EXPECT_EQ(events[2].kind, "rename");
    EXPECT_EQ(events[2].path, temp);
    EXPECT_EQ(events[2].to, (folder / "settings.xml").string());
    EXPECT_EQ(events[3].kind, "fsync");
    EXPECT_EQ(events[3].path, folder.string());
    EXPECT_EQ(testsupport::readFile("settings.xml"), "new contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "no .tmp left";
    EXPECT_TRUE(log.lines().empty());

    // An empty file is a file too.
    EXPECT_TRUE(gf_writeFileAtomically(folder / "empty.txt", ""));
    EXPECT_TRUE(fs::exists("empty.txt"));
    EXPECT_EQ(fs::file_size("empty.txt"), 0U);
}

// Many files written by one piece of work: each still replaced whole by a rename, the flushes
// left to the end of the work (one flush of the file system there, which the recorder does not
// see); a nested scope leaves it to the outer one; after the scope each write flushes again.
TEST(AtomicWrite, DeferredFlushStillRenamesEachFileWhole) {
    CapturedLog log;
    writeFile("a.xml", "old");
    synctest::clearEvents();
    {
        const DeferredFileSync outer;
        {
            const DeferredFileSync inner;
            ASSERT_TRUE(gf_writeFileAtomically("a.xml", "new a"));
        }
        ASSERT_TRUE(gf_writeFileAtomically("b.xml", "new b"));
        const auto events = synctest::events();
        ASSERT_EQ(events.size(), 2U);
        EXPECT_EQ(events[0].kind, "rename");
        EXPECT_EQ(events[1].kind, "rename");
        EXPECT_EQ(testsupport::readFile("a.xml"), "new a");
    }
    EXPECT_EQ(synctest::events().size(), 2U);
    ASSERT_TRUE(gf_writeFileAtomically("c.xml", "c"));
    EXPECT_EQ(synctest::events().size(), 6U);
    EXPECT_TRUE(log.lines().empty());
}

namespace {

// No temporary file of the writer is left below the folder.
void expectNoTemporaryFileBelow(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

} // namespace

// A user keeps a file in a synced folder and links it into place: the link stays, and the file
// it leads to is replaced whole, its new version made in its own folder and flushed there. A
// chain of links and a relative link (taken from the link's own folder) lead to the same end; a
// link that leads to no file yet gets one made where it points. A folder reached through a link
// is written into as any folder.
TEST(AtomicWrite, ALinkedFileIsReplacedWhereItsLinkLeadsAndTheLinkStays) {
    CapturedLog log;
    const fs::path here = fs::canonical(fs::current_path());
    const fs::path synced = here / "synced";
    fs::create_directories(synced / "deeper");
    fs::create_directory_symlink("synced", "linkedFolder");
    ASSERT_TRUE(gf_writeFileAtomically("linkedFolder/plain.xml", "through the folder"));
    EXPECT_EQ(testsupport::readFile(synced / "plain.xml"), "through the folder");
    EXPECT_TRUE(fs::is_symlink("linkedFolder"));

    writeFile(synced / "parameters.xml", "old");
    fs::create_symlink("synced/parameters.xml", "parameters.xml");
    synctest::clearEvents();
    ASSERT_TRUE(gf_writeFileAtomically("parameters.xml", "new"));
    EXPECT_TRUE(fs::is_symlink("parameters.xml"));
    EXPECT_EQ(testsupport::readFile(synced / "parameters.xml"), "new");
    const auto events = synctest::events();
    ASSERT_EQ(events.size(), 4U);
    EXPECT_EQ(fs::path(events[0].path).parent_path(), synced) << "made beside the file it replaces";
    EXPECT_EQ(events[1].path, synced.string());
    EXPECT_EQ(events[2].to, (synced / "parameters.xml").string());
    EXPECT_EQ(events[3].path, synced.string());

    // The learned file EKBI.xml -> synced/chain.xml (absolute) -> deeper/EKBI.xml (relative).
    writeFile(synced / "deeper/EKBI.xml", std::string(990, 'o'));
    fs::create_symlink("deeper/EKBI.xml", synced / "chain.xml");
    fs::create_symlink(synced / "chain.xml", "EKBI.xml");
    ASSERT_TRUE(gf_writeFileAtomically("EKBI.xml", std::string(1226, 'n')));
    EXPECT_TRUE(fs::is_symlink("EKBI.xml"));
    EXPECT_TRUE(fs::is_symlink(synced / "chain.xml"));
    EXPECT_EQ(testsupport::readFile(synced / "deeper/EKBI.xml"), std::string(1226, 'n'));

    fs::create_symlink("synced/deeper/new.txt", "dangling.txt");
    ASSERT_TRUE(gf_writeFileAtomically("dangling.txt", "made where it points"));
    EXPECT_TRUE(fs::is_symlink("dangling.txt"));
    EXPECT_EQ(testsupport::readFile(synced / "deeper/new.txt"), "made where it points");
    expectNoTemporaryFileBelow(here);
    EXPECT_TRUE(log.lines().empty());
}

// Where the link leads to nothing that can be written - a folder that is not there, links that
// go round in a loop, a folder - the write fails with a line naming the link and where it leads,
// and the links stay as they were.
TEST(AtomicWrite, ALinkThatLeadsNowhereWritableIsToldAndStays) {
    CapturedLog log;
    fs::create_directory("synced");
    fs::create_symlink("gone/parameters.xml", "parameters.xml");
    fs::create_symlink("b.xml", "a.xml");
    fs::create_symlink("a.xml", "b.xml");
    fs::create_symlink("synced", "folder.xml");
    for (const char* name : {"parameters.xml", "a.xml", "folder.xml"})
        EXPECT_FALSE(gf_writeFileAtomically(name, "bytes")) << name;
    // Where the link leads is shown as the folders really lie.
    const fs::path here = fs::canonical(fs::current_path());
    EXPECT_THAT(log.lines(),
                ElementsAre(fmt::format("==> Could not write parameters.xml (a link to {}): the folder {} it leads "
                                        "into is not there",
                                        (here / "gone/parameters.xml").string(), (here / "gone").string()),
                            "==> Could not write a.xml: its symbolic links go round in a loop",
                            fmt::format("==> Could not write folder.xml (a link to {}): not a regular file",
                                        (here / "synced").string())));
    for (const char* name : {"parameters.xml", "a.xml", "b.xml", "folder.xml"})
        EXPECT_TRUE(fs::is_symlink(name)) << name;
    EXPECT_FALSE(fs::exists("gone"));
    expectNoTemporaryFileBelow(".");
}

// A synced folder the user may only read: the write fails there, and the link and its file stay.
TEST(AtomicWrite, ALinkIntoAFolderTheUserMayOnlyReadIsToldAndStays) {
    SKIP_WITHOUT_ORDINARY_USER();
    CapturedLog log;
    const fs::path here = fs::canonical(fs::current_path());
    writeFile("synced/EKBI.xml", "learned");
    fs::create_symlink("synced/EKBI.xml", "EKBI.xml");
    fs::permissions("synced", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
    bool written = true;
    {
        const testsupport::AsOrdinaryUser user;
        written = gf_writeFileAtomically("EKBI.xml", "new");
    }
    EXPECT_FALSE(written);
    EXPECT_THAT(log.lines().back(),
                ::testing::StartsWith(fmt::format("==> Could not write EKBI.xml (a link to {}): creating synced/EKBI.xml.",
                                                  (here / "synced/EKBI.xml").string())));
    EXPECT_THAT(log.lines().back(), ::testing::EndsWith(".tmp failed: Permission denied"));
    EXPECT_TRUE(fs::is_symlink("EKBI.xml"));
    EXPECT_EQ(testsupport::readFile("synced/EKBI.xml"), "learned");
    fs::permissions("synced", fs::perms::owner_all);
    expectNoTemporaryFileBelow(".");
}

// A file the program replaces keeps the permissions the user gave it (a settings file only its
// owner may read, a learned file behind a link), by every way a file is put in place: written,
// copied over, moved in; a new file gets the usual ones. A file the user made read-only (no one
// may write it) is not replaced: the write fails with a line saying so, and the file stays.
TEST(AtomicWrite, AReplacedFileKeepsItsPermissionsAndAReadOnlyOneStays) {
    CapturedLog log;
    const mode_t umaskBefore = ::umask(022);
    const auto modeOf = [](const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
    };
    const auto make = [](const fs::path& path, mode_t mode) {
        writeFile(path, "old");
        ::chmod(path.c_str(), mode);
    };
    make("parameters.xml", 0600);
    make("synced/EKBI.xml", 0640);
    fs::create_symlink("synced/EKBI.xml", "EKBI.xml");
    make("plain.xml", 0644);
    make("copied.xml", 0600);
    make("moved.enc", 0604);
    writeFile("from.xml", "copy");
    writeFile("staged.enc", "moved");
    EXPECT_TRUE(gf_writeFileAtomically("parameters.xml", "new"));
    EXPECT_TRUE(gf_writeFileAtomically("EKBI.xml", "new"));
    EXPECT_TRUE(gf_writeFileAtomically("plain.xml", "new"));
    EXPECT_TRUE(gf_writeFileAtomically("fresh.xml", "new"));
    EXPECT_TRUE(gf_copyFile("from.xml", "copied.xml").written());
    EXPECT_TRUE(gf_moveFileInto("staged.enc", "moved.enc").written());
    EXPECT_EQ(modeOf("parameters.xml"), 0600U);
    EXPECT_EQ(modeOf("synced/EKBI.xml"), 0640U);
    EXPECT_TRUE(fs::is_symlink("EKBI.xml"));
    EXPECT_EQ(modeOf("plain.xml"), 0644U);
    EXPECT_EQ(modeOf("fresh.xml"), 0644U);
    EXPECT_EQ(modeOf("copied.xml"), 0600U);
    EXPECT_EQ(modeOf("moved.enc"), 0604U);
    EXPECT_EQ(testsupport::readFile("moved.enc"), "moved");
    EXPECT_TRUE(log.lines().empty());

    make("locked.xml", 0444);
    make("synced/locked.xml", 0400);
    fs::create_symlink("synced/locked.xml", "linked-locked.xml");
    writeFile("staged.enc", "moved");
    EXPECT_FALSE(gf_writeFileAtomically("locked.xml", "new"));
    EXPECT_FALSE(gf_writeFileAtomically("linked-locked.xml", "new"));
    EXPECT_FALSE(gf_copyFile("from.xml", "locked.xml").written());
    const FileReplaceResult moved = gf_moveFileInto("staged.enc", "locked.xml");
    EXPECT_EQ(moved.failure, "the file is read-only and stays as it is");
    for (const char* name : {"locked.xml", "synced/locked.xml"})
        EXPECT_EQ(testsupport::readFile(name), "old") << name;
    EXPECT_EQ(modeOf("locked.xml"), 0444U);
    EXPECT_THAT(log.lines(),
                ElementsAre("==> Could not write locked.xml: the file is read-only and stays as it is",
                            fmt::format("==> Could not write linked-locked.xml (a link to {}): the file is read-only "
                                        "and stays as it is",
                                        (fs::canonical(".") / "synced/locked.xml").string())));
    expectNoTemporaryFileBelow(".");
    ::umask(umaskBefore);
}

// A replaced file keeps its owner and group (root may give them; the suite runs as root) and its
// extended attributes, its access control list among them, whichever way it is written.
TEST(AtomicWrite, AReplacedFileKeepsItsOwnerGroupAndExtendedAttributes) {
    const testsupport::TempFolder here(true);
    const uid_t owner = testsupport::runsAsRoot() ? 12345 : ::getuid();
    const gid_t group = testsupport::runsAsRoot() ? 23456 : ::getgid();
    // An access control list as the system stores it: user and group of the file, one named user,
    // the mask and the others.
    std::string acl;
    const auto put = [&acl](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : {std::tuple{0x01U, 6U, ~0U}, {0x02U, 6U, 4242U}, {0x04U, 4U, ~0U},
                                               {0x10U, 6U, ~0U}, {0x20U, 0U, ~0U}}) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    const auto attribute = [](const fs::path& path, const char* name) {
        std::string value(256, '\0');
        const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
        value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return value;
    };
    writeFile("from.xml", "copy");
    const std::pair<const char*, std::function<bool(const fs::path&)>> ways[] = {
        {"written.xml", [](const fs::path& p) { return gf_writeFileAtomically(p, "new"); }},
        {"linked/at.xml", [](const fs::path&) { return gf_writeFileAtomically("link.xml", "new"); }},
        {"copied.xml", [](const fs::path& p) { return gf_copyFile("from.xml", p).written(); }},
        {"moved.enc", [](const fs::path& p) {
             writeFile("staged.enc", "new");
             return gf_moveFileInto("staged.enc", p).written();
         }}};
    fs::create_symlink("linked/at.xml", "link.xml");
    for (const auto& [name, write] : ways) {
        SCOPED_TRACE(name);
        writeFile(name, "old");
        ASSERT_EQ(::chown(name, owner, group), 0);
        ASSERT_EQ(::setxattr(name, "user.note", name, std::strlen(name), 0), 0);
        ASSERT_EQ(::setxattr(name, "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
        ASSERT_TRUE(write(name));
        struct stat st {};
        ASSERT_EQ(::stat(name, &st), 0);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
        EXPECT_EQ(st.st_mode & 0777, 0660U); // the group's bits are the list's mask
        EXPECT_EQ(attribute(name, "user.note"), name);
        EXPECT_EQ(attribute(name, "system.posix_acl_access"), acl);
    }
    // An ordinary user keeps what it may (the attributes), not another's owner and group, and the
    // file is written all the same.
    if (!testsupport::runsAsRoot()) return;
    writeFile("shared.xml", "old");
    ASSERT_EQ(::chown("shared.xml", owner, group), 0);
    ASSERT_EQ(::chmod("shared.xml", 0666), 0);
    ASSERT_EQ(::setxattr("shared.xml", "user.note", "shared", 6, 0), 0);
    fs::permissions(".", fs::perms::all);
    {
        const testsupport::AsOrdinaryUser user;
        EXPECT_TRUE(gf_writeFileAtomically("shared.xml", "new"));
    }
    struct stat st {};
    ASSERT_EQ(::stat("shared.xml", &st), 0);
    EXPECT_EQ(st.st_uid, testsupport::kOrdinaryUser);
    EXPECT_EQ(st.st_mode & 0777, 0666U);
    EXPECT_EQ(attribute("shared.xml", "user.note"), "shared");
    EXPECT_EQ(testsupport::readFile("shared.xml"), "new");
}

// A copy is written as every file is (through a link at either end, replaced whole); one told
// not to replace leaves a file already there; what is no regular file is not copied.
TEST(AtomicWrite, ACopyIsWrittenAsEveryFileIs) {
    CapturedLog log;
    writeFile("synced/from.xml", "content");
    fs::create_symlink("synced/from.xml", "from.xml");
    writeFile("synced/to.xml", "old");
    fs::create_symlink("synced/to.xml", "to.xml");
    fs::create_hard_link("synced/to.xml", "held-by-a-reader.xml");
    EXPECT_TRUE(gf_copyFile("from.xml", "to.xml").written());
    EXPECT_TRUE(fs::is_symlink("to.xml"));
    EXPECT_EQ(testsupport::readFile("synced/to.xml"), "content");
    EXPECT_EQ(testsupport::readFile("held-by-a-reader.xml"), "old");

    writeFile("kept.xml", "kept");
    const FileReplaceResult kept = gf_copyFile("from.xml", "kept.xml", {.replaceExisting = false});
    EXPECT_THAT(kept.failure, ::testing::EndsWith("failed: File exists"));
    EXPECT_EQ(testsupport::readFile("kept.xml"), "kept");
    EXPECT_TRUE(gf_copyFile("from.xml", "new.xml", {.replaceExisting = false}).written());
    EXPECT_EQ(testsupport::readFile("new.xml"), "content");

    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    bool copied = true;
    ASSERT_TRUE(testsupport::readWithoutAWriter("pipe", [&] { copied = gf_copyFile("pipe", "pipe.xml").written(); }));
    EXPECT_FALSE(copied);
    EXPECT_EQ(gf_copyFile("pipe", "pipe.xml").failure, "pipe: a named pipe stands in its place");
    EXPECT_FALSE(fs::exists("pipe.xml"));
    expectNoTemporaryFileBelow(".");
    EXPECT_TRUE(log.lines().empty());
}

TEST(AtomicWrite, AFailureIsLoggedAndLeavesTheOldFileAndNoTemporaryFile) {
    CapturedLog log;
    // The target's name is taken by a folder or a pipe: neither is replaced by a file.
    fs::create_directories("taken/inner");
    EXPECT_FALSE(gf_writeFileAtomically("taken", "bytes"));
    EXPECT_TRUE(fs::is_directory("taken/inner"));
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    EXPECT_FALSE(gf_writeFileAtomically("pipe", "bytes"));
    EXPECT_TRUE(fs::is_fifo("pipe"));
    // No folder to write into.
    EXPECT_FALSE(gf_writeFileAtomically("missing/file.xml", "bytes"));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "==> Could not write taken: not a regular file");
    EXPECT_EQ(lines[1], "==> Could not write pipe: not a regular file");
    EXPECT_THAT(lines[2], ::testing::StartsWith("==> Could not write missing/file.xml: creating missing/file.xml."));
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}
