"""The README's five minutes, with mouse and keyboard in the real window: the example two-way loudspeaker is imported,
crossed over, equalised, aligned, levelled, exported, saved, and opened again, in English and in French. Each import
sums itself up in one toast, the export says where it wrote what, and the window is drawn and resized under the file
dialog of the save while it takes no input.

Positions are in the window's pixels at its first size, 1200 x 900, with the layout that a new user sees.
"""

import base64
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from scipy.signal import sosfreqz
from support.korvel_window import read_project, wait_for

ROOT = Path(__file__).resolve().parents[2]
RATE_HZ = 48000
CROSSOVER_HZ = 2000.0
EXAMPLE_ANGLES = 71  # Every 10 degrees on both orbits, the axis once.

# The main window.
FIRST_MANAGE_IR = (60, 299)
ADD_DRIVER = (160, 606)  # Under a first driver that holds measurements.
SECOND_MANAGE_IR = (60, 634)
WOOFER_LOW_PASS = ((38, 346), (263, 346))  # The switch, and its Configure button.
WOOFER_IIR = ((38, 442), (263, 442))
TWEETER_HIGH_PASS = ((38, 706), (263, 706))
SIDE_PANEL = (150, 500)
AUTO_ALIGN = (84, 758)  # With the side panel scrolled to its end.
AUTO_LEVEL = (235, 758)
ANGLE = (650, 52)
FILE_MENU = (18, 14)
EXPORT_ITEM = (40, 163)
FIR_COEFFICIENTS_ITEM = (250, 163)

# The impulse-response window.
IMPORT = (62, 154)

# A crossover window.
TYPE = (209, 58)
LINKWITZ_RILEY = (159, 107)
CUTOFF = (209, 84)

# The IIR window.
AUTO_TAB = (127, 82)
FREQ_MIN = (550, 228)
FREQ_MAX = (550, 254)
GENERATE = (700, 347)

# The FIR export window, under the line of the tweeter's gain and delay left to set in the DSP.
EXPORT = (292, 171)

LINKWITZ_RILEY_INDEX = 1

# What changes with the language: the titles of the windows, and where the angle button's view opens.
LANGUAGES = {
    "en": {
        "on_axis": (761, 103),  # The top of the horizontal dial.
        "ir": "Driver {} - Impulse Response",
        "low_pass": "FIR LP Filter - Driver 1",
        "high_pass": "FIR HP Filter - Driver 2",
        "iir": "IIR Filters - Driver 1",
        "export": "Export FIR Filters",
        "imported": "Imported {0} of {0} files.",
        "exported": "FIR filters exported to {}: ",
    },
    "fr": {
        "on_axis": (745, 103),
        "ir": "HP {} - Réponse impulsionnelle",
        "low_pass": "Filtre FIR passe-bas - HP 1",
        "high_pass": "Filtre FIR passe-haut - HP 2",
        "iir": "Filtres IIR - HP 1",
        "export": "Exporter les filtres FIR",
        "imported": "{0} fichiers importés sur {0}.",
        "exported": "Filtres FIR exportés dans {}\u00a0: ",
    },
}


def answer_dialogs(desktop, script):
    """The next file dialogs run this shell script, and what it prints is the user's choice.

    The window must have been started after `desktop.answer_file_dialogs`, which puts the dialog on its path."""
    dialog = desktop.folder / "zenity"
    dialog.write_text("#!/bin/sh\n" + script)
    dialog.chmod(0o755)


def choose_files(desktop, paths):
    answer_dialogs(desktop, "cat <<'END'\n" + "\n".join(map(str, paths)) + "\nEND\n")


def save_under_offered_names(desktop, folder):
    """A save dialog that keeps the file name which the program offers, in another folder."""
    answer_dialogs(
        desktop,
        'for a in "$@"; do case "$a" in --filename=*) name=$(basename "${a#--filename=}");; esac; done\n'
        f'echo "{folder}/$name"\n',
    )


def import_measurements(window, words, manage_ir, number, folder):
    """Imports every file of a folder into a driver: the batch sums itself up in one toast, and logs each file."""
    files = sorted(folder.glob("*.wav"))
    choose_files(window.desktop, files)
    told_before = len(window.toasts())
    window.click(*manage_ir)
    title = words["ir"].format(number)
    window.click(*IMPORT, title=title)
    window.wait_for_log("=== BATCH IMPORT COMPLETE ===", count=number)
    window.close(title)
    wait_for(lambda: title not in window.desktop.windows(), "the impulse-response window to close")
    assert window.wait_for_toasts(told_before + 1)[told_before:] == [("success", words["imported"].format(len(files)))]
    assert all(f"File: {file.stem} => " in window.log() for file in files)


