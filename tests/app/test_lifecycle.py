"""The real executable under a window manager: starting, handing over, saving, recovering and failing to start."""

import json
import os
import shutil
import socket
import subprocess
from pathlib import Path

import pytest
import zstandard
from support.korvel_window import Desktop, Namespaces, Window, read_project, running_programs, scaled, wait_for
from support.saved_projects import fail_to_start, save_new_project

UNSAVED = "Unsaved Changes"


@pytest.fixture
def state_dir(home):
    return home / "data" / "Korvel"


@pytest.fixture
def recovery(home):
    path = home / "state" / "korvel" / "recovered_session.kvl"
    path.parent.mkdir(parents=True, exist_ok=True)
    return path


@pytest.fixture
def box(desktop, tmp_path):
    """A project file that the program itself has saved; that run leaves its state behind."""
    path = tmp_path / "box.kvl"
    save_new_project(desktop, path).quit()
    return path


def with_gain(source, target, gain_db):
    project = read_project(source)
    project["speakers"][0]["gain"] = gain_db
    target.write_text(json.dumps(project))
    return target


def edit_state(state_dir, old, new):
    text = (state_dir / "app.ron").read_text()
    assert old in text
    (state_dir / "app.ron").write_text(text.replace(old, new))


def test_the_last_project_is_reopened_and_saved_at_exit(desktop, box, state_dir):
    shown = read_project(box)["show_step"]
    desktop.env["KORVEL_LOG"] = "debug"
    window = desktop.start()
    window.wait_for_log("[spawn_offaxis_and_di]")  # The load is over: a change from now on is the user's.
    window.key("t")
    window.quit()
    assert read_project(box)["show_step"] != shown
    assert not (state_dir / "startup_attempts").exists()


def test_an_edit_is_saved_then_undone_and_saved_again(desktop, box):
    low_pass_switch = (38, 346)  # On the first driver's card.
    before = read_project(box)["speakers"]
    desktop.env["KORVEL_LOG"] = "debug"
    window = desktop.start(box)
    window.wait_for_log("[spawn_offaxis_and_di]")

    window.click(*low_pass_switch)
    window.wait_for_log("[spawn_offaxis_and_di]", count=2)  # The edit is an undo step by now.
    window.key("ctrl+s")
    wait_for(lambda: read_project(box)["speakers"][0]["has_lp_filter"], "the edit in the file")

    window.key("ctrl+z")
    window.wait_for_log("[spawn_offaxis_and_di]", count=3)
    window.key("ctrl+s")
    wait_for(lambda: not read_project(box)["speakers"][0]["has_lp_filter"], "the undo in the file")
    assert read_project(box)["speakers"][0]["lp"] == before[0]["lp"]
    window.quit()


def test_a_second_start_hands_its_file_over(desktop, box, tmp_path):
    other = with_gain(box, tmp_path / "other.kvl", -4.0)
    window = desktop.start()
    assert desktop.launch("other.kvl", cwd=tmp_path).wait(timeout=scaled(60)) == 0
    window.wait_for_log(f"Project loaded successfully: {other}")
    window.key("ctrl+s")
    wait_for(lambda: not other.read_bytes().startswith(b"{"), "the save")
    assert read_project(other)["speakers"][0]["gain"] == -4.0
    window.quit()


def test_unsaved_work_comes_back_and_is_asked_about(desktop, box, recovery, state_dir, tmp_path):
    (state_dir / "app.ron").unlink()
    unsaved = with_gain(box, recovery, -5.0).read_bytes()
    window = desktop.start()
    window.wait_for_log("Recovered unsaved session")
    assert recovery.read_bytes() == unsaved, "until it is saved, a crash must not lose it"
    window.process.terminate()  # As at logout.
    window.wait_for_exit()

    desktop.answer_file_dialogs(tmp_path / "kept")
    window = desktop.start()
    window.close()
    window.key("Return", title=UNSAVED)
    window.wait_for_exit()
    assert read_project(tmp_path / "kept.kvl")["speakers"][0]["gain"] == -5.0
    assert not recovery.exists()


def test_corrupt_state_and_recovery_files_cost_nothing_else(desktop, recovery, state_dir):
    state_dir.mkdir()
    (state_dir / "app.ron").write_bytes(b"\x00{(garbage")
    recovery.write_bytes(b"\x28\xb5\x2f\xfd cut short")
    desktop.start().quit()
    assert (state_dir / "app.ron.bak").read_bytes() == b"\x00{(garbage"
    kept = [path.read_bytes() for path in recovery.parent.iterdir() if path.is_file() and path.suffix != ".lock"]  # Beside the hold of its file.
    assert kept == [b"\x28\xb5\x2f\xfd cut short"]


def test_the_log_and_the_work_of_an_earlier_version_move_to_the_state_folder(desktop, box, home, state_dir):
    (state_dir / "app.ron").unlink()
    shutil.rmtree(home / "state")  # As before the first start of this version.
    earlier = home / "data" / "korvel" / "recovered_session.kvl"
    earlier.parent.mkdir()
    with_gain(box, earlier, -5.0)
    earlier_log = home / "config" / "Korvel" / "logs" / "korvel.log"
    earlier_log.parent.mkdir(parents=True)
    earlier_log.write_text("an earlier version's line\n")

    window = desktop.start()
    window.wait_for_log("Recovered unsaved session")
    logs = home / "state" / "korvel" / "logs"
    assert (logs / "korvel.log").read_text().startswith("an earlier version's line\n")
    assert not earlier.parent.exists() and not earlier_log.parent.exists()
    window.process.terminate()
    window.wait_for_exit()


