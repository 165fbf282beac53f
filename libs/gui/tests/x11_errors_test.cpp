#include <gmock/gmock.h>

#include <X11/X.h>

#include "gui/shell/x11_errors.h"

namespace korvel::gui {
namespace {

TEST(XErrors, OnlyABadWindowAboutAClosedWindowLetsTheProgramGoOn) {
    ClosedWindows closed;
    closed.add(0x2a00005);
    closed.add(0x2a0000c);
    struct Case {
        int error_code;
        std::uint64_t resource;
        bool survives;
    };
    for (const auto& [error_code, resource, survives] : {
             Case{BadWindow, 0x2a00005, true},
             Case{BadWindow, 0x2a0000c, true},
             Case{BadWindow, 0x2a00007, false}, // a window that the program never closed
             Case{BadWindow, None, false},
             Case{BadDrawable, 0x2a00005, false},
             Case{BadMatch, 0x2a00005, false},
             Case{BadAlloc, 0, false},
         })
        EXPECT_EQ(survives_x_error(error_code, resource, closed), survives) << error_code << " " << resource;
}

TEST(XErrors, TheClosedWindowsKeptAreTheLatest) {
    ClosedWindows closed;
    constexpr std::uint64_t first = 0x400001;
    for (std::uint64_t window = first; window < first + 1000; ++window)
        closed.add(window);
    EXPECT_TRUE(closed.contains(first + 999));
    EXPECT_TRUE(closed.contains(first + 1000 - 256));
    EXPECT_FALSE(closed.contains(first));
}

} // namespace
} // namespace korvel::gui
