"""The README's example loudspeaker, saved and then damaged by two values, opens in the real window with everything
else it held, and names what it left out or reset, in the window's message and in the assistant's check, in English
and in French; the file is left as it is."""

import json
import time

import pytest
from support.example_loudspeaker import saved_example_loudspeaker
from support.korvel_window import read_project, scaled, wait_for
from support.mcp_client import connect

SAID = {
    "C.UTF-8": (
        "{}, high-pass: order could not be read and has its default",
        "{}: the measurement at {}° horizontal, {}° vertical could not be read and was left out",
    ),
    "fr_FR.UTF-8": (
        "{}, passe-haut\u00a0: ordre illisible, mis à sa valeur par défaut",
        "{}\u00a0: la mesure à {}° horizontal, {}° vertical est illisible et a été laissée de côté",
    ),
}


def settled(window):
    """The window's picture once it has not changed for a second, with the curves computed and the message shown."""
    seen = {"picture": None, "since": time.monotonic()}

    def unchanged():
        time.sleep(0.1)
        picture = window.picture()
        if picture.tobytes() != seen["picture"]:
            seen.update(picture=picture.tobytes(), since=time.monotonic())
            return None
        return picture if time.monotonic() - seen["since"] >= scaled(1.0) else None

    return wait_for(unchanged, "the window to come to rest")


@pytest.mark.parametrize("language", SAID)
def test_a_damaged_example_loses_only_what_is_damaged_and_says_what(desktop, tmp_path, language):
    path, _ = saved_example_loudspeaker(desktop, tmp_path)
    saved = read_project(path)
    damaged = json.loads(json.dumps(saved))
    damaged["speakers"][1]["hp"]["order"] = -1
    lost = damaged["speakers"][0]["measurements"][3]
    lost["raw_spk_ir"] = "AAAA"
    damaged_path = tmp_path / "damaged.kvl"
    text = json.dumps(damaged, separators=(",", ":"), ensure_ascii=False)
    damaged_path.write_text(text, encoding="utf-8")

    desktop.env["LANGUAGE"] = language.split(".")[0]
    desktop.env["LC_ALL"] = language
    window = desktop.start(damaged_path)
    window.wait_for_log("Project loaded in compatibility mode")
    assistant = connect(desktop, window)
    order, measurement = SAID[language]
    unnamed = "HP {}" if language.startswith("fr") else "Driver {}"
    names = [driver["file_name"] or unnamed.format(i + 1) for i, driver in enumerate(saved["speakers"])]
    order = order.format(names[1])
    measurement = measurement.format(names[0], lost["horizontal_angle"], lost["vertical_angle"])
    checked = assistant.ok("check_project")
    for said in (order, measurement):
        assert said in checked, checked
    settled(window).save(tmp_path / f"damaged-{language}.png")

    # What the file held beside the two values came back as it was saved: a copy saved elsewhere shows it.
    copy = tmp_path / "copy.kvl"
    assistant.ok("save_project", path=copy)
    reopened = read_project(copy)
    expected = json.loads(json.dumps(saved))
    del expected["speakers"][0]["measurements"][3]
    for key in ("mode", "n_speakers", "speaker_geometry", "crossover_links", "global_iir", "show_impulse"):
        assert reopened[key] == expected[key], key
    for driver, (kept, written) in enumerate(zip(reopened["speakers"], expected["speakers"])):
        assert kept["measurements"] == written["measurements"], driver
        assert kept["file_name"] == written["file_name"] and kept["lp"] == written["lp"], driver
    assert reopened["speakers"][1]["hp"]["order"] != -1
    window.quit()
    assert damaged_path.read_text(encoding="utf-8") == text, "the damaged file is not saved over unasked"


@pytest.mark.parametrize("language", SAID)
def test_a_repair_names_a_driver_without_a_name_as_the_window_does_and_a_typed_name_as_typed(
    desktop, tmp_path, language
):
    """The first driver is named "Driver 2" by its user, the second has no name, and both gains are beyond any
    driver's: the window's words, which the assistant's check quotes, keep the typed name and name the other as the
    language names it."""
    path, _ = saved_example_loudspeaker(desktop, tmp_path)
    damaged = read_project(path)
    damaged["speakers"][0]["file_name"] = "Driver 2"
    damaged["speakers"][1]["file_name"] = None
    for driver in damaged["speakers"]:
        driver["gain"] = 1e9
    damaged["speakers"][1]["hp"]["order"] = -1  # Read key by key, so that the check quotes what the file lost.
    damaged_path = tmp_path / "damaged.kvl"
    damaged_path.write_text(json.dumps(damaged, separators=(",", ":"), ensure_ascii=False), encoding="utf-8")

    desktop.env["LANGUAGE"] = language.split(".")[0]
    desktop.env["LC_ALL"] = language
    window = desktop.start(damaged_path)
    window.wait_for_log("Project loaded in compatibility mode")
    checked = connect(desktop, window).ok("check_project")
    french = language.startswith("fr")
    colon = "\u00a0:" if french else ":"
    assert f"Driver 2{colon} gain" in checked, checked
    assert f"{'HP 2' if french else 'Driver 2'}{colon} gain" in checked, checked
    assert checked.count(f"Driver 2{colon} gain") == (1 if french else 2), checked
    window.quit()
