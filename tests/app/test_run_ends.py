"""However a run of the real window ends, its settings and its work outlive it: a run killed once it ran is no failed
start, a start from the defaults after failed ones is no other window's settings, every end that the system brings
puts the edit on disk before any question and the next start brings it back, and a file dialog holds no call of the
assistant."""

import re
import signal
import time
from pathlib import Path

import pytest
from support.korvel_window import Desktop, read_project, scaled, wait_for
from support.mcp_client import connect, listens, start_with_window
from support.saved_projects import fail_to_start, save_new_project
from support.x11_client import free_graphics_contexts

NOT_STARTED = "start(s) in a row did not reach a running window"
FROM_DEFAULTS = "it starts from the default settings"
OTHERS_DEFAULTS = "another window started from the default settings"
RECOVERED = "Recovered unsaved session"
KEPT_ASIDE = "The recovery file is kept as"
CHOSEN = "cache_limit_gb:7.0"  # A setting of the user's, where the default is 2.0.
EDITED_GAIN_DB = -3.25  # Exact in binary: it reads back as it was given.
CALLS_S = 8  # How long a run answers the assistant before it is killed, as an out-of-memory killer would.


@pytest.fixture
def state_dir(home):
    return home / "data" / "Korvel"


@pytest.fixture
def recovery(home):
    return home / "state" / "korvel" / "recovered_session.kvl"


@pytest.fixture
def box(desktop, tmp_path, state_dir):
    """A project that the program has saved, which the next start reopens, with a setting of the user's."""
    path = tmp_path / "box.kvl"
    save_new_project(desktop, path).quit()
    choose_in_state(state_dir, "cache_limit_gb:2.0", CHOSEN)
    return path


def choose_in_state(state_dir, old, new):
    state = state_dir / "app.ron"
    text = state.read_text()
    assert old in text
    state.write_text(text.replace(old, new))


def answer_then_kill(desktop, window):
    """Answers the assistant for a while, then ends as a crash does."""
    assistant = connect(desktop, window)
    ends = time.monotonic() + CALLS_S
    while time.monotonic() < ends:
        assistant.ok("get_status")
    # The assistant's server goes first: a request of its own to a window that is gone would start another.
    assistant.process.kill()
    assistant.process.wait()
    window.kill()


def test_runs_killed_after_they_ran_are_no_failed_starts(desktop, box, state_dir):
    desktop.env["KORVEL_LIVE"] = str(desktop.folder / "assistant.sock")
    for _ in range(3):
        answer_then_kill(desktop, desktop.start())
    window = desktop.start()
    window.wait_for_log(f"Project loaded successfully: {box}")
    window.quit()
    assert NOT_STARTED not in window.log()
    assert CHOSEN in (state_dir / "app.ron").read_text()
    assert not (state_dir / "app.ron.bak").exists()


@pytest.fixture
def other_desktop(home, tmp_path, build_dir):
    """A second desktop of the same user: its windows are other programs, with the same settings folder."""
    other = Desktop(build_dir / "korvel", tmp_path / "other-outputs", home=home)
    other.env["KORVEL_LIVE"] = str(other.folder / "assistant.sock")
    yield other
    other.close()


def test_runs_of_one_window_killed_after_they_ran_cost_another_window_nothing(desktop, other_desktop, box, state_dir):
    healthy = desktop.start()
    for _ in range(3):
        answer_then_kill(other_desktop, other_desktop.start())
    window = other_desktop.start()
    window.wait_for_log(f"Project loaded successfully: {box}")
    window.quit()
    assert NOT_STARTED not in window.log()
    healthy.quit()
    assert NOT_STARTED not in healthy.log() and OTHERS_DEFAULTS not in healthy.log()
    assert CHOSEN in (state_dir / "app.ron").read_text()


def test_a_start_from_the_defaults_says_where_the_settings_are_and_no_other_window_takes_it_in(
    desktop, other_desktop, box, state_dir, tmp_path
):
    healthy = desktop.start()
    for _ in range(3):
        fail_to_start(other_desktop, tmp_path)
    window = other_desktop.start()
    window.wait_for_log(f"3 {NOT_STARTED}")
    window.wait_for_log(f"{FROM_DEFAULTS}. The earlier settings are kept in {state_dir / 'app.ron.bak'}.")
    assert CHOSEN in (state_dir / "app.ron.bak").read_text()
    # Its defaults reach the file, where the healthy window sees them for what they are, and writes its own back.
    healthy.wait_for_log(OTHERS_DEFAULTS)
    wait_for(lambda: CHOSEN in (state_dir / "app.ron").read_text(), "the healthy window's settings in the file")
    window.quit()
    healthy.quit()
    assert "took in the settings that another window saved" not in healthy.log()
    assert CHOSEN in (state_dir / "app.ron").read_text()
    # The next start is a plain one, with the user's settings, and no backup taken of defaults.
    desktop.start().quit()
    assert CHOSEN in (state_dir / "app.ron").read_text()
    assert CHOSEN in (state_dir / "app.ron.bak").read_text()


