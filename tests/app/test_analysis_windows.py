"""The analysis windows in the real window, on the example loudspeaker with a first driver measured with Korvel's
sweep: each opens from its key and from the View menu, the spectrogram follows its colour range dragged for five
seconds, one window closed while it computes leaves nothing running, the threads stay bounded, and Korvel then quits
as usual."""

import os
import subprocess
import threading
import time
from pathlib import Path

from support.example_loudspeaker import saved_example_loudspeaker
from support.korvel_window import Window, wait_for
from support.mcp_client import connect

SPECTROGRAM = "Spectrogram — Predicted Sum"
DIRECTIVITY = "Directivity Analysis"
DISTORTION = "Distortion Impulse Responses"
SWEEP = "Sweep Spectrogram"
VIEW_MENU = (105, 14)
# The entries of the View menu, in the window's pixels.
MENU_ENTRIES = {DIRECTIVITY: (150, 43), SPECTROGRAM: (150, 67), DISTORTION: (150, 91), SWEEP: (150, 115)}
# The bottom of the spectrogram's colour range, in its window's pixels.
COLOUR_RANGE_BOTTOM = (206, 99)
# Under the thread sanitizer the example's curves and maps take minutes.
PATIENT_S = 900
# The threads of the analysis jobs, as the kernel names them (in 15 characters).
JOB_THREADS = ("spectrogram", "korvel-sonogram", "sweep-spectrogr")


def swept_example(desktop, tmp_path, build_dir):
    """The example loudspeaker, after a first driver measured with Korvel's sweep through x + 0.1 x² and switched off,
    so that the sum stays the example's. Returns the project's path."""
    path, _ = saved_example_loudspeaker(desktop, tmp_path)
    capture = tmp_path / "Swept_dist_v0h0.wav"
    subprocess.run([build_dir / "tests" / "swept_capture", capture], check=True)
    window = desktop.start(path)
    assistant = connect(desktop, window)
    assistant.ok("edit_drivers", action="add", name="Swept")
    assistant.ok("import_measurements", driver=3, files=[capture])
    assistant.ok("set_driver", driver=3, enabled=False)
    assistant.ok("edit_drivers", action="move", driver=3, to_position=1)
    assistant.ok("save_project", path=path)
    window.quit()
    return path


def threads(window):
    """The names of the window's threads."""
    names = []
    for task in Path(f"/proc/{window.process.pid}/task").iterdir():
        try:
            names.append((task / "comm").read_text().strip())
        except OSError:
            pass  # The thread ended meanwhile.
    return names


def job_threads(window):
    return [name for name in threads(window) if name in JOB_THREADS]


class ThreadWatch:
    """Counts a window's threads every few milliseconds while it is on: the most at once, of all and of the jobs, and
    the names of the jobs seen."""

    def __init__(self, window):
        self.window = window
        self.most, self.most_jobs, self.jobs_seen = 0, 0, set()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch)

    def _watch(self):
        while not self._stop.is_set():
            names = threads(self.window)
            jobs = [name for name in names if name in JOB_THREADS]
            self.most, self.most_jobs = max(self.most, len(names)), max(self.most_jobs, len(jobs))
            self.jobs_seen.update(jobs)
            time.sleep(0.005)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *_):
        self._stop.set()
        self._thread.join()


def opened_and_closed(desktop, window, title, open_it):
    open_it()
    wait_for(lambda: title in desktop.windows(), f"the {title} window")
    window.close(title=title)
    wait_for(lambda: title not in desktop.windows(), f"the {title} window to close")


