"""Project files as another program sees them: written and read with zstandard, json and base64 alone."""

import base64
import json
import subprocess
import time

import numpy as np
import zstandard
from support.korvel_window import read_project

REQUIRED = object()
FLAT = base64.b64encode(np.array([20.0, 0.0, 20000.0, 0.0], "<f8").tobytes()).decode()


def each(keys, value):
    return dict.fromkeys(keys.split(), value)


# Every key in the order of the file, with what it reads as when absent.
KEYS = {
    **each("n_speakers n_taps pad_taps fs_idx speakers", REQUIRED),
    "mode": "LoudspeakerDesign",
    "room_average": "Power",
    "room_shared_phase": True,
    "crossover_links": [],
    "speaker_geometry": {"enclosures": [], "system_reference": None, "next_id": 0, "calculation_distance_mm": None},
    **each("auto_align_delays auto_level", False),
    **each("global_iir global_iir_sos has_global_corr_filter global_cor", REQUIRED),
    "legacy_fir_correction_tuning": False,
    "global_fir_n_taps": REQUIRED,
    "phase_target": {"points": FLAT, "smoothing_octave": 0.0, "custom_enabled": True, "filters": []},
    **each("global_fir_delay_ms auto_eq auto_eq_sos iir_filter_tab need_update display_mode smooth_idx", REQUIRED),
    "hd_display_mode": 0,
    **each("norm_irs focus_on_sum_ir sync_x_axis fmt_type_idx auto_bounds show_freq show_thd show_gd", REQUIRED),
    **each("show_phase unwrap_phase time_centered_phase show_impulse show_step", REQUIRED),
    **each("show_etc show_room_modes show_boundary_interference show_schroeder show_rfz", False),
    "room_geometry": {"dimensions_m": None, "surfaces_m": None},
    **each("show_sum show_listening_window show_predicted_in_room show_di", True),
    **each("show_early_reflections show_sound_power show_early_reflections_di show_pir_revised", False),
    **each("show_early_pir_revised show_sound_power_revised show_er_bounces", False),
    "use_indiv_taps": REQUIRED,
    "global_final_window_beta": 0.0,
    "iir_q_platform": "Cookbook",
    "adaptive_crossover_smoothing": True,
    **each("spectrogram directivity_sonogram", None),
    "version": REQUIRED,
    "_format_version": "",
}


def minimal_project(raw_spk_ir=()):
    """Only the required keys, with one measurement."""
    measurement = {
        **each("horizontal_angle vertical_angle thd_spectrum_points", 0),
        **each("ess_start_freq_hz ess_end_freq_hz ess_duration_seconds", 0),
        **each("thd_raw thd_curve", []),
        "ir_captured_via_software": False,
        "raw_spk_ir": raw_spk_ir,
    }
    return {
        **{key: True for key, absent in KEYS.items() if absent is REQUIRED},
        **each("n_speakers n_taps pad_taps fs_idx global_fir_n_taps global_fir_delay_ms", 1),
        **each("iir_filter_tab smooth_idx fmt_type_idx", 1),
        **each("global_iir_sos auto_eq_sos", ""),
        **each("global_cor auto_eq", {}),
        "speakers": [{"measurements": [measurement]}],
        "global_iir": {"filters": [], "enabled": False},
        "display_mode": "Speakers",
        "version": "1.2.0",
    }


def test_a_plain_file_with_only_the_required_keys_opens_with_the_defaults(program, tmp_path):
    (tmp_path / "in.kvl").write_text(json.dumps(minimal_project(), indent=2))
    assert program("resave_project", tmp_path / "in.kvl", tmp_path / "out.kvl").split() == ["strict", "saved"]

    saved = read_project(tmp_path / "out.kvl")
    defaults = {key: absent for key, absent in KEYS.items() if absent is not REQUIRED}
    assert (len(KEYS), len(defaults)) == (65, 33)
    assert list(saved) == list(KEYS)
    assert {key: saved[key] for key in defaults} == defaults
    assert len(saved["speakers"][0]) == 49
    assert len(saved["speakers"][0]["measurements"][0]) == 25
    assert saved["speakers"][0]["measurements"][0]["source_file_name"] is None


def test_a_file_that_lacks_a_required_key_opens_in_compatibility_mode(program, tmp_path):
    for key in minimal_project().keys() - {"version"}:
        project = minimal_project()
        del project[key]
        (tmp_path / "in.kvl").write_text(json.dumps(project))
        assert program("resave_project", tmp_path / "in.kvl", tmp_path / "out.kvl", 0).strip() == "compatibility", key


def test_samples_come_back_bit_for_bit(program, tmp_path):
    samples = np.random.default_rng(1).standard_normal(50_001)
    samples[:4] = [-0.0, 5e-324, 1.7976931348623157e308, 0.1]
    (tmp_path / "in.kvl").write_bytes(zstandard.compress(json.dumps(minimal_project(samples.tolist())).encode()))
    program("resave_project", tmp_path / "in.kvl", tmp_path / "out.kvl")

    text = read_project(tmp_path / "out.kvl")["speakers"][0]["measurements"][0]["raw_spk_ir"]
    assert base64.b64decode(text, validate=True) == samples.astype("<f8").tobytes()


def test_a_killed_writer_leaves_the_old_file_or_the_new_one(build_dir, tmp_path):
    samples = base64.b64encode(np.random.default_rng(2).standard_normal(2_000_000).tobytes()).decode()
    source, target = tmp_path / "in.kvl", tmp_path / "out.kvl"
    source.write_text(json.dumps(minimal_project(samples)))
    target.write_bytes(zstandard.compress(json.dumps(minimal_project("")).encode()))

    def temporary_files():
        return set(tmp_path.glob("korvel_tmp_??????.kvl"))

    def kill_writer(when):
        """Kills a writer saving over and over at a moment `when` chooses, and tells whether its save was cut short."""
        left_before = temporary_files()
        command = [build_dir / "tests" / "resave_project", source, target, "1000"]
        with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as writer:
            assert writer.stdout.readline() == "strict\n"
            when(writer, left_before)
            writer.kill()
        assert read_project(target)["speakers"][0]["measurements"][0]["raw_spk_ir"] in ("", samples)
        return bool(temporary_files() - left_before)

    for delay_s in [0, 0.002, 0.01, 0.03, 0.1, 0.3]:
        kill_writer(lambda writer, left_before: time.sleep(delay_s))

    # A kill at a fixed delay may fall between two saves on any machine: this one comes while a save is written.
    def once_a_save_is_written(writer, left_before):
        while writer.poll() is None and not temporary_files() - left_before:
            time.sleep(0.0005)

    assert any(kill_writer(once_a_save_is_written) for _ in range(20)), "no kill came in the middle of a save"
