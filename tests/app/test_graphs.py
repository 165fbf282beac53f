"""The graphs in the real window: the view that the user leaves comes back, and plots open in windows of their own."""

import re

from support.korvel_window import wait_for
from support.saved_projects import save_new_project

IN_THE_FIRST_PLOT = (800, 220)
FIRST_CURVES = "[spawn_offaxis_and_di]"
DETACHED = "Frequency Response (Drivers)"


def point_at_first_plot(desktop, window, *actions):
    window_id = window.id()
    desktop.run("xdotool", "windowactivate", "--sync", window_id, "mousemove", "--window", window_id, *IN_THE_FIRST_PLOT)
    desktop.run("xdotool", *actions)


def stored_frequency_range(home):
    """In log10 of hertz, of the Drivers mode."""
    text = (home / "data" / "Korvel" / "app.ron").read_text()
    found = re.search(r"speakers:\(shared_x_bounds:Some\(\(([^,]+),([^)]+)\)\)", text)
    return found and (float(found[1]), float(found[2]))


def test_the_view_survives_a_restart(desktop, home, tmp_path):
    project = tmp_path / "box.kvl"
    window = save_new_project(desktop, project)
    point_at_first_plot(desktop, window, "keydown", "ctrl", "click", "--repeat", 3, 4, "sleep", 0.3, "keyup", "ctrl")
    window.quit()
    low, high = stored_frequency_range(home)
    assert 1 < low < high < 4.3

    desktop.env["KORVEL_LOG"] = "debug"
    window = desktop.start()
    window.wait_for_log(FIRST_CURVES)
    window.quit()
    assert stored_frequency_range(home) == (low, high)


def test_a_plot_opens_in_its_own_window(desktop):
    desktop.env["KORVEL_LOG"] = "debug"
    window = desktop.start()
    window.wait_for_log(FIRST_CURVES)
    point_at_first_plot(desktop, window, "click", 3, "sleep", 0.3, "mousemove_relative", 40, 16, "click", 1)
    window.id(DETACHED)
    window.key("ctrl+w", title=DETACHED)
    wait_for(lambda: DETACHED not in desktop.windows(), "the window to close")
    window.quit()
