"""The splicing wizard of the real window, walked through on the example loudspeaker: its woofer's near-field captures
of cone and port are spliced onto every far-field measurement, in both themes, at the smallest size and at twice the
scale. Each step is kept as a picture, and copied to KORVEL_SCREENSHOTS when that names a folder."""

import base64
import importlib.machinery
import importlib.util
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image, ImageStat
from support.korvel_window import pause, read_project, wait_for
from support.mcp_client import start_with_window

ROOT = Path(__file__).resolve().parent.parent.parent
IR_WINDOW = "Driver 1 - Impulse Response"
WIZARD = "Near-field / Far-field Splicing"
# In points, which are pixels at the normal scale. The IR window, narrow:
POLAR = (1313, 22)  # the switch, in the window in polar mode
NEAR_FIELD_CARD = (148, 469)
OPEN_WIZARD = (95, 550)  # below the line that tells what the measurements hold of the splice
# The wizard: each step's button in the step bar, and the apply button of the last one.
STEPS = [(72, 80), (167, 80), (267, 80), (378, 80), (481, 80), (560, 80), (630, 80)]
APPLY = (106, 172)
TOAST_SECONDS = 4  # a little longer than a toast stays
MEASUREMENTS = 71  # the woofer's: on axis and every 10 degrees of both orbits

LOOKS = [
    pytest.param((1920, 1200), "Dark", 1, id="dark"),
    pytest.param((1920, 1200), "Light", 1, id="light"),
    # The windows are twice as large in pixels.
    pytest.param((2800, 2100), "Dark", 2, id="dark-200"),
    pytest.param((2800, 2100), "Light", 2, id="light-200"),
]


def example_model():
    """scripts/example as a module, to render its loudspeaker's model at any length."""
    loader = importlib.machinery.SourceFileLoader("example", str(ROOT / "scripts" / "example"))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("example", loader))
    loader.exec_module(module)
    return module


def level_db(samples, n, freqs_hz, rate_hz):
    bins = np.fft.rfft(samples, n)
    return 20 * np.log10(np.abs(bins[np.round(np.asarray(freqs_hz) * n / rate_hz).astype(int)]))


def place_of(window, title):
    lines = window.desktop.run("xwininfo", "-id", window.id(title)).splitlines()
    fields = (line.split(":", 1) for line in lines if ":" in line)
    return {key.strip(): int(value) for key, value in fields if value.strip().lstrip("-").isdigit()}


def picture_of(window, title, path):
    """The window as it is on the screen."""
    place = place_of(window, title)
    window.screenshot(path, title=title)
    left, top = place["Absolute upper-left X"], place["Absolute upper-left Y"]
    picture = Image.open(path).crop((left, top, left + place["Width"], top + place["Height"]))
    picture.save(path)
    return picture


def still_picture(window, title, path, unlike=None):
    """The window once it has stopped changing, and looks unlike the picture `unlike` if one is given."""
    last = [None]

    def settled():
        pause(0.25)
        picture = picture_of(window, title, path)
        still = picture.tobytes() == last[0]
        last[0] = picture.tobytes()
        return picture if still and last[0] != unlike else None

    return wait_for(settled, f"the window {title!r} to show something new")


def solves_done(log):
    """Whether no solve of the boundary elements waits or runs, as the program tells each time that changes. Asked once
    the wizard is open, this covers its own solve, which it asks for as it first shows: the polar view and the
    assistant's change may have asked for others before."""
    told = re.findall(r"\[bem\] (?:solves wait or run|no solve waits or runs)", log)
    return bool(told) and told[-1] == "[bem] no solve waits or runs"


