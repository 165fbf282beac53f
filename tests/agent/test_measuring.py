"""An assistant measures through a real sound card whose output comes back on its input, as the user allows."""

import re

import numpy as np

# Where Allow lies under the questions of a measurement and of a sound-card calibration.
ALLOW_MEASURE = (405, 513)
ALLOW_CALIBRATION = (406, 529)


def allowed(assistant, button, tool, **arguments):
    call = assistant.start(tool, **arguments)
    assistant.window.wait_for_log(f"asks {tool}")
    assistant.window.click(*button)
    return assistant.finish(call)


def levels_db(table):
    return np.array([float(level) for level in re.findall(r"^\| [\d.]+k? \| ([-+\d.]+) \|", table, re.M)])


def test_a_driver_and_the_sound_card_are_measured_once_allowed(loopback, assistant):
    # Long buffers for a busy machine.
    assert assistant.ok("set_audio_setup", buffer_size=2048).startswith("Changed: buffer 2048 samples.\n\n")

    ok, reply = allowed(assistant, ALLOW_MEASURE, "measure", driver=1)
    assert ok and reply.startswith(
        "Measured: Driver 1 on axis. The driver has 1 measurement(s); the filters are recomputed. Look at the result "
        "with get_response (stage: measured) or check_project. Timing: arrival "
    ), reply
    # Without a timing reference the answer says when the wire's response arrived, within the uncertainty it gives.
    arrival_ms, uncertainty_ms = re.fullmatch(
        r".* Timing: arrival ([-+][\d.]+) ms ± ([\d.]+) ms \(no timing reference\)\.", reply, re.S
    ).groups()
    assert abs(float(arrival_ms)) <= float(uncertainty_ms), reply
    measured = assistant.ok("get_response", of="driver", driver=1, stage="measured", f_min=100, f_max=10000)
    assert np.ptp(levels_db(measured)) < 0.5, measured

    ok, saved = allowed(assistant, ALLOW_CALIBRATION, "measure_soundcard_calibration", name="Loop", make_default=True)
    assert ok and saved.startswith('Measured and saved the soundcard calibration "Loop" ('), saved
    assert ' Hz), the default for new drivers. Each driver picks it' in saved
    assert '- Soundcard calibrations: "Loop" (48000 Hz); default for new drivers: "Loop"' in assistant.ok(
        "get_audio_setup"
    )
