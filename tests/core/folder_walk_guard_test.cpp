// The guard of a walk down a folder tree.

#include "core/folder_walk_guard.hpp"
#include "core/system_folders.hpp"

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

#include "support/ordinary_user.hpp"
#include "support/temp_folder.hpp"

using namespace tamrix;
using testsupport::writeFile;
namespace fs = std::filesystem;

// A walk that follows links enters each folder once and none of the system's: /proc, /sys, /dev
// and what lies below them, reached through a link or as the walk's root; a folder merely named
// alike is walked.
TEST(FolderWalkGuard, EntersEachFolderOnceAndNoneOfTheSystems) {
    for (const char* system : {"/proc", "/proc/1/root", "/sys", "/dev", "/dev/"})
        EXPECT_TRUE(gf_isSystemFolder(system)) << system;
    for (const char* other : {"/", "/procs", "/device", "/system", "/home/proc", "proc", "dev/x"})
        EXPECT_FALSE(gf_isSystemFolder(other)) << other;

    using Outcome = FolderWalkGuard::Outcome;
    testsupport::TempFolder dir;
    fs::create_directories(dir / "proc" / "dev");
    fs::create_directory_symlink("/proc/self", dir / "self");
    fs::create_directory_symlink("/sys", dir / "system");
    fs::create_directory_symlink(".", dir / "here");
    std::vector<int> open;
    const auto entered = [&](const FolderWalkGuard::Entering& entering) {
        EXPECT_EQ(entering.outcome, Outcome::Entered);
        if (entering.outcome == Outcome::Entered) open.push_back(entering.folder.fd);
        return entering.folder;
    };
    FolderWalkGuard guard;
    const FolderWalkGuard::Folder top = entered(guard.enterRoot(dir.path()));
    const FolderWalkGuard::Folder proc = entered(guard.enter(top, "proc", dir / "proc", false));
    entered(guard.enter(proc, "dev", dir / "proc" / "dev", false));
    EXPECT_EQ(guard.enter(top, "here", dir / "here", true).outcome, Outcome::WalkedAlready);
    const auto self = guard.enter(top, "self", dir / "self", true);
    EXPECT_EQ(self.outcome, Outcome::SystemFolder);
    EXPECT_TRUE(self.real.string().starts_with("/proc/")) << self.real;
    const auto system = guard.enter(top, "system", dir / "system", true);
    EXPECT_EQ(system.outcome, Outcome::SystemFolder);
    EXPECT_EQ(system.real, fs::path("/sys"));
    EXPECT_EQ(FolderWalkGuard().enterRoot(dir / "self").outcome, Outcome::SystemFolder);
    EXPECT_EQ(FolderWalkGuard().enterRoot("/dev").outcome, Outcome::SystemFolder);
    for (const int fd : open)
        ::close(fd);

    // What an entry is, also where the listing does not say.
    writeFile(dir / "file", "x");
    fs::create_symlink(dir / "file", dir / "to-file");
    fs::create_symlink(dir / "gone", dir / "broken");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    using Kind = FolderEntry::Kind;
    const std::tuple<const char*, Kind, bool> kinds[] = {{"proc", Kind::Folder, false}, {"here", Kind::Folder, true},
                                                         {"file", Kind::File, false},   {"to-file", Kind::File, true},
                                                         {"broken", Kind::Other, true}, {"pipe", Kind::Other, false}};
    for (const auto& [name, kind, link] : kinds) {
        const FolderEntry entry = gf_folderEntry(fd, name, DT_UNKNOWN);
        EXPECT_EQ(entry.kind, kind) << name;
        EXPECT_EQ(entry.link, link) << name;
    }
    EXPECT_EQ(gf_folderEntry(fd, "here", DT_LNK).kind, Kind::Folder);
    ::close(fd);
}