@pytest.mark.parametrize("desktop, theme, scale", LOOKS, indirect=["desktop"])
def test_the_wizard_splices_the_example_woofer_step_by_step(desktop, home, tmp_path, theme, scale):
    desktop.start_in_look(home, theme, scale)

    example = tmp_path / "two-way"
    subprocess.run([sys.executable, ROOT / "scripts" / "example", example], check=True)
    assistant = start_with_window(desktop)
    window = assistant.window
    assistant.ok("import_measurements", driver=1, files=sorted((example / "woofer").glob("*.wav")))
    report = assistant.ok(
        "set_nearfield_splice",
        driver=1,
        elements=[
            {"kind": "cone", "file": str(example / "nearfield" / "woofer_cone.wav"), "mic_distance_mm": 5},
            {"kind": "vent", "file": str(example / "nearfield" / "woofer_port.wav"), "mic_distance_mm": 5},
        ],
    )
    cone, port = re.findall(r"\(radiator (\d+)\)", report)
    # As the example measures them: a cone of 65 mm radius, and a port of 25 mm, 170 mm below it.
    assistant.ok(
        "set_driver_geometry",
        driver=1,
        radiators=[{"id": int(cone), "sd_cm2": 132.7}, {"id": int(port), "v_mm": -170, "sd_cm2": 19.6}],
    )

    at = lambda point: (point[0] * scale, point[1] * scale)
    assistant.ok("show_window", window="ir_management", driver=1)
    window.id(IR_WINDOW)
    wait_for(lambda: place_of(window, IR_WINDOW)["Width"] == 1380 * scale, "the IR window in polar mode")
    window.click(*at(POLAR), title=IR_WINDOW)
    wait_for(lambda: place_of(window, IR_WINDOW)["Width"] < 1380 * scale, "the IR window without the polar view")
    window.wait_for_log("[bem] solve")  # The splice's enclosure is solved as soon as its elements are placed.
    # The toasts of the assistant's changes cover the narrow window's cards until they go, away from the pointer.
    desktop.run("xdotool", "mousemove", 0, 0)
    pause(TOAST_SECONDS)
    before = still_picture(window, IR_WINDOW, tmp_path / "ir-window.png").tobytes()
    window.click(*at(NEAR_FIELD_CARD), title=IR_WINDOW)
    still_picture(window, IR_WINDOW, tmp_path / "ir-window.png", unlike=before)
    window.click(*at(OPEN_WIZARD), title=IR_WINDOW)
    window.id(WIZARD)
    # The smallest size a user is expected to work at, in points.
    desktop.run("xdotool", "windowsize", "--sync", window.id(WIZARD), 1000 * scale, 700 * scale)
    wait_for(lambda: solves_done(window.log()), "the enclosure's solve", timeout=300)

    pictures = os.environ.get("KORVEL_SCREENSHOTS")
    shown = None
    for number, button in enumerate(STEPS, 1):
        window.click(*at(button), title=WIZARD)
        if number == len(STEPS):
            window.click(*at(APPLY), title=WIZARD)
            window.wait_for_log(f"[splice] applied to {MEASUREMENTS} measurement(s) of driver 1")
        path = tmp_path / f"nearfield-splicing-{number}-{theme.lower()}-{scale * 100}.png"

        picture = still_picture(window, WIZARD, path, unlike=shown)
        shown = picture.tobytes()
        assert picture.size == (1000 * scale, 700 * scale), picture.size
        brightness = ImageStat.Stat(picture.convert("L")).mean[0]
        assert brightness < 110 if theme == "Dark" else brightness > 150, (number, brightness)
        if pictures:
            shutil.copy(path, Path(pictures) / path.name)

    assert f"Measurements spliced: {MEASUREMENTS} of {MEASUREMENTS}." in assistant.ok("get_nearfield_splice", driver=1)
    saved = tmp_path / "spliced.kvl"
    assistant.ok("save_project", path=saved)
    (woofer,) = read_project(saved)["speakers"]
    assert len(woofer["measurements"]) == MEASUREMENTS
    assert all(measurement["spliced_ir"] for measurement in woofer["measurements"])
    window.quit()

    # The example's captures and far field come from one model of its box: the splice gives that model's far field at
    # 1 m, rendered long enough that nothing of it is cut, from half the box's tuning up to 20 kHz, where the windowed
    # far field stands alone. At half the tuning the net flow of the vented box is what is left of its cone's and its
    # port's, each 12 dB louder, so that this holds only when each is separated right to a few per cent: the captures'
    # lead-in lets the separation take out what comes before their sound. Further down the far field at 1 m of two
    # flows 170 mm apart that all but cancel turns on where the microphone stands, to a few per cent of each: the
    # example takes their paths as parallel, and the splice its microphone where the enclosure places it by default.
    (on_axis,) = (m for m in woofer["measurements"] if (m["horizontal_angle"], m["vertical_angle"]) == (0, 0))
    spliced = np.frombuffer(base64.b64decode(on_axis["spliced_ir"]))
    model = example_model()
    model.LENGTH = 1 << 17
    freqs_hz = np.geomspace(model.TUNING_HZ / 2, 20000, 200)
    n = 1 << 18
    difference_db = level_db(spliced, n, freqs_hz, model.RATE_HZ) - level_db(
        model.woofer_response(0, 0), n, freqs_hz, model.RATE_HZ
    )
    worst = np.argmax(np.abs(difference_db))
    assert np.abs(difference_db[worst]) < 1.0, (freqs_hz[worst], difference_db[worst])

    # Below 10 Hz, where the model falls away, the splice lies on a floor: its blend rings a little before the capture's
    # time zero, and what rings there is lost with what the stored response does not hold. It stays far under the pass
    # band.
    pass_band_db = np.median(level_db(spliced, n, np.geomspace(50, 2000, 120), model.RATE_HZ))
    floor_hz = np.geomspace(1, 10, 60, endpoint=False)
    floor_db = level_db(spliced, n, floor_hz, model.RATE_HZ)
    loudest = np.argmax(floor_db)
    assert floor_db[loudest] < pass_band_db - 50, (floor_hz[loudest], floor_db[loudest] - pass_band_db)
