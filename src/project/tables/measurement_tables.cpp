#include "project/tables.h"
#include "records/table.h"

namespace korvel::project {

using records::field;

// clang-format off
records::Codec<SweepParameters> describe(records::Of<SweepParameters>) {
    return records::record<SweepParameters>("SweepParameters", {
        field("duration_seconds", &SweepParameters::duration_seconds),
        field("level_db", &SweepParameters::level_db),
        field("start_freq", &SweepParameters::start_freq),
        field("end_freq", &SweepParameters::end_freq),
        field("averages", &SweepParameters::averages),
        field("buffer_size", &SweepParameters::buffer_size),
    });
}

records::Codec<MicCalibration> describe(records::Of<MicCalibration>) {
    return records::record<MicCalibration>("MicCalibration", {
        field("name", &MicCalibration::name).required(),
        field("sens_factor_db", &MicCalibration::sens_factor_db).required(),
        field("frequency_error_pairs", &MicCalibration::frequency_error_pairs).compact().required(),
        field("serial_number", &MicCalibration::serial_number),
    });
}

records::Codec<SoundcardCalibration> describe(records::Of<SoundcardCalibration>) {
    return records::record<SoundcardCalibration>("SoundcardCalibration", {
        field("name", &SoundcardCalibration::name).required(),
        field("raw_ir", &SoundcardCalibration::raw_ir).compact().required(),
        field("sample_rate", &SoundcardCalibration::sample_rate).required(),
        field("serial_number", &SoundcardCalibration::serial_number),
        field("sweep_start_freq", &SoundcardCalibration::sweep_start_freq),
        field("sweep_end_freq", &SoundcardCalibration::sweep_end_freq),
    });
}

records::Codec<SplCalibrationMethod> describe(records::Of<SplCalibrationMethod>) {
    return records::enumeration<SplCalibrationMethod>("SplCalibrationMethod", {"Calibrator", "SoundLevelMeter"});
}

records::Codec<SplWeighting> describe(records::Of<SplWeighting>) {
    return records::enumeration<SplWeighting>("SplWeighting", {"A", "C", "Z"});
}

records::Codec<SplCalibration> describe(records::Of<SplCalibration>) {
    return records::record<SplCalibration>("SplCalibration", {
        field("full_scale_spl_db", &SplCalibration::full_scale_spl_db),
        field("enabled", &SplCalibration::enabled),
        field("method", &SplCalibration::method),
        field("reference_spl_db", &SplCalibration::reference_spl_db),
        field("reference_freq_hz", &SplCalibration::reference_freq_hz),
        field("weighting", &SplCalibration::weighting),
        field("measured_level_dbfs", &SplCalibration::measured_level_dbfs),
        field("input_channel", &SplCalibration::input_channel),
        field("input_gain_compensation_db", &SplCalibration::input_gain_compensation_db),
        field("mic_calibration_name", &SplCalibration::mic_calibration_name),
        field("reading_power", &SplCalibration::reading_power).compact(),
        field("date", &SplCalibration::date),
    });
}

records::Codec<OffAxisMeasurement> describe(records::Of<OffAxisMeasurement>) {
    return records::record<OffAxisMeasurement>("OffAxisMeasurement", {
        field("horizontal_angle", &OffAxisMeasurement::horizontal_angle).required(),
        field("vertical_angle", &OffAxisMeasurement::vertical_angle).required(),
        field("measured_angle_deg", &OffAxisMeasurement::measured_angle_deg),
        field("raw_spk_ir", &OffAxisMeasurement::raw_spk_ir).compact().required().essential(),
        field("dist_spk_ir", &OffAxisMeasurement::dist_spk_ir).compact(),
        field("truncation_offset", &OffAxisMeasurement::truncation_offset),
        field("ir_captured_via_software", &OffAxisMeasurement::ir_captured_via_software).required(),
        field("thd_raw", &OffAxisMeasurement::thd_raw).compact().required().computed(),
        field("thd_curve", &OffAxisMeasurement::thd_curve).compact().required().computed(),
        field("hdn_raw", &OffAxisMeasurement::hdn_raw).compact().computed(),
        field("hd_curves", &OffAxisMeasurement::hd_curves).compact().computed(),
        field("harmonic_spectra", &OffAxisMeasurement::harmonic_spectra).compact().computed(),
        field("harmonic_slices", &OffAxisMeasurement::harmonic_slices).compact().computed(),
        field("harmonic_peak_samples", &OffAxisMeasurement::harmonic_peak_samples).compact().computed(),
        field("thd_harmonic_window", &OffAxisMeasurement::thd_harmonic_window).computed(),
        field("thd_spectrum_points", &OffAxisMeasurement::thd_spectrum_points).required().computed(),
        field("thd_computed_fs", &OffAxisMeasurement::thd_computed_fs).computed(),
        field("ess_start_freq_hz", &OffAxisMeasurement::ess_start_freq_hz).required(),
        field("ess_end_freq_hz", &OffAxisMeasurement::ess_end_freq_hz).required(),
        field("ess_duration_seconds", &OffAxisMeasurement::ess_duration_seconds).required(),
        field("sweep_level_db", &OffAxisMeasurement::sweep_level_db),
        field("sweep_averages", &OffAxisMeasurement::sweep_averages),
        field("spliced_ir", &OffAxisMeasurement::spliced_ir).compact(),
        field("mirrored_by_symmetry", &OffAxisMeasurement::mirrored_by_symmetry),
        field("source_file_name", &OffAxisMeasurement::source_file_name),
    });
}
// clang-format on

} // namespace korvel::project