def send(end):
    def ending(desktop, window):
        window.process.send_signal(end)
        return 0

    ending.__name__ = signal.Signals(end).name
    return ending


def lose_the_display(desktop, window):
    desktop.run("xkill", "-id", window.id())
    return 1


def fail_the_display(desktop, window):
    # What the server then refuses to Korvel is no window's: the display cannot go on drawing it.
    free_graphics_contexts(desktop.env["DISPLAY"], window.id())
    return 1


def destroy_the_main_window(desktop, window):
    desktop.run("xdotool", "windowclose", window.id())
    return 0


ENDS = [
    send(signal.SIGTERM),
    send(signal.SIGHUP),
    send(signal.SIGINT),
    lose_the_display,
    fail_the_display,
    destroy_the_main_window,
]


@pytest.mark.parametrize("end", ENDS, ids=lambda end: end.__name__)
@pytest.mark.parametrize("project", ["untitled", "saved", "auto-saved"])
def test_every_end_puts_the_edit_on_disk_and_the_next_start_brings_it_back(
    desktop, tmp_path, state_dir, recovery, end, project
):
    if project != "untitled":
        # A project of its own, which the next start reopens.
        path = tmp_path / "box.kvl"
        save_new_project(desktop, path).quit()
        if project == "saved":
            choose_in_state(state_dir, "auto_save_enabled:true", "auto_save_enabled:false")
        saved_gain_db = read_project(path)["speakers"][0]["gain"]

    assistant = start_with_window(desktop)
    window = assistant.window
    assistant.ok("set_driver", driver=1, gain_db=EDITED_GAIN_DB)
    assistant.process.kill()
    assistant.process.wait()
    status = end(desktop, window)
    assert window.process.wait(timeout=scaled(60)) == status, window.log()

    # On disk at once: in its file when auto-save keeps it there, else in the recovery file.
    if project == "auto-saved":
        assert read_project(path)["speakers"][0]["gain"] == EDITED_GAIN_DB
    else:
        assert read_project(recovery)["speakers"][0]["gain"] == EDITED_GAIN_DB
    if project == "saved":
        assert read_project(path)["speakers"][0]["gain"] == saved_gain_db, "the user was not asked to save"

    # And back at the next start, which is a plain one.
    desktop.env["KORVEL_LOG"] = "debug"
    window = desktop.start()
    if project == "auto-saved":
        window.wait_for_log(f"Project loaded successfully: {path}")
        window.quit()
    else:
        window.wait_for_log(RECOVERED)
    if project == "saved":
        # The changes are that project's: a save puts them in its file.
        window.wait_for_log(f"The unsaved changes to {path.name} from last time were recovered")
        window.key("ctrl+s")
        wait_for(lambda: read_project(path)["speakers"][0]["gain"] == EDITED_GAIN_DB, "the recovered edit saved")
        window.quit()
        assert not recovery.exists()
    if project == "untitled":
        window.process.terminate()
        window.wait_for_exit()
        assert read_project(recovery)["speakers"][0]["gain"] == EDITED_GAIN_DB
    log = window.log()
    assert NOT_STARTED not in log and KEPT_ASIDE not in log
    assert not list(recovery.parent.glob("recovered_session_*"))


def edit_gain(assistant, gain_db):
    """Makes the edit, then lets the window go on alone."""
    assistant.ok("set_driver", driver=1, gain_db=gain_db)
    assistant.process.kill()
    assistant.process.wait()


