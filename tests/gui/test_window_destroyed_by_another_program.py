"""Windows of Korvel's that another program destroys, as `xdotool windowclose` does, while the interface draws them
and the workers compute."""

from support.example_loudspeaker import saved_example_loudspeaker
from support.korvel_window import scaled, wait_for
from support.mcp_client import connect

LOST = "Another program destroyed a window of Korvel's, which closes"
ANALYSES = {"spectrogram": "Spectrogram", "directivity": "Directivity Analysis", "sweep_spectrogram": "Sweep Spectrogram"}


def test_a_destroyed_window_closes_as_its_user_would_close_it_and_the_main_one_ends_korvel(desktop, tmp_path):
    path, _ = saved_example_loudspeaker(desktop, tmp_path)
    window = desktop.start(path)
    assistant = connect(desktop, window)
    for name in ANALYSES:
        assistant.ok("show_window", window=name)

    def spectrograms():
        return [title for title in desktop.windows_of(window.process.pid) if title.startswith(ANALYSES["spectrogram"])]

    shown = wait_for(spectrograms, "the spectrogram window")
    # A rebuild of every curve, which the analysis windows follow.
    assistant.finish(assistant.start("set_project", sample_rate_hz=96000))
    desktop.run("xdotool", "windowclose", desktop.windows_of(window.process.pid)[shown[0]])
    wait_for(lambda: LOST in window.log(), "Korvel to hear that its window is gone")
    # The interface goes on drawing the other windows and answering.
    for _ in range(10):
        assistant.ok("get_settings")
    assert window.process.poll() is None, window.log()
    # Korvel closed it too: shown again, it opens anew.
    assistant.ok("show_window", window="spectrogram")
    wait_for(spectrograms, "the spectrogram window to open again")

    # Without its main window, where no question can be asked, Korvel ends as a signal ends it. The desktop's fixture
    # fails on any report of the sanitizers.
    desktop.run("xdotool", "windowclose", window.id())
    assert window.process.wait(timeout=scaled(60)) == 0, window.log()
    assert window.log().count(LOST) >= 2, window.log()
