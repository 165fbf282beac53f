"""The gallery on a real X server: separate windows, the keyboard, scaling, and rest."""

from pathlib import Path

import pytest
from support.korvel_window import pause, scaled, wait_for

FORMAT = (200, 60)  # The combo box of the gallery's dialog, in points.


@pytest.mark.parametrize("scale", [1, 2])
def test_a_dialog_is_a_window_of_its_own_and_the_program_rests(desktop, build_dir, scale):
    def focused(title):
        wait_for(lambda: desktop.run("xdotool", "getactivewindow", "getwindowname").strip() == title, title)
        return desktop.windows()[title]

    def size(window):
        lines = desktop.run("xdotool", "getwindowgeometry", "--shell", window).split()
        geometry = dict(line.split("=") for line in lines)
        return int(geometry["WIDTH"]), int(geometry["HEIGHT"])

    def click(window, x, y):
        desktop.run("xdotool", "mousemove", "--window", window, x * scale, y * scale, "click", 1)

    def place(window, info=None):
        """Where the contents of a window lie on the screen: left, top, width, height."""
        info = info or desktop.run("xwininfo", "-id", window)
        fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
        return tuple(int(fields[key]) for key in ["Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"])

    def popups():
        """The frameless windows on top, as the desktop's menus are, by their place."""
        shown = []
        for line in desktop.run("xwininfo", "-root", "-children").splitlines():
            info = desktop.run("xwininfo", "-id", line.split()[0]) if line.strip().startswith("0x") else ""
            if "Override Redirect State: yes" in info and "IsViewable" in info and place(None, info)[3] > 1:
                shown.append(place(None, info))
        return shown

    def picture(left, top, width, height):
        from PIL import ImageGrab

        return ImageGrab.grab(bbox=(left, top, left + width, top + height), xdisplay=desktop.env["DISPLAY"])

    def sleeps_for_a_second():
        def wake_ups():
            return Path(f"/proc/{gallery.pid}/status").read_text().split("\nvoluntary_ctxt_switches:")[1]

        before = wake_ups()
        pause(1)
        return wake_ups() == before

    desktop.executable = build_dir / "tests" / "gallery"
    desktop.env["GDK_SCALE"] = str(scale)
    desktop.run("setxkbmap", "fr")
    gallery = desktop.launch()
    main = focused("Gallery")

    # The entries of menus lie where they do at any size of the window.
    click(main, 27, 15)  # File
    click(main, 60, 44)  # Export
    click(main, 200, 44)  # Filters
    click(main, 340, 44)  # FIR...
    dialog = focused("Export FIR Filters")
    # A dialog belongs to the window that it was opened from, and stays above it.
    assert f"# {main:#x}" in desktop.run("xprop", "-id", dialog, "WM_TRANSIENT_FOR")
    _, height = size(dialog)
    assert f"maximum size: {340 * scale} by {height}" in desktop.run("xprop", "-id", dialog, "WM_NORMAL_HINTS")

    # A list that has no room in its small window goes on over the screen, and takes the click there.
    left, top, width, height = place(dialog)
    face = (left + (FORMAT[0] - 50) * scale, top + (FORMAT[1] - 7) * scale, 100 * scale, 14 * scale)
    before = picture(*face)
    click(dialog, *FORMAT)
    [(_, list_top, _, list_height)] = wait_for(popups, "the list of formats")
    assert list_top + list_height > top + height
    # The list's window also holds its shadow, which reaches up to 11 points below the list.
    last = (left + FORMAT[0] * scale, list_top + list_height - (16 + 11) * scale)
    desktop.run("xdotool", "mousemove", *last, "click", 1)  # The last format, below the dialog
    wait_for(lambda: not popups(), "the list to close")
    assert picture(*face).tobytes() != before.tobytes(), "the choice did not reach the dialog"

    # A dialog that grows at the foot of the screen moves up to keep its bottom on it.
    screen = int(desktop.run("xdpyinfo").split("dimensions:")[1].split("x")[1].split()[0])
    desktop.run("xdotool", "windowmove", "--sync", dialog, left, screen - height)
    click(dialog, 145, 110)  # Show a warning
    wait_for(lambda: size(dialog)[1] > height, "the dialog to grow")
    wait_for(lambda: place(dialog)[1] + place(dialog)[3] <= screen, "the dialog's bottom to come on the screen")

    click(dialog, 280, 85)  # File name
    desktop.run("xdotool", "key", "ctrl+a", "eacute", "t", "dead_circumflex", "e", "Return")
    focused("Gallery")
    click(main, 72, 15)  # View
    click(main, 100, 68)  # Tool window
    tool = focused("Low-pass – étê")
    # The window manager shows the title whole, the dash too, whatever the C library's locale.
    assert '"Low-pass – étê"' in desktop.run("xprop", "-id", tool, "_NET_WM_NAME")
    # A window taller than the desktop at 200 % opens with its title bar and its bottom on the screen.
    _, top, _, height = place(tool)
    assert 0 < top and top + height <= screen
    desktop.run("xdotool", "key", "ctrl+w")
    wait_for(lambda: list(desktop.windows()) == ["Gallery"], "the window to close")

    wait_for(sleeps_for_a_second, "rest")
    desktop.run("wmctrl", "-i", "-c", main)
    assert gallery.wait(scaled(20)) == 0