def interface_cpu_s(window):
    """The processor time that the interface thread has taken so far."""
    fields = Path(f"/proc/{window.process.pid}/task/{window.process.pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def at_rest(window, title):
    """The window's picture once no job runs, the interface thread idles and the picture has not changed for a second;
    the pointer waits off the windows. A new picture of the spectrogram takes the interface thread a while to hand to
    the display: until then the screen shows the frame before."""
    window.desktop.run("xdotool", "mousemove", 1915, 1195)
    seen = {"picture": None, "since": time.monotonic(), "cpu": interface_cpu_s(window)}

    def resting():
        time.sleep(0.1)
        now = window.picture(title).tobytes()
        if now != seen["picture"] or job_threads(window) or interface_cpu_s(window) - seen["cpu"] > 0.1:
            seen.update(picture=now, since=time.monotonic(), cpu=interface_cpu_s(window))
            return None
        return now if time.monotonic() - seen["since"] >= 1.0 else None

    return wait_for(resting, f"the {title} window to come to rest", PATIENT_S)


def test_each_analysis_window_opens_from_its_key_and_its_menu_entry_and_one_closed_in_mid_job_leaves_nothing_behind(
    desktop, tmp_path, build_dir
):
    swept_example(desktop, tmp_path, build_dir)
    desktop.env["KORVEL_LOG"] = "debug"
    # It reopens the project that it saved last; named once more on the command line, it would be opened twice, and
    # the second would close the windows opened meanwhile.
    window = desktop.start()
    wait_for(lambda: "Project loaded successfully" in window.log(), "the project to open")
    assert Path(f"/proc/{window.process.pid}/comm").read_text().strip() == "korvel"

    # Closed as soon as it shows: while its first map is being computed, or, where the map took less than the window
    # took to show, once it is done. Either way no job is left behind. (Waiting to see the job's thread first waited
    # forever whenever the map was done before a look at the threads came round.)
    window.key("w")
    wait_for(
        lambda: SPECTROGRAM in desktop.windows() or "spectrogram" in job_threads(window),
        "the spectrogram window or its job",
        PATIENT_S,
    )
    window.close(title=SPECTROGRAM)
    wait_for(lambda: SPECTROGRAM not in desktop.windows(), "the spectrogram window to close")
    wait_for(lambda: not job_threads(window), "the spectrogram's job to end", PATIENT_S)
    # Every thread of the program's own is there now, its pool of workers too.
    at_rest(window, Window.MAIN)
    resting = len(threads(window))

    window.key("r")
    wait_for(lambda: DIRECTIVITY in desktop.windows(), "the directivity window")
    window.wait_for_log("[DirectivitySonogram] Async generation completed", timeout=PATIENT_S)
    window.close(title=DIRECTIVITY)
    wait_for(lambda: DIRECTIVITY not in desktop.windows(), "the directivity window to close")

    opened_and_closed(desktop, window, DISTORTION, lambda: window.key("j"))
    for title, entry in MENU_ENTRIES.items():
        opened_and_closed(desktop, window, title, lambda: window.choose(VIEW_MENU, entry))
    wait_for(lambda: not job_threads(window), "the jobs of the closed windows to end", PATIENT_S)
    assert len(threads(window)) <= resting + 2, threads(window)

    # The first driver was measured with the sweep: its map is drawn, in many more colours than a notice has.
    window.choose(VIEW_MENU, MENU_ENTRIES[SWEEP])
    wait_for(lambda: SWEEP in desktop.windows(), "the sweep spectrogram window")
    at_rest(window, SWEEP)
    assert len(window.picture(SWEEP).getcolors(1 << 20)) > 1000

    # The bottom of the colour range, dragged to and fro for five seconds: the window follows all the while, and the
    # jobs that each value starts do not pile up.
    window.key("w")
    wait_for(lambda: SPECTROGRAM in desktop.windows(), "the spectrogram window again")
    at_rest(window, SPECTROGRAM)
    x, y = COLOUR_RANGE_BOTTOM
    spectrogram = window.id(SPECTROGRAM)
    desktop.run("xdotool", "windowactivate", "--sync", spectrogram, "mousemove", "--window", spectrogram, x, y)
    desktop.run("xdotool", "mousedown", 1)
    pictures = set()
    with ThreadWatch(window) as watch:
        start = time.monotonic()
        while (elapsed := time.monotonic() - start) < 5.0:
            offset = round(120 * abs((elapsed % 2.0) - 1.0)) - 60
            desktop.run("xdotool", "mousemove", "--window", spectrogram, x + offset, y)
            pictures.add(window.picture(SPECTROGRAM).tobytes())
        desktop.run("xdotool", "mouseup", 1)
    assert len(pictures) >= 5, "the window did not follow the drag"
    # A cancelled job ends once it next looks at its flag; the thread sanitizer's loops run on threads of their own.
    assert watch.most_jobs <= 8 and watch.most <= resting + 24, (watch.most_jobs, watch.most, resting)
    # Its last value wins: the picture is that of the saved value, computed afresh in the next run.
    dragged = at_rest(window, SPECTROGRAM)
    saved = window.log().count("Saved project to")
    window.key("ctrl+s")
    window.wait_for_log("Saved project to", count=saved + 1)
    window.quit()
    window = desktop.start()
    wait_for(lambda: "Project loaded successfully" in window.log(), "the project to open again")
    window.key("w")
    wait_for(lambda: SPECTROGRAM in desktop.windows(), "the spectrogram window in the next run")
    assert at_rest(window, SPECTROGRAM) == dragged

    window.quit()
