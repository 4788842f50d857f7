// The window's toolkit takes its built-in options and writes no preference file: not the user's
// (below HOME), nor the machine's (/etc, which root may write). Shown in a fresh process, since
// the toolkit reads its options once per process.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include "platform/fltk/fltk_face.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// The modification time of a file, or 0 when there is none.
long long modified(const fs::path& file) {
    struct stat s {};
    return ::stat(file.c_str(), &s) == 0 ? static_cast<long long>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec
                                         : 0;
}

TEST(ToolkitOptions, TheWindowTakesTheToolkitsDefaultsAndWritesNoPreferenceFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child is a fresh process
    const auto askedInAFreshProcess = [] {
        int code = 0;
        {
            const testsupport::TempFolder home;
            ::setenv("HOME", home.path().c_str(), 1);
            const fs::path machine = "/etc/fltk/fltk.org/fltk.prefs";
            const long long machineBefore = modified(machine);
            platform::fltk::installWhenDisplayed();
            const bool defaults = !Fl::option(Fl::OPTION_ARROW_FOCUS) && Fl::option(Fl::OPTION_VISIBLE_FOCUS) &&
                                  Fl::option(Fl::OPTION_DND_TEXT) && Fl::option(Fl::OPTION_SHOW_TOOLTIPS);
            code = (defaults ? 0 : 1) + (fs::exists(home.path() / ".fltk") ? 2 : 0) +
                   (modified(machine) != machineBefore ? 4 : 0);
        }
        std::_Exit(code);
    };
    // 1: not the defaults; 2: the user's file written; 4: the machine's.
    EXPECT_EXIT(askedInAFreshProcess(), ::testing::ExitedWithCode(0), "");
}

} // namespace