// A link to "/" or to a folder above the walked one holds the walked folder itself: it is refused
// like a loop, whether it names the folder plainly, relatively or through another link, and
// whether the folders above are those the root is named by or those it really lies in. A link to
// a folder beside the walked one, or to the walked folder itself, is not such a folder. A root
// that is "/" or leads there is refused; one that leads to an ordinary folder is walked.
TEST(FolderWalkGuard, RefusesTheFoldersThatHoldTheWalk) {
    using Outcome = FolderWalkGuard::Outcome;
    testsupport::TempFolder dir;
    const fs::path sims = fs::canonical(dir.path()) / "sims";
    const fs::path community = sims / "packages" / "Community";
    fs::create_directories(community / "pkg");
    fs::create_directories(sims / "packages" / "Official" / "stock");
    fs::create_directories(sims / "elsewhere" / "linked-pkg");
    const std::pair<const char*, fs::path> links[] = {
        {"slash", "/"},
        {"parent", ".."},
        {"packages", sims / "packages"},
        {"sims", "../../"},
        {"sims-through-a-link", community / "parent" / ".."},
        {"itself", "."},
        {"sibling", sims / "packages" / "Official"},
        {"beside", sims / "elsewhere" / "linked-pkg"},
    };
    for (const auto& [name, target] : links)
        fs::create_directory_symlink(target, community / name);
    const std::pair<const char*, std::string> expected[] = {
        {"slash", "/"},
        {"parent", (sims / "packages").string()},
        {"packages", (sims / "packages").string()},
        {"sims", sims.string()},
        {"sims-through-a-link", sims.string()},
        {"itself", "walked already"},
        {"sibling", "entered"},
        {"beside", "entered"},
    };
    const auto walk = [&](FolderWalkGuard& guard, const FolderWalkGuard::Folder& root, const fs::path& rootPath) {
        for (const auto& [name, outcome] : expected) {
            const FolderWalkGuard::Entering entering = guard.enter(root, name, rootPath / name, true);
            std::string got;
            switch (entering.outcome) {
            case Outcome::Entered:
                ::close(entering.folder.fd);
                got = "entered";
                break;
            case Outcome::WalkedAlready: got = "walked already"; break;
            case Outcome::HoldsTheWalk: got = entering.real.string(); break;
            default: got = "other"; break;
            }
            EXPECT_EQ(got, outcome) << name;
        }
    };
    {
        FolderWalkGuard guard;
        const FolderWalkGuard::Entering root = guard.enterRoot(community);
        ASSERT_EQ(root.outcome, Outcome::Entered);
        walk(guard, root.folder, community);
        // A plain folder below the walk is entered.
        const FolderWalkGuard::Entering pkg = guard.enter(root.folder, "pkg", community / "pkg", false);
        EXPECT_EQ(pkg.outcome, Outcome::Entered);
        ::close(pkg.folder.fd);
        ::close(root.folder.fd);
    }
    {
        // The root named through a link: the folders above its name and above where it lies.
        fs::create_directories(dir / "mine");
        fs::create_directory_symlink(community, dir / "mine" / "Community");
        fs::create_directory_symlink(dir / "mine", community / "mine");
        FolderWalkGuard guard;
        const FolderWalkGuard::Entering root = guard.enterRoot(dir / "mine" / "Community");
        ASSERT_EQ(root.outcome, Outcome::Entered);
        walk(guard, root.folder, dir / "mine" / "Community");
        const FolderWalkGuard::Entering mine = guard.enter(root.folder, "mine", community / "mine", true);
        EXPECT_EQ(mine.outcome, Outcome::HoldsTheWalk);
        EXPECT_EQ(mine.real, dir / "mine");
        ::close(root.folder.fd);
    }
    // Roots: "/" and a link to it are refused; a link to an ordinary folder, to its own folder's
    // parent, or named with a closing '/' is walked.
    fs::create_directory_symlink("/", dir / "to-slash");
    fs::create_directory_symlink(sims / "elsewhere" / "linked-pkg", dir / "to-pkg");
    fs::create_directory_symlink("..", sims / "elsewhere" / "linked-pkg" / "up");
    for (const fs::path& refused : {fs::path("/"), dir / "to-slash", dir / "to-slash/", fs::path("/.")}) {
        const FolderWalkGuard::Entering root = FolderWalkGuard().enterRoot(refused);
        EXPECT_EQ(root.outcome, Outcome::HoldsTheWalk) << refused;
        EXPECT_EQ(root.real, fs::path("/")) << refused;
    }
    for (const fs::path& walked : {dir / "to-pkg", dir / "to-pkg/", sims / "elsewhere" / "linked-pkg" / "up",
                                   community / "pkg" / ""}) {
        const FolderWalkGuard::Entering root = FolderWalkGuard().enterRoot(walked);
        EXPECT_EQ(root.outcome, Outcome::Entered) << walked;
        if (root.outcome == Outcome::Entered) ::close(root.folder.fd);
    }
    FolderWalkGuard guard;
    EXPECT_EQ(gf_holdsTheWalkReason(guard.enterRoot(dir / "to-slash"), true),
              "it leads to /, the file system's root: the whole machine is no folder of packages");
    FolderWalkGuard::Entering slash{Outcome::HoldsTheWalk, {}, 0, "/"};
    EXPECT_EQ(gf_holdsTheWalkReason(slash, false), "it leads to /, which holds the folder scanned");
}

// A folder that holds the walk is refused also where no link leads to it: a bind mount of "/" or
// of a folder above the walk inside it is a plain sub-folder. The mounts are made in a mount
// namespace of a child process of their own, which nothing else sees and which ends with it.
TEST(FolderWalkGuard, RefusesAMountOfAFolderThatHoldsTheWalk) {
    testsupport::TempFolder dir;
    const fs::path sims = fs::canonical(dir.path()) / "sims";
    const fs::path community = sims / "packages" / "Community";
    fs::create_directories(sims / "elsewhere");
    const std::pair<const char*, fs::path> mounts[] = {
        {"slash", "/"}, {"sims", sims}, {"packages", sims / "packages"}, {"beside", sims / "elsewhere"}};
    for (const auto& [name, from] : mounts)
        fs::create_directories(community / name);
    const fs::path results = dir.path() / "results.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Own mounts, none shared back, in a user namespace where the user may not mount.
        if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(2);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(3);
        for (const auto& [name, from] : mounts)
            if (::mount(from.c_str(), (community / name).c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(4);
        std::string lines;
        FolderWalkGuard guard;
        const FolderWalkGuard::Entering root = guard.enterRoot(community);
        for (const auto& [name, from] : mounts) {
            const auto entering = guard.enter(root.folder, name, community / name, false);
            lines += fmt::format("{} {}\n", name,
                                 entering.outcome == FolderWalkGuard::Outcome::HoldsTheWalk ? entering.real.string()
                                 : entering.outcome == FolderWalkGuard::Outcome::Entered    ? "entered"
                                                                                             : "other");
        }
        writeFile(results, lines);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no mounts of a namespace of its own: " << status;
    EXPECT_EQ(testsupport::readFile(results),
              fmt::format("slash /\nsims {}\npackages {}\nbeside entered\n", sims.string(), (sims / "packages").string()));
}
