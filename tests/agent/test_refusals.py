"""What an assistant cannot do to the project in the real window, and the language that it is told so in."""

import pytest
from support.korvel_window import read_project
from support.mcp_client import start_with_window

NOT_ALLOWED = "The user does not allow the assistant to change the project"

# Each but for one value is a good call; then how its refusal begins.
REFUSED_CALLS = [
    ("set_driver", {"driver": " ", "gain_db": -3}, "Say which driver"),
    ("set_driver", {"driver": 1, "name": "x", "delay_ms": -1}, "delay_ms must be between 0 and 1000 ms (got -1)."),
    ("set_crossover", {"driver": 2, "side": "hp", "enabled": True, "causality": 2}, "causality must be between"),
    ("link_crossover", {"driver": 1, "side": "lp", "action": "share", "setting": "freq"}, "Driver 1 low-pass is in no"),
    ("set_correction", {"driver": "global", "enabled": True, "phase_f_min_hz": 25000}, "The phase range would be"),
    ("set_iir", {"driver": 1, "action": "add", "type": "shelf", "freq_hz": 90}, "Unknown IIR type shelf"),
    ("set_project", {"sample_rate_hz": 96000, "fir_taps": 8192, "global_fir_taps": 1}, "global_fir_taps must be"),
    ("set_auto_eq", {"driver": 1, "max_filters": 3, "reference": "x"}, "reference x:"),
    ("set_target_curve", {"driver": 1, "of": "fir", "import_path": "/missing.txt"}, "/missing.txt could not be read"),
    ("edit_drivers", {"action": "copy", "driver": 1, "to": [2, "Horn"]}, "No driver is named Horn"),
    ("auto_eq", {"driver": "tweeter"}, "Tweeter has no measurement."),
    ("auto_align", {}, "Auto-align needs at least two active drivers"),
    ("auto_level", {}, "Auto-level needs at least two active drivers"),
    ("import_measurements", {"driver": 1, "files": ["/missing.wav"]}, "Nothing imported:"),
    ("delete_measurement", {"driver": 2, "angle": 0}, "Tweeter has no measurement on axis"),
    ("set_measurement_settings", {"driver": 1, "ir_window": False, "level_offset_db": 61}, "level_offset_db must be"),
    ("new_project", {"mode": "hypex", "model": "FA252"}, "A Hypex project needs fir_position"),
    ("open_project", {"path": "/missing.kvl"}, "There is no file at /missing.kvl."),
    ("save_project", {"path": "/missing/x.kvl"}, "The folder of /missing/x.kvl does not exist."),
    ("redo", {}, "There is nothing to redo."),
    ("measure", {"driver": 1, "angle": 181}, "angle 181: a whole number of degrees, from -180 to 180."),
    ("set_spl_calibration", {"driver": 1, "weighting": "C"}, "Driver 1 has no SPL calibration yet"),
    ("set_audio_setup", {"sweep_duration_s": 3, "buffer_size": 100}, "buffer_size 100: one of [64, 128,"),
    ("measure_soundcard_calibration", {"name": " ", "make_default": True}, "name: the calibration's name"),
    ("set_preferences", {"auto_causal_alignment": True, "clipping_threshold_db": 5}, "clipping_threshold_db 5: -5 to"),
    ("edit_drivers", {"action": "add", "name": "a" * (1 << 20)}, "name: A name has at most 100 characters;"),
    ("set_driver", {"driver": 1, "name": "\x1b[2J"}, "name: A name holds no control character"),
    ("set_driver", {"driver": 1, "name": "a\x00b"}, "name: A name holds no control character"),
]


@pytest.fixture
def saved(assistant, tmp_path):
    """The file of the two-way project that the window has open."""
    assistant.ok("edit_drivers", action="add", name="Tweeter")
    assistant.ok("set_crossover", driver=1, side="low_pass", enabled=True, freq_hz=2000)
    assistant.ok("save_project", path=tmp_path / "two-way.kvl")
    return tmp_path / "two-way.kvl"


