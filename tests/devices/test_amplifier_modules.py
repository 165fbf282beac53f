"""The assistant drives the real window's Hypex DSP Manager through `korvel --mcp`, against simulated amplifier
modules: a test build of the window whose USB bus holds three of them, and which tells on its standard input what
each module was asked to write, or puts another module in one's place. The same window is pictured on every tab and
in both dialogs, in both themes, at 1000 x 700 and at twice the scale; the pictures are copied to KORVEL_SCREENSHOTS
when that names a folder, the manual's under its names too."""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest
from PIL import ImageStat
from support.korvel_window import Window, pause, wait_for
from support.mcp_client import connect

# The modules on the bus, as the assistant numbers them.
DSP3_213, DSP3_224, OTHER_213 = "/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw3"
# The question's half width and inner margin, in pixels at 100 %.
QUESTION_HALF_WIDTH, QUESTION_MARGIN = 246, 16
NOT_ALLOWED = "The user does not allow the assistant to change the project"

# A call of every tool that changes a module, none of which may reach one while changes are not allowed.
CHANGES = [
    ("dsp3_identify", {}),
    ("dsp3_reset_presets", {}),
    ("dsp3_live", {"volume_db": 0}),
    ("dsp3_live", {"mute": False}),
    ("dsp3_live", {"unmute_outputs": [1]}),
    ("dsp3_live", {"preset": 2}),
    ("dsp3_live", {"inputs": [{"preset": 1, "source": "xlr"}]}),
    ("dsp3_live", {"startup_volume": "last"}),
    ("dsp3_input_eq", {"action": "write", "preset": "all"}),
    ("dsp3_input_eq", {"action": "set_active", "preset": 1, "active": True}),
    ("dsp3_limiter", {"soft_clip": True}),
    ("dsp3_limiter", {"outputs": [{"output": 1, "power_w": 200, "impedance_ohm": 8}]}),
    ("dsp3_settings", {"auto_power_off_min": 30}),
    ("dsp3_settings", {"factory_defaults": True}),
    ("dsp3_routing", {"device": "2240A0002", "presets": [{"preset": 1, "gain_sum": 0.5}]}),
    ("dsp3_clone", {"from": "2130A0001", "to": ["2130A0003"]}),
    ("dsp3_upload", {"presets": [1]}),
]


