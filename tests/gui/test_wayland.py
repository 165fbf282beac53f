"""The gallery on a Wayland compositor: weston, drawing into a window of the test's X server."""

import signal

from PIL import ImageGrab
from support.korvel_window import scaled, wait_for

# The dark theme's colours of the body and of a card, as the gallery paints them.
CENTRAL_FILL = (0x14, 0x15, 0x18)
CARD_FILL = (0x21, 0x23, 0x28)


def test_the_gallery_draws_on_wayland_and_ends_when_asked(desktop, build_dir, home):
    socket = "korvel-test-wayland"
    desktop._spawn(["weston", "--backend=x11-backend.so", f"--socket={socket}", "--width=1280", "--height=860"])
    wait_for(lambda: (home / "run" / socket).exists(), "the compositor")

    desktop.executable = build_dir / "tests" / "gallery"
    desktop.env["WAYLAND_DISPLAY"] = socket
    gallery = desktop.launch()

    def painted():
        assert gallery.poll() is None, gallery.output.read_text(errors="replace")
        colours = {colour for _, colour in ImageGrab.grab(xdisplay=desktop.env["DISPLAY"]).getcolors(1 << 24)}
        return CENTRAL_FILL in colours and CARD_FILL in colours

    wait_for(painted, "the gallery inside the compositor's window")
    # With a display of each kind it chose Wayland: the X server shows no window of its own.
    assert "Gallery" not in desktop.windows()

    gallery.send_signal(signal.SIGTERM)
    assert gallery.wait(scaled(20)) == 0
