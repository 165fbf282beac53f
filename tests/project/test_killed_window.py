"""The real window killed at random moments while its project is edited and saved, or while it recovers unsaved work.
Every time, the project opens again, holding what the last finished save wrote or, after a kill during a save, what
that save was writing, and the unsaved work is still there to recover.

KORVEL_KILLS (8) sets how many kills of each kind, 200 for the long run, and KORVEL_KILL_SEED (1) the seed that draws
the moments."""

import itertools
import os
import random
import re
import time

import pytest
from support.example_loudspeaker import saved_example_loudspeaker
from support.korvel_window import read_project, wait_for
from support.mcp_client import connect

KILLS = int(os.environ.get("KORVEL_KILLS", "8"))
SEED = int(os.environ.get("KORVEL_KILL_SEED", "1"))
SAVED = re.compile(r"Saved project to '.*' in (\d+) ms")
FINISHED_SAVE = "[AutoSave] Saved project to"  # The log's word for a save of the worker that has been written.
OPENED = re.compile(r"Project loaded successfully|Failed to (load|read) project|Project version .* not supported")
RECOVERED = "Recovered unsaved session"


def saved_gain_db(path):
    return read_project(path)["speakers"][0]["gain"]


def open_in_full(desktop, path):
    """Starts the window on the project, which must open it as it is, without falling back to what it can read."""
    window = desktop.start(path)
    wait_for(lambda: OPENED.search(window.log()), "the project to open or fail")
    log = window.log()
    assert f"Project loaded successfully: {path}" in log and "compatibility mode" not in log, log
    return window


def temporary_files(path):
    """The files that saves of the project leave behind when they are cut short."""
    return len(list(path.parent.glob("korvel_tmp_??????.kvl")))


@pytest.fixture
def two_way(desktop, tmp_path):
    """The example two-way loudspeaker with its measurements at every angle, as Korvel saves it, and how many
    milliseconds that save took."""
    path, window = saved_example_loudspeaker(desktop, tmp_path)
    return path, int(SAVED.search(window.log())[1])


def test_the_project_opens_after_every_kill_during_edits_and_saves(desktop, two_way):
    path, save_ms = two_way
    moments = random.Random(SEED)
    # Quarters of a decibel are exact in binary, so that a gain reads back as it was given.
    gains_db = (-0.25 * (1 + n % 200) for n in itertools.count())
    may_hold = {saved_gain_db(path)}
    kills_during_saves = 0
    desktop.env["KORVEL_LOG"] = "debug"
    for kill in range(1, KILLS + 1):
        window = open_in_full(desktop, path)
        saved = saved_gain_db(path)
        assert saved in may_hold, f"kill {kill}: the file holds a gain of {saved} dB, not one of {may_hold}"
        assert temporary_files(path) == 0, f"kill {kill}: the start left what earlier kills cut short"
        assistant = connect(desktop, window)

        for _ in range(moments.randint(0, 2)):
            saved = next(gains_db)
            assistant.ok("set_driver", driver=1, gain_db=saved)
            finished = window.log().count(FINISHED_SAVE)
            window.key("ctrl+s")
            window.wait_for_log(FINISHED_SAVE, finished + 1)

        edited = next(gains_db)
        assistant.ok("set_driver", driver=1, gain_db=edited)
        during_save = moments.random() < 0.6
        if during_save:
            window.key("ctrl+s")
        time.sleep(moments.uniform(0, 2 * save_ms / 1000))
        # The assistant's server goes first: a request of its own to a window that is gone would start another.
        assistant.process.kill()
        assistant.process.wait()
        window.kill()
        kills_during_saves += temporary_files(path)
        may_hold = {saved, edited} if during_save else {saved}

    window = open_in_full(desktop, path)
    assert saved_gain_db(path) in may_hold
    window.quit()
    print(f"{KILLS} kills, {kills_during_saves} of them while a save was being written")


def test_unsaved_work_outlives_every_kill_while_it_is_recovered(desktop, home):
    recovery = home / "state" / "korvel" / "recovered_session.kvl"
    attempts = home / "data" / "Korvel" / "startup_attempts"
    desktop.env["KORVEL_LIVE"] = str(desktop.folder / "assistant.sock")
    window = desktop.start()
    assistant = connect(desktop, window)
    for _ in range(2):
        assistant.ok("edit_drivers", action="add")
    assistant.close()
    window.process.terminate()  # As at logout.
    window.wait_for_exit()
    assert len(read_project(recovery)["speakers"]) == 3

    moments = random.Random(SEED)
    desktop.env["KORVEL_LOG"] = "debug"
    for kill in range(1, KILLS + 1):
        attempts.unlink(missing_ok=True)  # Each start recovers, as after a start that reached its window.
        window = desktop.start()
        window.wait_for_log(RECOVERED)
        time.sleep(moments.uniform(0, 0.3))
        window.kill()
        assert len(read_project(recovery)["speakers"]) == 3, f"kill {kill}"

    # After a start that did not reach its window, the file is set aside, as the one that may have ended it.
    attempts.write_text("1")
    window = desktop.start()
    window.wait_for_log("The recovery file is kept as")
    (aside,) = recovery.parent.glob("recovered_session_*.kvl")
    assert len(read_project(aside)["speakers"]) == 3
    window.quit()
