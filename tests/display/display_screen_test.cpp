// The screen the window is kept on is the display's, with the work area its desktop publishes
// (_NET_WORKAREA), or the whole screen when it publishes none that is usable.
#include <vector>

#include <gtest/gtest.h>

#include "platform/fltk/fltk_face.hpp"
#include "platform/win32/display_face.hpp"
#include "platform/win32/monitors.hpp"

// After the test library: the X headers' macros (None, Bool) would clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace w = platform::win32;

TEST(DisplayScreen, TheWorkAreaIsTheDesktopsWhenItIsUsable) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "This test needs an X display: run it under xvfb-run (scripts/test does)";
    const Window root = DefaultRootWindow(display);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    const Atom workArea = XInternAtom(display, "_NET_WORKAREA", False);
    struct Case {
        std::vector<long> published; // x, y, width, height; none: no property
        RECT expected;
    };
    const Case cases[] = {
        {{0, 30, width, height - 70}, {0, 30, width, height - 40}},
        {{}, {0, 0, width, height}},
        {{10, 10, 0, height}, {0, 0, width, height}}, // empty: not usable
    };
    for (const Case& c : cases) {
        if (c.published.empty())
            XDeleteProperty(display, root, workArea);
        else
            XChangeProperty(display, root, workArea, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(c.published.data()), 4);
        XSync(display, False);
        platform::fltk::installWhenDisplayed();
        const auto monitors = w::monitors();
        w::displayFace() = w::DisplayFace{};
        w::setMonitors({});
        ASSERT_EQ(monitors.size(), 1u);
        const RECT& area = monitors[0].area;
        const RECT& work = monitors[0].workArea;
        EXPECT_EQ((std::vector<long>{area.left, area.top, area.right, area.bottom}), (std::vector<long>{0, 0, width, height}));
        EXPECT_EQ((std::vector<long>{work.left, work.top, work.right, work.bottom}),
                  (std::vector<long>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
            << c.published.size();
    }
    XDeleteProperty(display, root, workArea);
    XCloseDisplay(display);
}

} // namespace
