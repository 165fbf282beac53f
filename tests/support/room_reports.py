"""Rooms made of given responses through the assistant's tools, and the sections of their analysis report."""

import numpy as np
from scipy.io import wavfile


def import_positions(assistant, folder, responses, rate, bits=32):
    """A room of one position for each response, written as 16-bit or float WAV; the report of its analysis."""
    assistant.ok("new_project", mode="room_calibration")
    for _ in responses[1:]:
        assistant.ok("edit_drivers", action="add")
    for position, ir in enumerate(responses, start=1):
        path = folder / f"position{position}.wav"
        samples = np.round(ir * 32767).astype(np.int16) if bits == 16 else ir.astype(np.float32)
        wavfile.write(path, rate, samples)
        assistant.ok("import_measurements", driver=position, files=[path])
    return assistant.ok("get_room_analysis")


def section(report, heading):
    """The report's section under `## heading`, up to the next one."""
    start = report.index(f"\n## {heading}")
    end = report.find("\n## ", start + 1)
    return report[start : end if end >= 0 else None]
