#include <gmock/gmock.h>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "gui/shell/x11_errors.h"

namespace korvel::gui {
namespace {

TEST(XErrors, OnlyABadWindowAboutAClosedWindowOrOfAQuestionLetsTheProgramGoOn) {
    ClosedWindows closed;
    closed.add(0x2a00005);
    closed.add(0x2a0000c);
    struct Case {
        int error_code;
        int request_code;
        std::uint64_t resource;
        bool survives;
    };
    for (const auto& [error_code, request_code, resource, survives] : {
             Case{BadWindow, X_MapWindow, 0x2a00005, true},
             Case{BadWindow, X_ConfigureWindow, 0x2a0000c, true},
             Case{BadWindow, X_MapWindow, 0x2a00007, false}, // a window that the program never closed
             Case{BadWindow, X_MapWindow, None, false},
             // What SDL asks about the parent of a window that another program destroyed, whatever it held.
             Case{BadWindow, X_TranslateCoords, None, true},
             Case{BadWindow, X_TranslateCoords, 0x2070616d, true},
             Case{BadWindow, X_QueryTree, 0x2a00007, true},
             Case{BadWindow, X_GetWindowAttributes, 0x2a00007, true},
             Case{BadDrawable, X_TranslateCoords, 0x2a00005, false},
             Case{BadDrawable, X_CopyArea, 0x2a00005, false},
             Case{BadMatch, X_ConfigureWindow, 0x2a00005, false},
             Case{BadAlloc, X_CreatePixmap, 0, false},
         })
        EXPECT_EQ(survives_x_error(error_code, request_code, resource, closed), survives)
            << error_code << " " << request_code << " " << resource;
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
