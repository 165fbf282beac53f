"""Whole measurements through the real ALSA back end."""

import os
import signal
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest


def test_lists_the_usable_devices_with_the_default_first(loopback, program):
    devices = [line.split() for line in program("measure_loopback").splitlines()]
    inputs = [name for direction, name, _ in devices if direction == "in"]
    assert inputs[0] == "default" and loopback.INPUT in inputs
    assert not {"null", "samplerate", "upmix"} & set(inputs)


def test_a_wire_is_flat_and_on_time(loopback, program):
    printed = program("measure_loopback", loopback.INPUT, loopback.OUTPUT, 5)
    assert "rejected" not in printed, printed
    ir = np.array(printed.split(), dtype=float)
    assert np.argmax(np.abs(ir)) == 241
    level_db = 20 * np.log10(np.abs(np.fft.rfft(ir, loopback.RATE)))
    np.testing.assert_allclose(level_db[50:20001], -6.0, atol=0.05)


@pytest.mark.parametrize("frames", [512, 2048])
def test_without_a_timing_reference_a_wire_is_kept_whole_and_arrives_within_the_stated_uncertainty(
    loopback, program, frames
):
    printed = program("measure_loopback", loopback.INPUT, loopback.OUTPUT, 3, frames)
    assert "rejected" not in printed, printed
    arrival, *samples = printed.splitlines()
    word, arrival_ms, uncertainty_ms, jitter_ms = arrival.split()
    arrival_ms, uncertainty_ms, jitter_ms = float(arrival_ms), float(uncertainty_ms), float(jitter_ms)
    ir = np.array(samples, dtype=float)
    # What the sound server tells of its delays is not exact to the sample. A wire arrives at once: the arrival that
    # the timestamps give lies within the uncertainty that the capture states.
    assert word == "arrival" and abs(arrival_ms) <= uncertainty_ms
    # Nor is that uncertainty wider than the manual says: 15 ms, or three times the jitter when that is more, while the
    # streams jitter by no more than 10 ms and so move the recording.
    if jitter_ms <= 10.0:
        assert uncertainty_ms == pytest.approx(max(15.0, 3.0 * jitter_ms)), jitter_ms
    # Early or late within that, nothing of it was cut: the wire is as flat as with a timing reference.
    level_db = 20 * np.log10(np.abs(np.fft.rfft(ir, loopback.RATE)))
    np.testing.assert_allclose(level_db[50:20001], -6.0, atol=0.05)


def measuring_program(home):
    """The test program that runs with this home; there is one while `wait_until_measuring` holds."""
    for entry in Path("/proc").iterdir():
        try:
            command = (entry / "cmdline").read_bytes().split(b"\0")[0]
            environment = (entry / "environ").read_bytes().split(b"\0")
        except (OSError, ValueError):
            continue
        if command.endswith(b"/measure_loopback") and f"HOME={home}".encode() in environment:
            return int(entry.name)
    raise AssertionError("the measuring program is not running")


@pytest.mark.parametrize("frozen_s", [0.1, 0.6])
def test_a_program_held_up_within_what_the_output_holds_measures_whole_and_one_held_longer_is_refused(
    loopback, program, home, frozen_s
):
    # Each output holds a quarter of a second: a program kept waiting for less loses nothing, while one kept longer
    # leaves the device to run dry in the middle of the sweep, which a sound server may not tell.
    with ThreadPoolExecutor() as pool:
        printed = pool.submit(program, "measure_loopback", loopback.INPUT, loopback.OUTPUT, 15, 512)
        loopback.wait_until_measuring()
        # Into the 15 s sweep, after its half second of silence.
        time.sleep(1.0)
        held = measuring_program(home)
        os.kill(held, signal.SIGSTOP)
        time.sleep(frozen_s)
        os.kill(held, signal.SIGCONT)
        printed = printed.result()
    if frozen_s < 0.25:
        assert "rejected" not in printed, printed
        ir = np.array(printed.splitlines()[1:], dtype=float)
        level_db = 20 * np.log10(np.abs(np.fft.rfft(ir, loopback.RATE)))
        np.testing.assert_allclose(level_db[50:20001], -6.0, atol=0.05)
    else:
        assert "Recording rejected due to excessive timing jitter." in printed
        assert "The audio device dropped samples." in printed


def test_a_device_that_goes_in_mid_sweep_is_reported(loopback, program):
    with ThreadPoolExecutor() as pool:
        printed = pool.submit(program, "measure_loopback", loopback.INPUT, loopback.OUTPUT, 15)
        loopback.wait_until_measuring()
        loopback.unplug()
        # The sound server was both devices: the message leads with them, and ends with one full stop. On a busy
        # machine a paragraph may follow that tells of a stream that started late.
        message = printed.result().strip()
        assert "rejected: Both audio devices were lost during the measurement. Input: The audio device" in message
        assert "Output: The audio device is no longer available" in message and "jitter" not in message
        lost, *started_late = message.split("\n\n")
        assert lost.endswith("settings.") and ".." not in message
        late = ("The input stream started", "The output stream started")
        assert all(paragraph.startswith(late) for paragraph in started_late), message