@pytest.mark.parametrize(
    "failures, reopened, cache_limit, language",
    [(0, True, "7.0", "French"), (1, False, "7.0", "French"), (2, False, "2.0", "French"), (3, False, "2.0", "Auto")],
)
def test_each_failed_start_restores_less(
    desktop, box, state_dir, tmp_path, failures, reopened, cache_limit, language
):
    edit_state(state_dir, "language:Auto", "language:French")
    edit_state(state_dir, "cache_limit_gb:2.0", "cache_limit_gb:7.0")
    for _ in range(failures):
        fail_to_start(desktop, tmp_path)
    window = desktop.start()
    window.quit()
    assert ("Project loaded successfully" in window.log()) == reopened
    state = (state_dir / "app.ron").read_text()
    assert f"cache_limit_gb:{cache_limit}" in state and f"language:{language}" in state


def test_the_window_comes_back_where_it_was(desktop):
    def geometry():
        return desktop.run("wmctrl", "-lG").split()[2:6]

    window = desktop.start()
    desktop.run("wmctrl", "-i", "-r", window.id(), "-e", "0,150,100,1400,800")
    wait_for(lambda: geometry()[2:] == ["1400", "800"], "the new size")
    before = geometry()
    window.quit()
    desktop.start()
    wait_for(lambda: geometry() == before, "the old place", timeout=10)


def test_a_start_without_a_display_does_not_count_as_failed(desktop, state_dir):
    desktop.env["DISPLAY"] = ":9999"
    start = desktop.launch()
    assert start.wait(timeout=scaled(60)) == 1
    assert 'cannot connect to the display (WAYLAND_DISPLAY unset, DISPLAY ":9999")' in start.output.read_text()
    assert not (state_dir / "startup_attempts").exists()


def test_an_edit_in_a_filter_window_is_saved_and_undone(desktop, box, state_dir):
    project = read_project(box)
    project["speakers"][0]["has_lp_filter"] = True
    box.write_bytes(zstandard.compress(json.dumps(project).encode()))
    edit_state(state_dir, "lp_wins_open:[false", "lp_wins_open:[true")
    low_pass = "FIR LP Filter - Driver 1"

    def saved_cutoff():
        return read_project(box)["speakers"][0]["lp"]["freq"]

    before = project["speakers"][0]["lp"]["freq"]
    window = desktop.start()
    window.click(200, 85, title=low_pass)
    window.type("2500,5", title=low_pass)
    window.key("Return", "ctrl+s", title=low_pass)
    wait_for(lambda: saved_cutoff() == 2500.5, "the typed cutoff in the file")
    window.key("ctrl+z", title=low_pass)
    window.key("ctrl+s")
    wait_for(lambda: saved_cutoff() == before, "the old cutoff in the file")
    window.quit()


def test_a_window_that_hands_its_start_over_fails_its_test_with_that_reason(desktop):
    window = desktop.start()
    with pytest.raises(AssertionError, match="handed its start over to another Korvel window"):
        desktop.start()
    window.quit()


@pytest.mark.parametrize("namespaces", ["own", "none"])
def test_a_window_that_the_start_up_watcher_relaunches_ends_with_its_desktop(
    monkeypatch, home, tmp_path, build_dir, namespaces
):
    monkeypatch.delenv("KORVEL_RESTARTED")
    if namespaces == "none":
        # As where the system allows the tests no namespace of their own: what they start then runs beside the rest.
        (tmp_path / "bin").mkdir()
        (tmp_path / "bin" / "unshare").write_text("#!/bin/sh\nexit 1\n")
        (tmp_path / "bin" / "unshare").chmod(0o755)
        monkeypatch.setenv("PATH", f"{tmp_path / 'bin'}:{os.environ['PATH']}")
    desktop = Desktop(build_dir / "korvel", tmp_path / "outputs", home=home)
    try:
        # Killed before it has run, the start counts as failed: its watcher starts it again, detached.
        killed = fail_to_start(desktop, tmp_path)
        # The desktop's own programs, and the watcher, share its home: only a window of another Korvel counts.
        def others():
            rows = (line.split(None, 4) for line in desktop.run("wmctrl", "-lp").splitlines())
            return {int(row[2]) for row in rows if len(row) == 5 and row[4] == Window.MAIN} - {killed.process.pid}

        relaunched = wait_for(others, "the relaunched window")
        assert relaunched <= set(running_programs(home, build_dir / "korvel"))
        # Ended with the desktop's programs, before its X server, whose end would end the window too.
        desktop.namespaces.close()
        assert not relaunched & set(running_programs(home))
    finally:
        desktop.close()
    assert not running_programs(home)


def test_a_desktop_keeps_its_x_server_socket_apart_from_those_of_other_servers(home, tmp_path, build_dir):
    # An X server that ends frees its display number, then removes the socket file of that number from the folder
    # that all servers share; by then another server may have taken the number and made its own file there.
    mounts = subprocess.run(["unshare", "--map-current-user", "--mount", "true"], capture_output=True)
    if mounts.returncode != 0 or not Path(Namespaces.X11_SOCKETS).is_dir():
        pytest.skip("this system refuses the mount namespaces that would give a desktop's X server a folder of its own")
    desktop = Desktop(build_dir / "korvel", tmp_path / "outputs", home=home)
    shared = Path(Namespaces.X11_SOCKETS) / f"X{desktop.env['DISPLAY'].removeprefix(':')}"
    other = socket.socket(socket.AF_UNIX)
    try:
        # A server of the same number that ended late removes the shared file: the windows still reach their server.
        shared.unlink(missing_ok=True)
        window = desktop.start()
        # The file that another server then makes there outlives this desktop's server.
        other.bind(str(shared))
        other.listen()
        window.quit()
    finally:
        desktop.close()
    try:
        assert shared.is_socket()
    finally:
        other.close()
        shared.unlink(missing_ok=True)