def set_linkwitz_riley(window, switch_and_configure, title):
    switch, configure = switch_and_configure
    window.click(*switch)
    window.click(*configure)
    window.click(*TYPE, title=title)
    window.click(*LINKWITZ_RILEY, title=title)
    window.click(*CUTOFF, title=title)
    window.key("ctrl+a", title=title)
    window.type(f"{CROSSOVER_HZ:.0f}", title=title)
    window.key("Return", title=title)
    window.close(title)


def enter(window, field, text, title):
    window.click(*field, title=title)
    window.key("ctrl+a", title=title)
    window.type(text, title=title)
    window.key("Return", title=title)


def look_on_axis(window, on_axis):
    """After an import the graphs may show another direction; Auto EQ's on-axis reference is the direction shown."""
    selected = "[Driver 1] Set measurement idx="  # The second driver, as the log counts them.

    # The window may still be choosing a direction after the import: what counts is the last one it chose, not a
    # count of lines taken while it goes on writing.
    def shown_on_axis():
        return [line for line in window.log().splitlines() if selected in line][-1].endswith("@ (0°H, 0°V)")

    if shown_on_axis():
        return
    # Once the dials show: a busy machine draws them a while after the click, and a click before lands on nothing.
    window.choose(ANGLE, on_axis)
    window.key("Escape")
    wait_for(shown_on_axis, "the on-axis measurement to show")


def equalise_woofer_band(window, title):
    """Auto EQ of the woofer over the band that it plays."""
    switch, configure = WOOFER_IIR
    window.click(*switch)
    window.click(*configure)
    window.click(*AUTO_TAB, title=title)
    enter(window, FREQ_MIN, "100", title)
    enter(window, FREQ_MAX, f"{CROSSOVER_HZ:.0f}", title)
    window.click(*GENERATE, title=title)
    window.wait_for_log("AutoEQ (Driver(0)) generated")
    window.close(title)


def align_and_level(window):
    window.scroll(*SIDE_PANEL, 20, until=AUTO_ALIGN)
    window.click(*AUTO_ALIGN)
    window.wait_for_log("[auto_align_drivers]")
    window.click(*AUTO_LEVEL)
    window.wait_for_log("[auto_level_drivers]")
    window.wait_for_log("[auto_align_drivers]", count=2)  # Levelling is followed by a new alignment.


def export_fir(window, words, folder):
    """Exports the FIR filters, which says where it wrote which files."""
    save_under_offered_names(window.desktop, folder)
    window.choose(FILE_MENU, EXPORT_ITEM, FIR_COEFFICIENTS_ITEM)
    window.click(*EXPORT, title=words["export"])
    window.wait_for_log("FIR filters exported successfully")
    kind, text = window.wait_for_toasts(1)[-1]
    where = words["exported"].format(folder)
    assert kind == "success" and text.startswith(where), text
    assert sorted(text[len(where) :].split(", ")) == sorted(path.name for path in folder.glob("*.bin"))


def save_while_resizing(window, project, folder):
    """Saves through a file dialog that waits: meanwhile the window is drawn at a new size, and takes no undo."""
    answer, arguments = window.desktop.hold_file_dialogs(folder)
    window.key("ctrl+s")
    wait_for(arguments.exists, "the save dialog to open")
    corner = (1300 - 20, 950 - 20)
    black = bytes(len(window.pixels(*corner)))
    window.desktop.run("xdotool", "windowsize", window.id(), 1300, 950)
    wait_for(lambda: window.pixels(*corner) != black, "the window to be drawn at its new size")
    window.key("ctrl+z")  # Ignored: the dialog is modal, and the saved project below still has every step.
    with open(answer, "w") as chosen:
        chosen.write(f"{project}\n")
    window.wait_for_log("[save_project_sync] Saved project")


def logged_errors(window):
    lines = [line.split(None, 2) for line in window.log().splitlines()]
    return [line[2] for line in lines if len(line) == 3 and line[1] == "error"]