def test_while_a_frame_waits_for_a_dialog_the_window_shows_its_last_frame_again(desktop, build_dir):
    from PIL import ImageChops, ImageGrab

    def picture(window):
        lines = desktop.run("xwininfo", "-id", window).splitlines()
        frame = dict(line.strip().split(":", 1) for line in lines if ":" in line)
        left, top = int(frame["Absolute upper-left X"]), int(frame["Absolute upper-left Y"])
        box = (left, top, left + 1100, top + 700)
        return ImageGrab.grab(bbox=box, xdisplay=desktop.env["DISPLAY"]).convert("RGB")

    def differs(one, other):
        # Below the menu, which is open in the last frame; the rasteriser may shade a few edges apart.
        difference = ImageChops.difference(one.crop((0, 200, 1100, 700)), other.crop((0, 200, 1100, 700)))
        return sum(max(pixel) > 16 for pixel in difference.getdata()) > 0.001 * 1100 * 500

    desktop.executable = build_dir / "tests" / "gallery"
    # The dialog keeps the window waiting until the test is done looking at it.
    dialog = desktop.home / "dialog"
    dialog.mkdir()
    desktop.env["KORVEL_GALLERY_DIALOG"] = str(dialog)
    gallery = desktop.launch()
    wait_for(lambda: "Gallery" in desktop.windows(), "the gallery")
    main = desktop.windows()["Gallery"]
    desktop.run("xdotool", "windowactivate", "--sync", main)
    pause(1)
    before = picture(main)

    def shows_its_last_frame():
        return not differs(picture(main), before)

    desktop.run("xdotool", "mousemove", "--window", main, 27, 15, "click", 1)  # File
    desktop.run("xdotool", "mousemove", "--window", main, 60, 68, "click", 1)  # Open...
    wait_for(lambda: (dialog / "open").exists(), "the dialog to keep the window waiting")
    desktop.run("xdotool", "windowminimize", "--sync", main)
    desktop.run("xdotool", "windowactivate", "--sync", main)
    wait_for(shows_its_last_frame, "the uncovered window to show its last frame, not a stale one", timeout=1)
    desktop.run("xdotool", "windowsize", "--sync", main, 1300, 800)
    wait_for(shows_its_last_frame, "the resized window to show its last frame, not a stale one", timeout=1)
    (dialog / "done").touch()

    desktop.run("wmctrl", "-i", "-c", main)
    assert gallery.wait(scaled(20)) == 0
