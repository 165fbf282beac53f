"""Rooms made of given responses through the assistant's tools, and the sections of their analysis report; Korvel's
reading of responses' bands and copies through its test programs."""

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


DECAY_TIMES = ["edt", "t20", "t30"]


def read_room_bands(program, folder, rate, responses):
    """Korvel's reading of responses at a rate, through the read_room_bands program: {(response, band): figures}, with
    the band's margin, whether it ends cut in its decay, each decay time's status, time and reasons in English and
    French, and its clarity (None for each figure it lacks) with the reasons, English and French, where the noise withholds
    it (empty where not), and whether the band ends no higher than the rounding of the file's samples."""
    paths = []
    for i, ir in enumerate(responses):
        paths.append(folder / f"{rate}-{i}.f64")
        np.asarray(ir, "<f8").tofile(paths[-1])
    bands = {}
    for line in program("read_room_bands", rate, *paths).splitlines():
        fields, *reasons = line.split("\t")
        position, band, margin, ending, *rest = fields.split()
        figures = {"margin": float(margin), "cut": ending == "cut"}
        for k, name in enumerate(DECAY_TIMES):
            figures[name] = (rest[2 * k], float(rest[2 * k + 1]), reasons[2 * k], reasons[2 * k + 1])
        for k, name in enumerate(["c50", "c80", "d50", "ts"]):
            figures[name] = None if rest[6 + k] == "-" else float(rest[6 + k])
        figures["clarity_noise"] = (reasons[6], reasons[7])
        figures["rounding"] = reasons[8] == "rounding"
        bands[(int(position) - 1, float(band))] = figures
    return bands


def read_copies(program, folder, rate, responses):
    """Korvel's reading of each response as a room of its own: ([(delay ms, level)], zone (delay ms, dB) or None)."""
    paths = []
    for i, ir in enumerate(responses):
        paths.append(folder / f"{rate}-{i}.f64")
        np.asarray(ir, "<f8").tofile(paths[-1])
    readings = [([], None) for _ in responses]
    for line in program("read_room_copies", rate, *paths).splitlines():
        position, *fields = line.split()
        rows, zone = readings[int(position) - 1]
        if fields[0] != "zone":
            rows.append((float(fields[0]), float(fields[1])))
        elif fields[1] != "none":
            readings[int(position) - 1] = (rows, (float(fields[1]), float(fields[2])))
    return readings
