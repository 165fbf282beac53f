"""A rotation table driven from the real window, on simulated controllers: the assistant's scan and how long it takes,
the refused SPL Turntable, and the Rotation Table tab."""

import os
import select
import shutil
import subprocess
import time
from datetime import datetime
from pathlib import Path

import pytest
from PIL import ImageStat
from support.korvel_window import scaled, wait_for
from support.mcp_client import start_with_window

SCAN = {"driver": 1, "min_angle": -30, "max_angle": 30, "step": 10}


class Simulator:
    """A table of tests/support, as a program: where it is reached, and what it was told."""

    def __init__(self, build_dir, kind, time_scale, *options):
        """`options`: a ComXim table's speed in degrees a second, the angle where a GRBL board's safety door opens."""
        self.process = subprocess.Popen(
            [build_dir / "tests" / "table_simulator", kind, str(time_scale), *map(str, options)],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        self.address = self.process.stdout.readline().strip()

    def told(self):
        """The targets (GRBL) or rotations (ComXim) it was given so far."""
        return self._ask("")

    def position(self):
        """Where the table stands, in degrees."""
        return self._ask("position")[0]

    def _ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return [float(word) for word in self.process.stdout.readline().split()]

    def close(self):
        self.process.stdin.close()
        self.process.wait()


@pytest.fixture
def grbl(build_dir):
    board = Simulator(build_dir, "grbl", 20)
    yield board
    board.close()


@pytest.fixture
def allowed_controllers(desktop, tmp_path):
    """The window sees the controllers' udev rules installed: a folder that holds them is mounted over the system's,
    in the window's own mount namespace."""
    if "--mount" not in desktop.prefix:
        pytest.skip("this system makes no namespace inside another")
    rules = tmp_path / "rules"
    rules.mkdir()
    (rules / "70-korvel.rules").write_text("")
    mount = f'mount --bind {rules} /usr/lib/udev/rules.d && exec "$0" "$@"'
    desktop.prefix = [*desktop.prefix, "sh", "-c", mount]


# Where Allow lies under the question of a scan.
ALLOW_SCAN = (406, 536)


def scan_to_the_end(assistant, scan):
    """Starts a scan as the assistant, allowed in the window, and follows it to its end: the replies to its start and
    to its end."""
    call = assistant.start("measure_turntable", **scan)
    assistant.window.wait_for_log("asks measure_turntable")
    assistant.window.click(*ALLOW_SCAN)
    ok, started = assistant.finish(call)
    assert ok, started
    progress = ""
    while " runs: " in progress or not progress:
        # The tool may wait its whole 240 s before it answers: its reply is awaited past that.
        succeeded, progress = assistant.finish(assistant.start("wait_for_scan", max_wait_s=240), timeout=300)
        assert succeeded, progress
    return started, progress


def test_an_assistant_scans_a_driver_on_a_grbl_board(loopback, desktop, allowed_controllers, grbl):
    desktop.env["KORVEL_SERIAL_PORTS"] = grbl.address
    assistant = start_with_window(desktop)
    # Long buffers for a busy machine, and a short sweep.
    assistant.ok("set_audio_setup", buffer_size=2048)
    connected = assistant.ok("set_turntable", connect=True, port=grbl.address)
    assert connected.startswith(f"Done: connected to {grbl.address}.\n\n## Turntable\n"), connected
    assert "- Connected: GRBL; at +0.0°, idle\n" in connected

    started, ended = scan_to_the_end(assistant, SCAN)
    assert started.startswith("The scan of Driver 1 started: 7 angles, about 2 min."), started
    assert ended.startswith("The scan of Driver 1 (horizontal) ended: all 7 angles measured, in "), ended
    wait_for(lambda: len(grbl.told()) == 8, "the table's return home")
    assert grbl.told() == [0, 10, 20, 30, -10, -20, -30, 0]
    listed = assistant.ok("list_measurements")
    assert "-30" in listed and "30" in listed, listed
    assert assistant.ok("measure_turntable", **SCAN).endswith("is already measured for Driver 1: nothing to do.")


def test_a_port_taken_for_an_spl_turntable_is_refused_and_nothing_written(desktop, allowed_controllers):
    controller, port = os.openpty()
    path = os.ttyname(port)
    desktop.env["KORVEL_SERIAL_PORTS"] = path
    assistant = start_with_window(desktop)
    refusal = assistant.refused("set_turntable", connect=True, port=path, controller="spl_turntable")
    assert refusal.startswith("The turntable did not connect: The SPL Turntable is not supported yet"), refusal
    assert "Not connected; a serial port is taken for an SPL Turntable's" in refusal
    assert select.select([controller], [], [], 0.5)[0] == []
    os.close(controller)
    os.close(port)


def stacking(desktop):
    """The ids of the windows from the bottom to the top, as the window manager stacks them."""
    line = desktop.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    return [int(word.strip(","), 16) for word in line.split("#", 1)[1].split()]


def test_closing_the_window_during_a_scan_stops_the_table_and_asks_on_top(
    loopback, desktop, allowed_controllers, build_dir, tmp_path
):
    board = Simulator(build_dir, "grbl", 1)  # As fast as a real board: 6° a second.
    try:
        desktop.env["KORVEL_SERIAL_PORTS"] = board.address
        assistant = start_with_window(desktop)
        window = assistant.window
        assistant.ok("set_audio_setup", buffer_size=2048)
        assistant.ok("set_turntable", connect=True, port=board.address)
        call = assistant.start("measure_turntable", driver=1, min_angle=0, max_angle=90, step=30)
        window.wait_for_log("asks measure_turntable")
        window.click(*ALLOW_SCAN)
        ok, started = assistant.finish(call)
        assert ok, started
        # Measured at 0°, the table is on its way to 30°, and the project has a measurement that is not saved.
        wait_for(lambda: board.position() > 2, "the table to turn towards 30°", timeout=120)
        window.close()
        asked = time.monotonic()
        last, still_since = board.position(), time.monotonic()
        while time.monotonic() - still_since < 0.5:
            assert time.monotonic() - asked < scaled(10), "the table goes on turning"
            now = board.position()
            if now != last:
                last, still_since = now, time.monotonic()
            time.sleep(0.05)
        assert still_since - asked < scaled(2), still_since - asked
        assert 2 < last < 29, last
        question = window.id("Unsaved Changes")
        ir_window = next(id for title, id in desktop.windows().items() if "Impulse Response" in title)
        wait_for(lambda: stacking(desktop).index(question) > stacking(desktop).index(ir_window), "the question on top")
        shot = tmp_path / "closing-during-a-scan.png"
        window.screenshot(shot)
        if pictures := os.environ.get("KORVEL_SCREENSHOTS"):
            shutil.copy(shot, Path(pictures) / shot.name)
        # It was not sent home either: the question may wait long.
        assert board.position() == last
        assert board.told() == [0, 30]
        window.kill()
    finally:
        board.close()


def settings_picture(window, path):
    """The settings window as it is on the screen, and its place there."""
    box = window.place("Settings")
    picture = window.picture("Settings")
    picture.save(path)
    return picture, box


def at_the_rotation_table_tab(state):
    """The next run opens its settings at the Rotation Table tab."""
    assert "settings_tab:0," in state["app"]
    state["app"] = state["app"].replace("settings_tab:0,", "settings_tab:5,")


@pytest.fixture
def comxim_board(build_dir):
    table = Simulator(build_dir, "comxim-serial", 20)
    yield table
    table.close()


@pytest.mark.parametrize("theme, scale", [("Dark", 1), ("Light", 1), ("Dark", 2)], ids=["dark", "light", "dark-200"])
def test_the_rotation_table_tab_with_each_controller(
    desktop, home, allowed_controllers, grbl, comxim_board, tmp_path, theme, scale
):
    spl_controller, spl_port = os.openpty()
    # Each pseudo-terminal is shown to the window at a port where a user's board is found.
    spl_device = os.ttyname(spl_port)
    found = shown_at(
        desktop,
        tmp_path,
        {grbl.address: ARDUINO_PORT, comxim_board.address: USB_SERIAL_PORTS[0], spl_device: USB_SERIAL_PORTS[1]},
    )
    ports = {"grbl": found[grbl.address], "comxim": found[comxim_board.address]}
    spl = found[spl_device]

    desktop.start_in_look(home, theme, scale, at_the_rotation_table_tab)
    assistant = start_with_window(desktop)
    window = assistant.window
    window.key("ctrl+comma")
    if scale == 1:
        desktop.run("xdotool", "windowsize", "--sync", window.id("Settings"), 1000, 700)
    pictures = os.environ.get("KORVEL_SCREENSHOTS")

    def look(name, before=None):
        """The tab once it shows something new, in the case's theme and on the screen."""
        path = tmp_path / f"rotation-table-{name}-{theme.lower()}-{scale * 100}.png"

        def changed():
            shot = settings_picture(window, path)
            return shot if before is None or shot[0].tobytes() != before else None

        picture, box = wait_for(changed, f"the tab to show {name}")
        brightness = ImageStat.Stat(picture.convert("L")).mean[0]
        assert brightness < 110 if theme == "Dark" else brightness > 150, (name, brightness)
        assert box[0] >= 0 and box[1] >= 0 and box[2] <= 1920 and box[3] <= 1200, box
        if pictures:
            shutil.copy(path, Path(pictures) / path.name)
        return picture.tobytes()

    shown = look("none")
    for controller, expected in [("grbl", "- Connected: GRBL; at +0.0°, idle\n"), ("comxim", "- Connected: ComXim")]:
        connected = assistant.ok("set_turntable", connect=True, port=ports[controller], controller=controller)
        assert expected in connected, connected
        shown = look(controller, shown)
    refusal = assistant.refused("set_turntable", connect=True, port=spl, controller="spl_turntable")
    assert "Not connected; a serial port is taken for an SPL Turntable's" in refusal, refusal
    look("spl", shown)
    assert select.select([spl_controller], [], [], 0.2)[0] == []
    assert window.process.poll() is None
    os.close(spl_controller)
    os.close(spl_port)



# Where the Rotation Table tab's angle field and its Go button lie, in a Settings window of 720 x 800.
GO_TO_ANGLE = (140, 453)
GO = (216, 453)

# Where boards are found on a user's machine: an Arduino running GRBL, and USB serial adapters.
ARDUINO_PORT = "/dev/ttyACM0"
USB_SERIAL_PORTS = ["/dev/ttyUSB0", "/dev/ttyUSB1"]


def shown_at(desktop, tmp_path, names):
    """The window finds each device of `names` at its name in its own mount namespace, as a user finds a board in
    /dev: its /dev is made anew there, each entry of the machine's bound into it, and each device bound to its name.
    What the window opens there is the device itself. Where the system allows it no mount namespace of its own, it
    finds each device at the device's own name. Returns the port at which the window finds each device."""
    if subprocess.run([*desktop.prefix, "unshare", "--mount", "true"], capture_output=True).returncode != 0:
        desktop.env["KORVEL_SERIAL_PORTS"] = ":".join(names)
        return {device: device for device in names}
    machine = tmp_path / "machine-dev"
    machine.mkdir()
    each_entry = (
        "here=/dev/${entry##*/}; "
        'if [ -L "$entry" ]; then cp -P "$entry" "$here"; '
        'elif [ -d "$entry" ]; then mkdir "$here" && mount --rbind "$entry" "$here"; '
        'else touch "$here" && mount --bind "$entry" "$here"; fi'
    )
    devices = " && ".join(f"touch {name} && mount --bind {device} {name}" for device, name in names.items())
    script = (
        f"mount --rbind /dev {machine} && mount -t tmpfs -o mode=755 tmpfs /dev && "
        f'for entry in {machine}/* {machine}/.[!.]*; do [ -e "$entry" ] || [ -L "$entry" ] || continue; '
        f'{each_entry} || exit 1; done && {devices} && exec "$0" "$@"'
    )
    desktop.prefix = [*desktop.prefix, "unshare", "--mount", "sh", "-c", script]
    desktop.env["KORVEL_SERIAL_PORTS"] = ":".join(names.values())
    return dict(names)


def test_a_safety_door_opened_during_a_move_stops_the_table_and_the_tab_says_so(
    desktop, home, allowed_controllers, build_dir, tmp_path
):
    board = Simulator(build_dir, "grbl", 20, 20)  # Its door opens as the table passes 20°.
    try:
        # The board's pseudo-terminal is the window's Arduino port, where a user's board is found.
        port = shown_at(desktop, tmp_path, {board.address: ARDUINO_PORT})[board.address]
        desktop.start_in_look(home, "Dark", 1, at_the_rotation_table_tab)
        assistant = start_with_window(desktop)
        window = assistant.window
        window.key("ctrl+comma")
        desktop.run("xdotool", "windowsize", "--sync", window.id("Settings"), 720, 800)
        assistant.ok("set_turntable", connect=True, port=port, controller="grbl")
        window.click(*GO_TO_ANGLE, title="Settings")
        window.type("40", title="Settings")
        window.click(*GO, title="Settings")
        wait_for(lambda: "safety door open (Door:1" in assistant.ok("get_turntable"), "the open door")
        # Korvel drops the move from the board: the table stays where it stopped, past the door's 20°, and is told
        # there once the board has said so.
        stopped = board.position()
        time.sleep(scaled(1))
        assert board.position() == stopped and 20 < stopped < 25, stopped
        assert board.told() == [40]
        told = f"- Connected: GRBL; at {stopped:+.1f}°, safety door open (Door:1: the machine stopped"
        wait_for(lambda: told in assistant.ok("get_turntable"), "the angle where the table stopped")
        # The picture of the manual, once the pointer has left the Go button.
        shot = tmp_path / "rotation-table-door.png"
        hovered = settings_picture(window, shot)[0].tobytes()
        desktop.run("xdotool", "mousemove", "--window", window.id("Settings"), 700, 790)
        wait_for(lambda: settings_picture(window, shot)[0].tobytes() != hovered, "the Go button left")
        if pictures := os.environ.get("KORVEL_SCREENSHOTS"):
            shutil.copy(shot, Path(pictures) / shot.name)
    finally:
        board.close()


def logged_times(log, text):
    """When each line of the log that holds the text was written, in seconds."""
    return [
        datetime.fromisoformat(line.split()[0]).timestamp()
        for line in log.splitlines()
        if text in line and line[:1].isdigit()
    ]


SETTLING_S = 1


@pytest.mark.parametrize("speed", [30, 6])
def test_a_scan_on_a_comxim_table_lasts_its_motion_settling_and_captures(
    loopback, desktop, allowed_controllers, build_dir, speed
):
    table = Simulator(build_dir, "comxim-serial", 1, speed)
    try:
        desktop.env["KORVEL_SERIAL_PORTS"] = table.address
        assistant = start_with_window(desktop)
        assistant.ok("set_audio_setup", buffer_size=2048)
        assistant.ok("set_measurement_settings", driver=1, sweep_duration_s=1)
        assistant.ok(
            "set_turntable", connect=True, port=table.address, controller="comxim", comxim_settling_time=SETTLING_S
        )
        started, ended = scan_to_the_end(assistant, {"driver": 1, "min_angle": -90, "max_angle": 90, "step": 10})
        assert started.startswith("The scan of Driver 1 started: 19 angles,"), started
        assert ended.startswith("The scan of Driver 1 (horizontal) ended: all 19 angles measured"), ended

        # 0° where the table stands, up to +90°, back to −10° and down to −90°.
        turns = [10] * 9 + [-100] + [-10] * 8
        assert table.told()[: len(turns)] == turns
        assert "19 measurement(s), on axis: yes;" in assistant.ok("list_measurements")

        log = assistant.window.log()
        start = logged_times(log, "the user allowed")[-1]
        moves = logged_times(log, "Moving to angle")
        end = logged_times(log, "Auto-sweep queue empty")[0]
        # Each capture as Korvel ran it, from the sound card taken to the next move, so that a busy machine's slower
        # captures are not counted against the table.
        capture_starts = logged_times(log, "Capture active - blocking")
        ends = [*moves, end]
        captures = sum(stop - max(at for at in capture_starts if at < stop) for stop in ends)
        assert len(ends) == 19
        motion = sum(abs(turn) for turn in turns) / speed
        settling = 19 * SETTLING_S
        expected = motion + settling + captures
        total = end - start
        figures = (
            f"{speed}°/s: total {total:.1f} s, motion {motion:.1f} s, settling {settling:.1f} s, captures "
            f"{captures:.1f} s, load {os.getloadavg()[0]:.0f} on {os.cpu_count()} cores"
        )
        print(figures)
        assert abs(total - expected) <= 0.1 * expected, figures
    finally:
        table.close()
