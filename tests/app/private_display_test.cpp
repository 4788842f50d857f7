// A test's X server meets no other: it has no socket or lock in the /tmp that suites in other
// namespaces share (their servers would take a lock whose process they cannot see for a dead
// one's, and the display with it), and the window of a run still reaches it.

#include <csignal>

#include "app/app_test_support.hpp"
#include "app/program_folder.hpp"
#include "support/private_display.hpp"

namespace {

using apptest::Child;
using apptest::ProgramFolder;
using apptest::readText;
namespace fs = std::filesystem;
using std::chrono::seconds;

TEST(PrivateDisplay, HasNoSocketOrLockInTheSharedTmpAndAWindowReachesIt) {
    ProgramFolder p;
    p.writeParameters();
    testsupport::PrivateDisplay display{p.root()};
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const std::string number = display.name().substr(1);
    EXPECT_FALSE(fs::exists("/tmp/.X11-unix/X" + number));
    EXPECT_TRUE(::geteuid() != 0 || !fs::exists("/tmp/.X" + number + "-lock")); // only root may leave it out

    std::vector<std::string> env = p.dataFolderEnv();
    env.push_back("DISPLAY=" + display.name());
    // The window's libraries keep their font and connection caches until the process ends.
    const fs::path suppressions = p.root() / "lsan-window-libraries.txt";
    std::ofstream(suppressions) << "leak:libfontconfig\nleak:libX11\nleak:libXft\nleak:libfltk\nleak:libxcb\n"
                                   "leak:libfreetype\n";
    env.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string());
    Child run(QUORVEL_BINARY, {}, p.root(), env);
    // Shown: the program's second client (the first only looked at the screen).
    EXPECT_TRUE(apptest::waitFor([&] { return display.clientsConnected() >= 2; }, seconds(120)))
        << "the window was never shown\n" << readText(p.log());
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(seconds(60)), 0) << readText(run.stderrPath());
}

} // namespace
