#include "project/settings/settings.h"
#include "project/tables.h"
#include "records/table.h"

namespace korvel::project {

using records::Codec;
using records::field;
using records::Of;

namespace {

constexpr std::array<std::string_view, 4> controller_names{"GRBL", "Pololu Tic", "SPL Turntable", "ComXim"};

/// A name that this version does not know selects the first controller.
RotationTableKind controller_named(const std::string& name) {
    const auto found = std::ranges::find(controller_names, name);
    if (found == controller_names.end())
        return RotationTableKind::Grbl;
    return static_cast<RotationTableKind>(found - controller_names.begin());
}

} // namespace

std::string_view display_name(RotationTableKind kind) {
    return controller_names.at(static_cast<std::size_t>(kind));
}

Codec<RotationTableKind> describe(Of<RotationTableKind>) {
    return records::converted<RotationTableKind, std::string>(
        [](const RotationTableKind& kind) { return std::string(display_name(kind)); }, controller_named);
}

Codec<LanguagePreference> describe(Of<LanguagePreference>) {
    return records::enumeration<LanguagePreference>("LanguagePreference", {"Auto", "English", "French", "Pseudo"});
}

Codec<HfdVersion> describe(Of<HfdVersion>) {
    return records::enumeration<HfdVersion>("HfdVersion", {"V52", "V53"});
}

Codec<GraphType> describe(Of<GraphType>) {
    return records::enumeration<GraphType>("GraphType",
                                           {"Frequency", "THD", "GroupDelay", "Phase", "Impulse", "Step", "Etc"});
}

Codec<TimingReferenceMode> describe(Of<TimingReferenceMode>) {
    return records::enumeration<TimingReferenceMode>("TimingReferenceMode", {"None", "Electric", "Acoustic"});
}

// clang-format off
Codec<HostDevices> describe(Of<HostDevices>) {
    using R = HostDevices;
    return records::record<R>("HostDevices", {
        field("host", &R::host).required(),
        field("input_device_name", &R::input_device_name),
        field("output_device_name", &R::output_device_name),
    });
}

Codec<CalibrationData> describe(Of<CalibrationData>) {
    using R = CalibrationData;
    return records::record<R>("CalibrationData", {
        field("sens_factor_db", &R::sens_factor_db).required(),
        field("frequency_error_pairs", &R::frequency_error_pairs).required(),
    });
}

Codec<AudioSettings> describe(Of<AudioSettings>) {
    using R = AudioSettings;
    return records::record<R>("AudioSettings", {
        field("input_device_name", &R::input_device_name),
        field("output_device_name", &R::output_device_name),
        field("sample_rate", &R::sample_rate).required(),
        field("buffer_size", &R::buffer_size).required(),
        field("input_channels", &R::input_channels).required(),
        field("output_channels", &R::output_channels).required(),
        field("host_name", &R::host_name),
        field("measurement_input_channel", &R::measurement_input_channel),
        field("measurement_output_channel", &R::measurement_output_channel),
        field("timing_reference_mode", &R::timing_reference_mode),
        field("timing_ref_electric_output_channel", &R::timing_ref_electric_output_channel),
        field("timing_ref_electric_input_channel", &R::timing_ref_electric_input_channel),
        field("timing_ref_electric_level_db", &R::timing_ref_electric_level_db),
        field("timing_ref_acoustic_output_channel", &R::timing_ref_acoustic_output_channel),
        field("timing_ref_acoustic_level_db", &R::timing_ref_acoustic_level_db),
        field("timing_ref_offset_ms", &R::timing_ref_offset_ms),
        field("input_gain_compensation_db", &R::input_gain_compensation_db),
        field("disable_measurement_confirmation", &R::disable_measurement_confirmation),
        field("default_sweep_duration_seconds", &R::default_sweep_duration_seconds),
        field("default_sweep_level_db", &R::default_sweep_level_db),
        field("default_sweep_start_freq", &R::default_sweep_start_freq),
        field("default_sweep_end_freq", &R::default_sweep_end_freq),
        field("host_devices", &R::host_devices),
        field("calibration_file_path", &R::calibration_file_path).omitted_when_none(),
        field("calibration_data", &R::calibration_data).omitted_when_none(),
    });
}

Codec<CaptureSettings> describe(Of<CaptureSettings>) {
    using R = CaptureSettings;
    return records::record<R>("CaptureEngine", {
        field("sweep_params", &R::sweep_params).required(),
        field("output_channel", &R::output_channel).required(),
    });
}

Codec<SplTurntableSettings> describe(Of<SplTurntableSettings>) {
    using R = SplTurntableSettings;
    return records::record<R>("SplTurntableSettings", {
        field("max_speed", &R::max_speed),
        field("acceleration", &R::acceleration),
        field("inverted", &R::inverted),
        field("settling_s", &R::settling_s),
        field("timeout_margin_s", &R::timeout_margin_s),
    });
}

Codec<ComXimSettings> describe(Of<ComXimSettings>) {
    using R = ComXimSettings;
    return records::record<R>("ComXimSettings", {
        field("speed", &R::speed),
        field("inverted", &R::inverted),
        field("settling_s", &R::settling_s),
        field("timeout_margin_s", &R::timeout_margin_s),
    });
}

// clang-format on

} // namespace korvel::project
