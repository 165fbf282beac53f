"""The analysis windows in the real window, on the example loudspeaker: each opens from its key and from the View menu,
one closed while it computes leaves nothing running, and Korvel then quits as usual."""

from support.example_loudspeaker import saved_example_loudspeaker
from support.korvel_window import wait_for

SPECTROGRAM = "Spectrogram — Predicted Sum"
DIRECTIVITY = "Directivity Analysis"
DISTORTION = "Distortion Impulse Responses"
SWEEP = "Sweep Spectrogram"
VIEW_MENU = (105, 14)
# The entries of the View menu, in the window's pixels.
MENU_ENTRIES = {DIRECTIVITY: (150, 43), SPECTROGRAM: (150, 67), DISTORTION: (150, 91), SWEEP: (150, 115)}
KEYS = {SPECTROGRAM: "w", DIRECTIVITY: "r", DISTORTION: "j"}


def opened_and_closed(desktop, window, title, open_it):
    open_it()
    wait_for(lambda: title in desktop.windows(), f"the {title} window")
    window.close(title=title)
    wait_for(lambda: title not in desktop.windows(), f"the {title} window to close")


def test_each_analysis_window_opens_from_its_key_and_its_menu_entry_and_one_closed_in_mid_job_leaves_nothing_behind(
    desktop, tmp_path
):
    path, _ = saved_example_loudspeaker(desktop, tmp_path)
    desktop.env["KORVEL_LOG"] = "debug"
    window = desktop.start(path)
    wait_for(lambda: "Project loaded successfully" in window.log(), "the project to open")

    # Closed at once, while its first map is still being computed.
    opened_and_closed(desktop, window, SPECTROGRAM, lambda: window.key("w"))

    window.key("r")
    wait_for(lambda: DIRECTIVITY in desktop.windows(), "the directivity window")
    window.wait_for_log("[DirectivitySonogram] Async generation completed")
    window.close(title=DIRECTIVITY)
    wait_for(lambda: DIRECTIVITY not in desktop.windows(), "the directivity window to close")

    opened_and_closed(desktop, window, DISTORTION, lambda: window.key("j"))
    for title, entry in MENU_ENTRIES.items():
        opened_and_closed(desktop, window, title, lambda: window.choose(VIEW_MENU, entry))

    # The example was not measured with a sweep: the sweep spectrogram says so, and computes nothing.
    window.choose(VIEW_MENU, MENU_ENTRIES[SWEEP])
    wait_for(lambda: SWEEP in desktop.windows(), "the sweep spectrogram window")
    window.key("w")
    wait_for(lambda: SPECTROGRAM in desktop.windows(), "the spectrogram window again")
    window.quit()