class Modules:
    """The window of the test build, and what its simulated modules were told."""

    def __init__(self, desktop, build_dir):
        desktop.env["KORVEL_LIVE"] = str(desktop.folder / "assistant.sock")
        program = build_dir / "tests" / "korvel_with_simulated_modules"
        pipes = {"stdin": subprocess.PIPE, "stdout": subprocess.PIPE}
        process = desktop._spawn([*desktop.prefix, program], "korvel with simulated modules", **pipes)
        self.process = process
        self.window = Window(desktop, process, process.output)

    def command(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().decode().strip()

    def do(self, line):
        """A command that the window carries out as the user would."""
        answer = self.command(line)
        assert answer == "ok", (line, answer)

    def writes(self, path):
        return json.loads(self.command(f"writes {path}"))

    def all_writes(self):
        return [self.writes(path) for path in (DSP3_213, DSP3_224, OTHER_213)]


@pytest.fixture
def modules(desktop, build_dir):
    return Modules(desktop, build_dir)


@pytest.fixture
def assistant(desktop, modules):
    client = connect(desktop, modules.window)
    # The manager's link starts with its window and connects every module it finds.
    wait_for(lambda: client.ok("dsp3_status").count("— connected") == 3, "three connected modules", 30)
    return client


def is_allow_red(pixel):
    red, green, blue = pixel[:3]
    return red > 150 and green < 90 and blue < 110


def answer(window, allowed):
    """Clicks Allow or Refuse under the question that the window shows. The question lies at the middle of the main
    window, its buttons at its lower left; the filled Allow button is found in the column of its left edge. The main
    window comes up over the manager half a second after the question."""
    pause(1)
    width, height = window.picture().size
    column = width // 2 - QUESTION_HALF_WIDTH + QUESTION_MARGIN + 4

    def allow_row():
        shot = window.picture()
        return next((y for y in range(height // 2, height) if is_allow_red(shot.getpixel((column, y)))), None)

    top = wait_for(allow_row, "the Allow button")
    x = column + 10
    if not allowed:
        # Refuse follows Allow, past the end of its fill, above its text.
        shot = window.picture()
        red = [is_allow_red(shot.getpixel((x, top + 2))) for x in range(column, width)]
        x = column + next(x for x in range(len(red)) if not any(red[x : x + 6])) + 30
    window.click(x, top + 8)


def asked(assistant, allowed, tool, **arguments):
    """Calls a tool that asks the user, answers the question, and returns whether the tool succeeded and its text."""
    count = assistant.window.log().count(f"asks {tool}")
    call = assistant.start(tool, **arguments)
    assistant.window.wait_for_log(f"asks {tool}", count + 1)
    answer(assistant.window, allowed)
    return assistant.finish(call)


def test_every_tool_drives_the_modules_through_the_window(assistant, modules):
    status = assistant.ok("dsp3_status")
    for line in ["DSP3-213 serial 2130A0001 — connected", "DSP3-224 serial 2240A0002 — connected"]:
        assert line in status
    assert "### DSP3-224 (serial 2240A0002)\n- DSP3-224 /dev/hidraw2, firmware 1.25\n" in status
    assert assistant.ok("set_project", sample_rate_hz=93750).startswith("Done: sample rate 93750 Hz.")
    assert assistant.ok("dsp3_connect", action="pick", device="2240A0002") == (
        "Korvel's Hypex DSP Manager now controls the DSP3-224 (serial 2240A0002)."
    )
    assert assistant.ok("dsp3_connect", action="pick", device="2130A0001").endswith("DSP3-213 (serial 2130A0001).")

    # Refused, the question sends nothing; allowed, exactly what it listed.
    assert asked(assistant, False, "dsp3_live", volume_db=-20, preset=2)[0] is False
    assert modules.all_writes() == [[], [], []]
    ok, text = asked(assistant, True, "dsp3_live", volume_db=-20, preset=2)
    assert ok and text.startswith("Done: preset selection.\nDone: volume.\n\n"), text
    assert modules.writes(DSP3_213) == ["preset", "volume"]

    ok, text = asked(assistant, True, "dsp3_input_eq", action="set_active", preset=1, active=True)
    assert ok, text
    assert assistant.ok("dsp3_input_eq", action="read", preset=1).startswith("Equalizer of preset 1:\n1. off\n")
    assert asked(assistant, True, "dsp3_limiter", soft_clip=True)[0]
    assert asked(assistant, True, "dsp3_settings", auto_power_off_min=30)[0]
    assert asked(assistant, True, "dsp3_routing", device="2240A0002", presets=[{"preset": 1, "gain_sum": 0.5}])[0]
    assert asked(assistant, True, "dsp3_identify")[0]
    ok, text = asked(assistant, True, "dsp3_clone", **{"from": "2130A0001", "to": ["2130A0003"]})
    assert ok and text.startswith("Done: the settings were copied to OEM DSP3-213 — 2130A0003."), text
    assert asked(assistant, True, "dsp3_reset_presets")[0]

    ok, text = asked(assistant, True, "dsp3_upload", presets=[1])
    assert (ok, text) == (True, "Project sent to preset 1 of: OEM DSP3-213 — 2130A0001."), text
    # The reset mutes every output before it clears the three presets; the send mutes before it writes.
    assert modules.all_writes() == [
        ["preset", "volume", "EQ switch", "soft clip", "settings", "mutes", "upload 1", "upload 2", "upload 3"]
        + ["mutes", "upload 1"],
        ["routing", "noise on", "noise off"],
        ["mutes", "restore"],
    ]

    # Another module that takes the path between the question and the yes is not written.
    call = assistant.start("dsp3_limiter", device="2130A0001", soft_clip=False)
    assistant.window.wait_for_log("asks dsp3_limiter", 2)
    assert modules.command(f"swap {DSP3_213} 2130A0099") == "ok"
    wait_for(lambda: "serial 2130A0099 — connected" in assistant.ok("dsp3_status"), "the new module", 30)
    answer(assistant.window, True)
    assert assistant.finish(call) == (False, "The module was disconnected.")
    assert modules.writes(DSP3_213) == []


def test_without_changes_allowed_only_quieter_requests_reach_the_modules(assistant, desktop, home, modules, build_dir):
    assistant.ok("set_project", sample_rate_hz=93750)
    assistant.ok("save_project", path=home / "two-way.kvl")
    modules.window.quit()
    state = home / "data" / "Korvel" / "app.ron"
    state.write_text(state.read_text().replace("assistant_allow_changes:true", "assistant_allow_changes:false"))
    modules = Modules(desktop, build_dir)
    assistant = connect(desktop, modules.window)
    wait_for(lambda: assistant.ok("dsp3_status").count("— connected") == 3, "three connected modules", 30)
    project = assistant.ok("get_project")
    assert "Unsaved changes: no" in project

    for tool, arguments in CHANGES:
        assert assistant.refused(tool, **arguments).startswith(NOT_ALLOWED), (tool, arguments)
    assert modules.all_writes() == [[], [], []]
    assert assistant.ok("get_project") == project

    # Reading, muting and lowering the volume still go out, at once.
    assert assistant.ok("dsp3_input_eq", device="2130A0001", action="read", preset=2).startswith("Equalizer of preset")
    text = assistant.ok("dsp3_live", device="2130A0001", mute=True, mute_outputs=[2], volume_db=-50)
    assert text.startswith("Done: global mute.\nDone: output mute.\nDone: volume.\n\n### OEM DSP3-213"), text
    assert modules.all_writes() == [["global mute", "channel mute", "volume"], [], []]


MANAGER = "Hypex DSP Manager"
TOAST_SECONDS = 4  # a little longer than a notice stays
# Each picture: its name, the module chosen, and the command that shows it.
PICTURES = [
    ("send", "2130A0001", "tab send"),
    ("equalizer", "2130A0001", "tab equalizer"),
    ("limiter", "2240A0002", "tab limiter"),
    ("settings", "2130A0001", "tab settings"),
    ("routing", "2240A0002", "tab routing"),
    ("password", "2130A0001", "dialog password"),
    ("clone", "2130A0001", "dialog clone"),
]
DIALOGS = {"password": "Change password", "clone": "Clone device"}
# The pictures that the manual shows, by the names it gives them.
MANUAL = {
    "send-dark-100": "hypex-dsp3-dark.png",
    "send-light-100": "hypex-dsp3-light.png",
    "equalizer-dark-100": "hypex-dsp3-equalizer-dark.png",
    "settings-light-100": "hypex-dsp3-settings-light.png",
    "password-dark-100": "hypex-dsp3-password-dark.png",
    "clone-light-100": "hypex-dsp3-clone-light.png",
}
LOOKS = [
    pytest.param((1920, 1200), "Dark", 1, id="dark"),
    pytest.param((1920, 1200), "Light", 1, id="light"),
    # The windows are twice as large in pixels.
    pytest.param((2800, 2100), "Dark", 2, id="dark-200"),
    pytest.param((2800, 2100), "Light", 2, id="light-200"),
]


def still_picture(window, title, unlike=None):
    """The window once it has stopped changing, and looks unlike the picture `unlike` if one is given."""
    last = [None]

    def settled():
        pause(0.3)
        picture = window.picture(title)
        still = picture.tobytes() == last[0]
        last[0] = picture.tobytes()
        return picture if still and last[0] != unlike else None

    return wait_for(settled, f"the window {title!r} to come to rest")


@pytest.mark.parametrize("desktop, theme, scale", LOOKS, indirect=["desktop"])
def test_the_manager_on_every_tab_and_its_dialogs(desktop, home, build_dir, tmp_path, theme, scale):
    desktop.start_in_look(home, theme, scale)
    modules = Modules(desktop, build_dir)
    # A project that the modules can take, so that the Send tab shows what it would send.
    assistant = connect(desktop, modules.window)
    assistant.ok("set_project", sample_rate_hz=93750)
    assistant.ok("edit_drivers", action="add")
    modules.do("open")
    wait_for(lambda: modules.command("state") == "3 idle", "three connected modules", 30)
    desktop.run("xdotool", "windowsize", "--sync", modules.window.id(MANAGER), 1000 * scale, 700 * scale)
    # Away from the pointer, the notices of the change and of the connections go.
    desktop.run("xdotool", "mousemove", 0, 0)
    pause(TOAST_SECONDS)
    folder = os.environ.get("KORVEL_SCREENSHOTS")

    shown = None
    for name, serial, command in PICTURES:
        modules.do(f"pick {serial}")
        modules.do(command)
        wait_for(lambda: modules.command("state") == "3 idle", "the module's reads", 30)
        title = DIALOGS.get(name, MANAGER)
        picture = still_picture(modules.window, title, unlike=shown if title == MANAGER else None)
        if title == MANAGER:
            shown = picture.tobytes()
            assert picture.size == (1000 * scale, 700 * scale), (name, picture.size)
        else:
            modules.window.close(title)
            wait_for(lambda: title not in desktop.windows(), f"the dialog {title!r} to close")
        brightness = ImageStat.Stat(picture.convert("L")).mean[0]
        assert brightness < 110 if theme == "Dark" else brightness > 150, (name, brightness)
        key = f"{name}-{theme.lower()}-{scale * 100}"
        path = tmp_path / f"hypex-dsp3-{key}.png"
        picture.save(path)
        if folder:
            shutil.copy(path, Path(folder) / path.name)
            if key in MANUAL:
                shutil.copy(path, Path(folder) / MANUAL[key])