def linkwitz_riley_db(freq_hz, low_pass):
    """Closed form of a fourth-order Linkwitz-Riley section: |H| = 1 / (1 + (f/fc)^4)."""
    ratio = (freq_hz / CROSSOVER_HZ) ** (4 if low_pass else -4)
    return -20 * np.log10(1 + ratio)


@pytest.mark.parametrize("language", LANGUAGES)
def test_a_new_user_makes_a_two_way_loudspeaker(desktop, tmp_path, language):
    words = LANGUAGES[language]
    example = tmp_path / "two-way"
    subprocess.run([sys.executable, ROOT / "scripts" / "example", example], check=True)
    exports = tmp_path / "filters"
    exports.mkdir()
    project = tmp_path / "two-way.kvl"

    desktop.answer_file_dialogs(tmp_path)
    desktop.env["KORVEL_LOG"] = "debug"
    desktop.env["LANGUAGE"] = language
    window = desktop.start()
    import_measurements(window, words, FIRST_MANAGE_IR, 1, example / "woofer")
    window.click(*ADD_DRIVER)
    import_measurements(window, words, SECOND_MANAGE_IR, 2, example / "tweeter")
    look_on_axis(window, words["on_axis"])
    set_linkwitz_riley(window, WOOFER_LOW_PASS, words["low_pass"])
    set_linkwitz_riley(window, TWEETER_HIGH_PASS, words["high_pass"])
    equalise_woofer_band(window, words["iir"])
    align_and_level(window)
    export_fir(window, words, exports)
    save_while_resizing(window, project, tmp_path)
    window.quit()
    assert logged_errors(window) == []

    saved = read_project(project)
    woofer, tweeter = saved["speakers"]
    for driver in (woofer, tweeter):
        angles = {(m["horizontal_angle"], m["vertical_angle"]) for m in driver["measurements"]}
        assert len(angles) == EXAMPLE_ANGLES and (0, 0) in angles
    for crossover in (woofer["lp"], tweeter["hp"]):
        assert crossover == {**crossover, "type_index": LINKWITZ_RILEY_INDEX, "freq": CROSSOVER_HZ, "order": 4}
    assert woofer["has_lp_filter"] and tweeter["has_hp_filter"]
    assert saved["auto_align_delays"] and saved["auto_level"]
    # The tweeter stands 25 mm in front of the woofer: it is the one to wait, and it plays 4 dB louder.
    assert woofer["time_delay_ms"] == 0 and tweeter["time_delay_ms"] > 0
    assert woofer["gain"] == 0 and tweeter["gain"] < 0
    # The example's woofer has a bump of 3 dB at 900 Hz, which its equaliser takes out, and its baffle step, a shelf of
    # 6 dB halfway at 460 Hz, 2(s + 1)/(s + 2) with s in units of 325 Hz, which leaves 300 Hz 4.2 dB under the treble:
    # the equaliser lifts it.
    sections = np.frombuffer(base64.b64decode(woofer["auto_eq_sos"])).reshape(-1, 6)
    eq_db = 20 * np.log10(np.abs(sosfreqz(sections, worN=[300, 900], fs=RATE_HZ)[1]))
    assert eq_db[1] < -1.5 and 2.0 < eq_db[0] < 5.0, eq_db

    written = {path.name: np.fromfile(path, "<f4") for path in exports.glob("*.bin")}
    assert sorted(name.split("_", 2)[2] for name in written) == [
        "512taps_48kHz_HPLinkwitz-Riley4-2000Hz.bin",
        "512taps_48kHz_LPLinkwitz-Riley4-2000Hz.bin",
    ]
    for name, taps in written.items():
        level_db = 20 * np.log10(np.abs(np.fft.rfft(taps, RATE_HZ)))
        low_pass = name.endswith("LPLinkwitz-Riley4-2000Hz.bin")
        passing_hz, stopping_hz = (1000, 4000) if low_pass else (4000, 1000)
        # The Kaiser window of 512 taps widens the transition a little: the stop band is looser.
        for freq_hz, tolerance_db in [(passing_hz, 0.1), (CROSSOVER_HZ, 0.1), (stopping_hz, 1.0)]:
            expected = linkwitz_riley_db(freq_hz, low_pass)
            assert abs(level_db[int(freq_hz)] - expected) < tolerance_db, f"{name} at {freq_hz} Hz"

    window = desktop.start(project)
    window.wait_for_log("[spawn_offaxis_and_di]")
    window.quit()
    assert logged_errors(window) == []
    assert read_project(project)["speakers"] == saved["speakers"]
