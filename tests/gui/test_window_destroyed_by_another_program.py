"""Windows of Korvel's that another program destroys, as `xdotool windowclose` or a tiling tool does, while the
interface draws them and the workers compute on a busy machine; and the ends that such a program can bring about."""

import os
import subprocess
import sys
import threading

import pytest
from support.example_loudspeaker import saved_example_loudspeaker
from support.korvel_window import read_project, scaled, wait_for
from support.mcp_client import connect
from support.x11_client import free_graphics_contexts

# Once for each window, when the X server tells of its end.
HEARD = "Another program destroyed a window of Korvel's, which closes (window"
# Every kind of window that the assistant opens: the settings, a driver's impulse responses, a filter's configuration,
# an export, and the analyses that the workers rebuild while they show. A detached plot comes beside them.
SECONDARY_WINDOWS = [
    {"window": "settings"},
    {"window": "ir_management", "driver": 1},
    {"window": "low_pass", "driver": 1},
    {"window": "hfd_export"},
    {"window": "directivity"},
    {"window": "spectrogram"},
    {"window": "sweep_spectrogram"},
    {"window": "distortion_ir"},
]
# Where a right click on the main window's first plot opens its menu, and where that menu's one entry then lies,
# which opens the plot in a window of its own.
PLOT = (800, 400)
OPEN_DETACHED = (840, 414)
ROUNDS = 40
BUSY_LOOP = "while True: pass"


class Busy:
    """Every core kept busy, and the assistant's link waking the interface over and over from a thread of its own."""

    def __init__(self, assistant):
        self.loops = [subprocess.Popen([sys.executable, "-c", BUSY_LOOP]) for _ in range(os.cpu_count() or 1)]
        self.running = True
        self.calls = 0
        self.thread = threading.Thread(target=self._wake, args=(assistant,), daemon=True)
        self.thread.start()

    def _wake(self, assistant):
        while self.running:
            assistant.ok("get_settings")
            self.calls += 1

    def stop(self):
        self.running = False
        self.thread.join(timeout=scaled(120))
        for loop in self.loops:
            loop.kill()
            loop.wait()


# Where the pointer rests between two rounds, over nothing that shows it.
ASIDE = (5, 5)


def detach_the_plot(window, plot):
    """Opens the plot in a window of its own from its menu, once the plot shows as `plot` again: the windows that
    covered it may have gone just now."""
    wait_for(lambda: window.pixels(*OPEN_DETACHED) == plot, "the plot to show again")
    window.desktop.run("xdotool", "mousemove", "--window", window.id(), *PLOT, "click", 3)
    wait_for(lambda: window.pixels(*OPEN_DETACHED) != plot, "the plot's menu")
    window.click(*OPEN_DETACHED)
    window.desktop.run("xdotool", "mousemove", "--window", window.id(), *ASIDE)


def test_every_kind_of_window_destroyed_again_and_again_closes_and_korvel_goes_on(desktop, tmp_path):
    path, _ = saved_example_loudspeaker(desktop, tmp_path)
    window = desktop.start(path)
    assistant, waker = connect(desktop, window), connect(desktop, window)
    assistant.ok("set_crossover", driver=1, side="low_pass", enabled=True)

    def secondary():
        return [id for title, id in desktop.windows_of(window.process.pid).items() if title != window.MAIN]

    desktop.run("xdotool", "mousemove", "--window", window.id(), *ASIDE)
    plot = window.pixels(*OPEN_DETACHED)
    busy = Busy(waker)
    try:
        for round in range(ROUNDS):
            # A plot of the main window detached in a window of its own, while nothing covers the plot.
            detach_the_plot(window, plot)
            # A window whose destruction was heard of but that has not closed yet is still open.
            for arguments in SECONDARY_WINDOWS:
                wait_for(lambda: assistant.ok("show_window", **arguments).startswith("Opened"), f"{arguments} to open")
            shown = wait_for(lambda: len(found := secondary()) == len(SECONDARY_WINDOWS) + 1 and found, "every window")
            # Some minimised or hidden first, by turns; then one after the other, so that some go while a frame
            # draws them and some between two frames.
            desktop.run("xdotool", "windowminimize", shown[round % len(shown)])
            desktop.run("xdotool", "windowunmap", shown[(round + 1) % len(shown)])
            for id in shown:
                desktop.run("xdotool", "windowclose", id)
            wait_for(lambda: not secondary(), f"the windows of round {round + 1} to go")
            # Korvel closed each too, as its user would have: it hears of it and answers.
            window.wait_for_log(HEARD, count=(round + 1) * len(shown))
            assert window.process.poll() is None, window.log()
        assistant.ok("get_settings")
        assert busy.calls > ROUNDS
    finally:
        busy.stop()
    assert "X error" not in window.log(), window.log()
    window.quit()


