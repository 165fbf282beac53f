"""A tooltip that a window covered stays away once that window closes, while the pointer rests where it was: the PEQ Q
choice's help under a Room Analysis window opened by the assistant and closed again."""

from support.korvel_window import pause, wait_for
from support.mcp_client import start_with_window

ROOM_ANALYSIS = "Room Analysis"
PEQ_Q = (185, 130)  # The PEQ Q choice of the side panel, in the main window of a new room.
HELP = (120, 150, 590, 230)  # Where its help shows, under it.


def test_a_tooltip_covered_by_a_window_stays_away_once_it_closes(desktop):
    assistant = start_with_window(desktop)
    window = assistant.window
    assistant.ok("new_project", mode="room_calibration")
    pause(1)

    def help_area():
        return window.picture().crop(HELP).tobytes()

    bare = help_area()
    main = window.id()
    desktop.run("xdotool", "windowactivate", "--sync", main, "mousemove", "--window", main, *PEQ_Q)
    desktop.run("xdotool", "mousemove", "--window", main, PEQ_Q[0] + 2, PEQ_Q[1] + 1)
    wait_for(lambda: help_area() != bare, "the PEQ Q help to show")

    assistant.ok("show_window", window="room_analysis")
    wait_for(lambda: ROOM_ANALYSIS in desktop.windows(), "the Room Analysis window")
    pause(1)
    window.close(title=ROOM_ANALYSIS)
    wait_for(lambda: ROOM_ANALYSIS not in desktop.windows(), "the Room Analysis window to close")
    pause(2)
    assert help_area() == bare
