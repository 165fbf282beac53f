"""The polar view of the real executable: the example loudspeaker's enclosure is built with the mouse and the keyboard."""

import subprocess
from pathlib import Path

import pytest

from support.korvel_window import pause, read_project, wait_for

ROOT = Path(__file__).resolve().parent.parent.parent
SCREEN = (1920, 1200)  # of the test desktop
MANAGE_IR = (60, 299)
IMPORT = (62, 154)
POLAR = (311, 22)  # in the narrow window
# In the window in polar mode, 1380 x 960.
WIDTH, HEIGHT, DEPTH = (514, 709), (514, 735), (514, 761)
CHAMFER = (480, 861)
EDITOR = (1100, 850)
# At the end of the editor, scrolled down.
UP_THE_FACE, SD = (1030, 868), (1030, 894)


def ir_window_title(desktop):
    return wait_for(
        lambda: next((title for title in desktop.windows() if title.endswith("Impulse Response")), None),
        "the IR window",
    )


def scroll_down(desktop, window_id):
    """To the end of the editor, and waits for it to come to rest."""
    desktop.run("xdotool", "mousemove", "--window", window_id, *EDITOR, "click", "--repeat", 30, 5)
    pause(1)


def enter(desktop, window, title, field, text):
    """Clicks a number field, types a value and Enter."""
    window.click(*field, title=title)
    desktop.run("xdotool", "windowactivate", "--sync", window.id(title), "type", "--", text)
    window.key("Return", title=title)


def geometry_of(desktop, window_id):
    """Where the window's contents lie on the screen, and their size, in pixels."""
    lines = desktop.run("xwininfo", "-id", window_id).splitlines()
    value = lambda name: int(next(line for line in lines if name in line).split(":")[1])
    return {
        "X": value("Absolute upper-left X"),
        "Y": value("Absolute upper-left Y"),
        "WIDTH": value("Width"),
        "HEIGHT": value("Height"),
    }


def width_of(desktop, window_id):
    return geometry_of(desktop, window_id)["WIDTH"]


def test_the_example_enclosure_is_built_in_the_polar_view(desktop, tmp_path):
    example = tmp_path / "two-way"
    subprocess.run([ROOT / "scripts" / "example", example], check=True)
    project = tmp_path / "two-way.kvl"
    desktop.answer_file_dialogs("\n".join(map(str, sorted((example / "woofer").glob("*.wav")))))
    window = desktop.start()
    window.click(*MANAGE_IR)
    title = ir_window_title(desktop)
    window.click(*IMPORT, title=title)
    window.wait_for_log("=== BATCH IMPORT COMPLETE ===")
    title = ir_window_title(desktop)
    window.click(*POLAR, title=title)
    wait_for(lambda: width_of(desktop, window.id(title)) == 1380, "the window in polar mode")
    pause(0.5)  # for its new size to be drawn
    for field, value in [(WIDTH, "200"), (HEIGHT, "350"), (DEPTH, "250")]:
        enter(desktop, window, title, field, value)
    window.click(*CHAMFER, title=title)
    scroll_down(desktop, window.id(title))
    for field, value in [(UP_THE_FACE, "-75"), (SD, "133")]:
        enter(desktop, window, title, field, value)
        pause(1.5)  # An edit becomes an undo step of its own once the curves have caught up with it.

    desktop.answer_file_dialogs(project)
    window.key("ctrl+s", title=title)
    wait_for(project.exists, "the saved project")
    saved = read_project(project)
    enclosure = saved["speaker_geometry"]["enclosures"][0]
    assert enclosure["shape"] == {
        "Parallelepiped": {
            "width_mm": 200.0,
            "height_mm": 350.0,
            "depth_mm": 250.0,
            "rhomboid_angle_deg": None,
            "baffle_tilt_deg": None,
        }
    }
    assert enclosure["baffle_edge"] == {"Chamfer": {"depth_mm": 10.0, "angle_deg": 45.0}}
    (cone,) = saved["speakers"][0]["radiators"]
    assert (cone["position"]["OnFace"]["v_mm"], cone["sd_cm2"]) == (-75.0, 133.0)

    # One undo takes back the last edit only.
    saved_at = project.stat().st_mtime_ns
    window.key("ctrl+z", title=title)
    window.key("ctrl+s", title=title)
    wait_for(lambda: project.stat().st_mtime_ns != saved_at, "the project saved again")
    (cone,) = read_project(project)["speakers"][0]["radiators"]
    assert (cone["position"]["OnFace"]["v_mm"], cone["sd_cm2"]) == (-75.0, 0.0)


def on_the_screen(geometry):
    return (
        geometry["X"] >= 0
        and geometry["Y"] >= 0
        and geometry["X"] + geometry["WIDTH"] <= SCREEN[0]
        and geometry["Y"] + geometry["HEIGHT"] <= SCREEN[1]
    )


@pytest.mark.parametrize("scale", [1, 2])
def test_a_window_that_grows_into_polar_mode_stays_on_the_screen(desktop, scale):
    desktop.env["GDK_SCALE"] = str(scale)
    window = desktop.start()
    window.click(MANAGE_IR[0] * scale, MANAGE_IR[1] * scale)
    title = ir_window_title(desktop)
    window_id = window.id(title)
    # At double scale its least height is more than the screen has: it opens smaller.
    pause(0.5)
    opened = geometry_of(desktop, window_id)
    assert on_the_screen(opened), opened
    desktop.run("xdotool", "windowmove", "--sync", window_id, 1200, 300)
    narrow = geometry_of(desktop, window_id)
    window.click(POLAR[0] * scale, POLAR[1] * scale, title=title)
    wait_for(lambda: width_of(desktop, window_id) > narrow["WIDTH"], "the window in polar mode")
    pause(0.5)
    grown = geometry_of(desktop, window_id)
    assert on_the_screen(grown), grown


def work_area(desktop):
    """The part of the screen that the window manager leaves to windows: left, top, right, bottom."""
    left, top, width, height = map(int, desktop.run("xprop", "-root", "_NET_WORKAREA").split("=")[1].split(",")[:4])
    return left, top, left + width, top + height


def test_the_main_window_at_double_scale_lies_within_the_work_area(desktop):
    desktop.env["GDK_SCALE"] = "2"
    window = desktop.start()
    window_id = window.id()
    pause(0.5)
    left, top, right, bottom = work_area(desktop)
    hints = desktop.run("xprop", "-id", window_id, "WM_NORMAL_HINTS")
    least = next(line for line in hints.splitlines() if "minimum size" in line).split(":")[1].split(" by ")
    assert int(least[0]) <= right - left and int(least[1]) <= bottom - top, hints
    frame_left, frame_right, frame_top, frame_bottom = map(
        int, desktop.run("xprop", "-id", window_id, "_NET_FRAME_EXTENTS").split("=")[1].split(",")
    )
    contents = geometry_of(desktop, window_id)
    assert contents["X"] - frame_left >= left and contents["Y"] - frame_top >= top, contents
    assert contents["X"] + contents["WIDTH"] + frame_right <= right, contents
    assert contents["Y"] + contents["HEIGHT"] + frame_bottom <= bottom, contents