def restart(assistant, desktop, home, old, new):
    """A client of the next run, before which one stored setting was changed."""
    assistant.window.quit()
    state = home / "data" / "Korvel" / "app.ron"
    assert old in state.read_text()
    state.write_text(state.read_text().replace(old, new))
    return start_with_window(desktop)


def test_refused_calls_leave_the_saved_project_identical(assistant, saved):
    for tool, arguments, reason in REFUSED_CALLS:
        assert assistant.refused(tool, **arguments).startswith(reason), tool
    assistant.ok("save_project", path=saved.with_name("after.kvl"))
    assert read_project(saved.with_name("after.kvl")) == read_project(saved)


def test_nothing_changes_without_the_users_permission(assistant, desktop, home, saved):
    assistant = restart(assistant, desktop, home, "assistant_allow_changes:true", "assistant_allow_changes:false")
    project, file = assistant.ok("get_project"), saved.read_bytes()
    assert "Tweeter" in project and "Unsaved changes: no" in project
    for tool, arguments, _ in [*REFUSED_CALLS, ("set_driver", {"driver": 1, "gain_db": -3}, ""), ("undo", {}, "")]:
        assert assistant.refused(tool, **arguments).startswith(NOT_ALLOWED), tool
    assert assistant.ok("get_project") == project and saved.read_bytes() == file


def test_a_french_interface_gives_the_same_english_replies(assistant, desktop, home, saved):
    def converse(client):
        return [
            *(client.refused(tool, **arguments) for tool, arguments, _ in REFUSED_CALLS),
            client.ok("set_project", peq_q="width_in_octaves", auto_level=True),
            client.ok("set_crossover", driver=1, side="lp", type="bessel"),
            client.ok("check_project"),
            client.ok("next_step"),
            client.ok("undo"),
            client.ok("undo"),
        ]

    file = saved.read_bytes()
    assistant = restart(assistant, desktop, home, "language:Auto", "language:English")
    english = converse(assistant)
    assistant.ok("save_project")
    saved.write_bytes(file)
    assert converse(restart(assistant, desktop, home, "language:English", "language:French")) == english


def test_what_a_tool_would_not_obey_is_refused_and_changes_nothing(assistant, saved, tmp_path):
    deserialize = "failed to deserialize parameters: "
    project = assistant.ok("get_project")
    for tool, arguments, reason in [
        ("set_crossover", {"driver": 1, "side": "low_pass", "frequency_hz": 500},
         "unknown field `frequency_hz`, expected one of `driver`, `side`, `enabled`, `type`, `freq_hz`, `order`, "),
        ("set_crossover", {"driver": 1, "side": "low_pass", "order": 3.5},
         "`order`: invalid value: floating point `3.5`, expected a whole number"),
        ("set_crossover", {"driver": 1, "side": "low_pass", "order": 1e-9},
         "`order`: invalid value: floating point `1e-9`, expected a whole number"),
        ("set_measurement_settings", {"driver": 1, "sweep": {"level_dbfs": -12}}, "unknown field `sweep`, expected "),
        ("set_preferences", {"new_project_graphs": {"thd": True}}, "unknown field `new_project_graphs.thd`, "),
    ]:
        assert assistant.refused(tool, **arguments).startswith(deserialize + reason), (tool, arguments)
    assert assistant.refused("get_driver", driver=1, bogus=3) == deserialize + "unknown field `bogus`, expected `driver`"
    # The FIR filters' files are named after their drivers: a name given for them would be dropped, or escape.
    escaped = assistant.refused("export", what="fir", folder=tmp_path, file_name="../escaped-fir")
    assert escaped.startswith('file_name "../escaped-fir": only the Convolver export'), escaped
    assert not list(tmp_path.parent.glob("escaped-fir*")) and not list(tmp_path.glob("*.wav"))
    assert assistant.refused("export", what="convolver_mono", folder=tmp_path, format="txt").startswith(
        'format "txt": only the FIR export (what fir) takes it'
    )
    long_name = "x" * 100_000
    reason = assistant.refused("get_driver", driver=long_name)
    assert reason.startswith('A name has at most 100 characters; "' + "x" * 37 + '..." has 100000: '), reason[:300]
    assert len(reason) < 1000
    assert assistant.ok("get_project") == project