def test_windows_ended_together_keep_each_its_own_work(desktop, other_desktop, recovery):
    gains_db = [EDITED_GAIN_DB, -1.5]
    windows = []
    for where, gain_db in zip([desktop, other_desktop], gains_db):
        where.env["KORVEL_LIVE"] = str(where.folder / "assistant.sock")
        assistant = connect(where, where.start())
        edit_gain(assistant, gain_db)
        windows.append(assistant.window)
    # A logout ends both at once.
    for window in windows:
        window.process.send_signal(signal.SIGTERM)
    for window in windows:
        assert window.process.wait(timeout=scaled(60)) == 0, window.log()
    files = set(recovery.parent.glob("recovered_session*.kvl"))
    assert files == {recovery, recovery.with_name("recovered_session-2.kvl")}
    assert sorted(read_project(file)["speakers"][0]["gain"] for file in files) == sorted(gains_db)

    # The next start brings one back, and keeps the other where it names it.
    window = desktop.start()
    window.wait_for_log(RECOVERED)
    aside = re.search(r"The recovery file is kept as (\S+\.kvl)", window.log())
    assert aside, window.log()
    window.process.terminate()
    window.wait_for_exit()
    assert NOT_STARTED not in window.log()
    kept = [recovery, Path(aside[1])]
    assert sorted(read_project(file)["speakers"][0]["gain"] for file in kept) == sorted(gains_db)
    assert not recovery.with_name("recovered_session-2.kvl").exists()


@pytest.fixture
def wayland(desktop, home):
    """A Wayland compositor inside the test's X server, which the program takes over the X server."""
    socket = "korvel-test-wayland"
    desktop._spawn(["weston", "--backend=x11-backend.so", f"--socket={socket}", "--width=1280", "--height=860"])
    wait_for(lambda: (home / "run" / socket).exists(), "the compositor")
    desktop.env["WAYLAND_DISPLAY"] = socket
    return desktop


@pytest.mark.parametrize("end", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT], ids=lambda end: end.name)
def test_on_wayland_every_end_signal_puts_the_edit_on_disk(wayland, recovery, end):
    sock = wayland.folder / "assistant.sock"
    wayland.env["KORVEL_LIVE"] = str(sock)
    process = wayland.launch()

    def listening():
        assert process.poll() is None, process.output.read_text(errors="replace")
        return listens(sock)

    wait_for(listening, "the window to listen for the assistant")
    assert not wayland.windows_of(process.pid), "the window is on the X server, not on the compositor"
    edit_gain(connect(wayland), EDITED_GAIN_DB)
    process.send_signal(end)
    assert process.wait(timeout=scaled(60)) == 0, process.output.read_text(errors="replace")
    assert read_project(recovery)["speakers"][0]["gain"] == EDITED_GAIN_DB


def open_a_file_dialog(desktop, window, tmp_path):
    _, arguments = desktop.hold_file_dialogs(tmp_path)
    window.key("ctrl+e")  # Save as, which the user leaves open.
    wait_for(arguments.exists, "the file dialog")


def ask_about_unsaved_changes(desktop, window, tmp_path):
    window.close()
    wait_for(lambda: "Unsaved Changes" in desktop.windows(), "the question about the unsaved changes")


@pytest.mark.parametrize("end", [signal.SIGTERM, signal.SIGHUP], ids=lambda end: end.name)
@pytest.mark.parametrize("modal", [open_a_file_dialog, ask_about_unsaved_changes], ids=lambda modal: modal.__name__)
def test_an_end_while_the_window_waits_for_the_user_puts_the_edit_on_disk(desktop, tmp_path, recovery, modal, end):
    # The dialog's program is found on the path of the window's start.
    desktop.hold_file_dialogs(tmp_path)
    assistant = start_with_window(desktop)
    window = assistant.window
    edit_gain(assistant, EDITED_GAIN_DB)
    modal(desktop, window, tmp_path)
    window.process.send_signal(end)
    wait_for(lambda: recovery.exists() and read_project(recovery)["speakers"][0]["gain"] == EDITED_GAIN_DB,
             "the edit in the recovery file, with the window still waiting for the user")
    assert window.process.wait(timeout=scaled(60)) == 0, window.log()


def test_a_file_dialog_holds_no_call_of_the_assistant(desktop, tmp_path):
    answer, arguments = desktop.hold_file_dialogs(tmp_path)
    assistant = start_with_window(desktop)
    window = assistant.window
    assistant.ok("get_status")
    window.key("ctrl+e")  # Save as.
    wait_for(arguments.exists, "the file dialog")
    succeeded, text = assistant.finish(assistant.start("get_status"), timeout=scaled(20))
    assert not succeeded and text.startswith("Korvel waits for a file dialog in its window"), text
    answer.write_text(f"{tmp_path / 'saved.kvl'}\n")
    wait_for(lambda: (tmp_path / "saved.kvl").exists(), "the save")
    assistant.ok("get_status")  # Answered again once the dialog has closed.
    window.quit()
