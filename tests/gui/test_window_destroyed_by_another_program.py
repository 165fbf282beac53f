"""An analysis window of Korvel's that another program destroys, as `xdotool windowclose` does, while the interface
draws it and the workers compute."""

import time

from support.example_loudspeaker import saved_example_loudspeaker
from support.korvel_window import pause, scaled, wait_for
from support.mcp_client import connect

ENDED = "[Shell] X error, the program ends"
DRAWING_S = 20  # How long the interface is kept drawing after the window went.
ANALYSES = {"spectrogram": "Spectrogram", "directivity": "Directivity Analysis", "sweep_spectrogram": "Sweep Spectrogram"}


def test_a_window_destroyed_by_another_program_never_crashes_korvel(desktop, tmp_path):
    path, _ = saved_example_loudspeaker(desktop, tmp_path)
    window = desktop.start(path)
    assistant = connect(desktop, window)
    for name in ANALYSES:
        assistant.ok("show_window", window=name)
    shown = wait_for(
        lambda: [title for title in desktop.windows_of(window.process.pid) if title.startswith(ANALYSES["spectrogram"])],
        "the spectrogram window",
    )
    # A rebuild of every curve, which the analysis windows follow.
    assistant.finish(assistant.start("set_project", sample_rate_hz=96000))
    desktop.run("xdotool", "windowclose", desktop.windows_of(window.process.pid)[shown[0]])

    def ended():
        # Each call asks for a frame, which draws into the window that is gone.
        if window.process.poll() is None:
            try:
                assistant.start("get_settings")
            except BrokenPipeError:
                pass  # The assistant's server ended with its window.
            pause(0.1)
        return window.process.poll() is not None

    # A frame that draws while the window goes gets an X error, which ends the program; a window that went between
    # two frames may be left to the desktop, and the program goes on.
    deadline = time.monotonic() + scaled(DRAWING_S)
    while not ended() and time.monotonic() < deadline:
        pass
    if window.process.poll() is None:
        window.quit()
        return
    # Ended by its handler, not by a signal nor by an exit whose destructors ran under the workers; the desktop's
    # fixture fails on any report of the sanitizers.
    assert window.process.wait(timeout=scaled(30)) == 1, window.log()
    assert ENDED in window.log()
