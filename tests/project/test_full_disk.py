"""Untitled work at the end of a session whose home is on a full file system (a 64 KB tmpfs, in a mount namespace of
the window's own). At SIGTERM, as at logout, the work goes to the first folder that takes it, the runtime folder and
then the temporary one, the log says where, and the next start offers it back and says where it was found. Where
no folder takes it, the exit fails and says so."""

import errno
import os
import subprocess
from pathlib import Path

import pytest
from support.korvel_window import read_project, scaled, wait_for
from support.mcp_client import connect

FILE_SYSTEM_BYTES = 64 * 1024
# The home becomes a small tmpfs with the folders that the window's variables name there, made empty; then the
# window starts.
SMALL_HOME = 'mount -t tmpfs -o size="$1",mode=700 tmpfs "$HOME" && mkdir -m 700 $2 && shift 2 && exec "$@"'
HOME_FOLDERS = ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"]
NOWHERE = "the unsaved work could not be written anywhere"


def fill(folder):
    """Writes into `folder` until its file system has no room left."""
    with open(folder / "filler", "wb", buffering=0) as file:
        try:
            while True:
                file.write(b"\0" * 4096)
        except OSError as error:
            assert error.errno == errno.ENOSPC, error


@pytest.fixture
def outside(desktop):
    """The runtime and temporary folders that a test may give the windows in place of those in their home, which
    stand on the small file system with it."""
    if subprocess.run([*desktop.prefix, "unshare", "--mount", "true"], capture_output=True).returncode != 0:
        pytest.skip("this system refuses the user and mount namespaces that would put the home on a small tmpfs")
    folders = {"XDG_RUNTIME_DIR": desktop.folder / "run", "TMPDIR": desktop.folder / "tmp"}
    for folder in folders.values():
        folder.mkdir(mode=0o700)
    desktop.env["KORVEL_LOG"] = "debug"
    desktop.env["KORVEL_LIVE"] = str(desktop.folder / "assistant.sock")
    return folders


def start_on_small_home(desktop):
    """Starts the window with its home on a small tmpfs of its own."""
    inside = [desktop.env[name] for name in HOME_FOLDERS if Path(desktop.env[name]).is_relative_to(desktop.home)]
    plain = desktop.prefix
    small_home = ["unshare", "--mount", "sh", "-c", SMALL_HOME, "small-home", FILE_SYSTEM_BYTES, " ".join(inside)]
    desktop.prefix = [*plain, *small_home]
    try:
        return desktop.start()
    finally:
        desktop.prefix = plain


def leave_untitled_work_on_a_full_home(desktop):
    """Makes untitled work of three drivers through the assistant, fills the window's home, and ends the window as
    a logout would; returns its exit status and log."""
    window = start_on_small_home(desktop)
    assistant = connect(desktop, window)
    for _ in range(2):
        assistant.ok("edit_drivers", action="add")
    assistant.close()
    # The home as the window sees it: its mount namespace hides the tmpfs from every other process.
    home = Path(f"/proc/{window.process.pid}/root{desktop.home}")
    # Once the start has proved itself, its record goes, which would leave room for the work.
    wait_for(lambda: not (home / "data" / "Korvel" / "startup_attempts").exists(), "the start to prove itself")
    fill(home)
    window.process.terminate()
    return window.process.wait(timeout=scaled(60)), window.log()


@pytest.mark.parametrize("kept_in", ["XDG_RUNTIME_DIR", "TMPDIR"])
def test_work_that_the_full_home_cannot_take_is_kept_elsewhere_and_offered_back(desktop, outside, kept_in):
    desktop.env["TMPDIR"] = str(outside["TMPDIR"])
    if kept_in == "XDG_RUNTIME_DIR":
        desktop.env["XDG_RUNTIME_DIR"] = str(outside["XDG_RUNTIME_DIR"])
        kept = outside["XDG_RUNTIME_DIR"] / "korvel" / "recovered_session.kvl"
    else:
        # The runtime folder stands on the full home too.
        kept = outside["TMPDIR"] / f"korvel-{os.geteuid()}" / "recovered_session.kvl"
    status, log = leave_untitled_work_on_a_full_home(desktop)

    assert status == 0, log
    assert f"wrote unsaved-session recovery to {kept}" in log, log
    assert "the usual place took no recovery file" in log
    assert len(read_project(kept)["speakers"]) == 3

    window = desktop.start()
    window.wait_for_log(f"Recovered unsaved session from {kept}")
    told = f"Unsaved session from last time recovered from {kept}, where it went because the data folder took no file"
    assert any(text.startswith(told) for _, text in window.toasts()), window.toasts()
    assistant = connect(desktop, window)
    assert "## Drivers (3)" in assistant.ok("get_project")
    assistant.close()
    window.process.terminate()
    window.wait_for_exit()


def test_an_exit_that_can_keep_the_work_nowhere_fails_and_says_so(desktop, outside):
    status, log = leave_untitled_work_on_a_full_home(desktop)
    assert status == 1, log
    assert NOWHERE in log