def destroy_main_window(desktop, window):
    desktop.run("xdotool", "windowclose", window.id())
    return 0


def free_what_it_draws_with(desktop, window):
    # What the server then refuses to Korvel is no window's: the display cannot go on drawing it.
    free_graphics_contexts(desktop.env["DISPLAY"], window.id())
    return 1


def kill_its_connection(desktop, window):
    desktop.run("xkill", "-id", window.id())
    return 1


@pytest.mark.parametrize("end", [destroy_main_window, free_what_it_draws_with, kill_its_connection])
def test_an_end_brought_by_another_program_keeps_the_unsaved_work_as_a_signal_does(desktop, home, end):
    recovery = home / "state" / "korvel" / "recovered_session.kvl"
    desktop.env["KORVEL_LIVE"] = str(desktop.folder / "assistant.sock")
    window = desktop.start()
    assistant = connect(desktop, window)
    assistant.ok("edit_drivers", action="add", name="Tweeter")
    # The spectrogram is drawn at every frame while it computes.
    assistant.ok("show_window", window="spectrogram")
    status = end(desktop, window)
    if end is free_what_it_draws_with:
        # Where the graphics library makes its contexts again, a window that could not be drawn for want of one is
        # drawn again, and the program goes on with the work in it.
        wait_for(lambda: window.process.poll() is not None or "is drawn again" in window.log(), "an end or a redraw")
        if window.process.poll() is None:
            assert "X error, the program ends" not in window.log()
            assert "2 driver(s)" in assistant.ok("get_project") or "Drivers: 2" in assistant.ok("get_status")
            return
    assert window.process.wait(timeout=scaled(60)) == status, window.log()
    assert "wrote unsaved-session recovery" in window.log()
    assert len(read_project(recovery)["speakers"]) == 2
    if status:
        assert "X error, the program ends" in window.log()


def test_a_popup_destroyed_again_and_again_closes_with_its_list_and_the_program_goes_on(desktop, build_dir):
    """The gallery's dialog opens a list that has no room in it, in a window of its own over the screen."""

    def popups():
        """The ids of the frameless windows shown on top, as the desktop's menus are."""
        found = []
        for line in desktop.run("xwininfo", "-root", "-children").splitlines():
            if line.strip().startswith("0x"):
                id = line.split()[0]
                info = desktop.run("xwininfo", "-id", id)
                if "Override Redirect State: yes" in info and "IsViewable" in info and "Height: 1\n" not in info:
                    found.append(id)
        return found

    def click(window, x, y):
        desktop.run("xdotool", "mousemove", "--window", window, x, y, "click", 1)

    desktop.executable = build_dir / "tests" / "gallery"
    gallery = desktop.launch()
    main = wait_for(lambda: desktop.windows().get("Gallery"), "the gallery")
    for point in [(27, 15), (60, 44), (200, 44), (340, 44)]:  # File, Export, Filters, FIR...
        click(main, *point)
    dialog = wait_for(lambda: desktop.windows().get("Export FIR Filters"), "the dialog")
    for round in range(ROUNDS):
        click(dialog, 200, 60)  # The list of formats
        (popup,) = wait_for(popups, f"the list of round {round + 1}")
        desktop.run("xdotool", "windowclose", popup)
        wait_for(lambda: not popups(), f"the list of round {round + 1} to go")
        assert gallery.poll() is None, gallery.output.read_text()
    desktop.run("wmctrl", "-i", "-c", dialog)
    desktop.run("wmctrl", "-i", "-c", main)
    assert gallery.wait(scaled(20)) == 0, gallery.output.read_text()
