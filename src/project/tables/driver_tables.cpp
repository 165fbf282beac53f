#include "project/tables.h"
#include "records/table.h"

namespace korvel::project {

using records::field;

// clang-format off
records::Codec<Driver> describe(records::Of<Driver>) {
    return records::record<Driver>("Driver", {
        field("id", &Driver::id),
        field("uid", &Driver::uid).with(records::identifier()),
        field("enabled", &Driver::enabled),
        field("gain", &Driver::gain),
        field("has_lp_filter", &Driver::has_lp_filter),
        field("has_hp_filter", &Driver::has_hp_filter),
        field("has_corr_filter", &Driver::has_corr_filter),
        field("lp", &Driver::lp),
        field("hp", &Driver::hp),
        field("cor", &Driver::cor),
        field("iir_filters", &Driver::iir_filters),
        field("auto_eq", &Driver::auto_eq),
        field("auto_eq_sos", &Driver::auto_eq_sos).compact().computed(),
        field("iir_filter_tab", &Driver::iir_filter_tab),
        field("measurements", &Driver::measurements),
        field("has_inverted_polarity", &Driver::has_inverted_polarity),
        field("fir_lp_ir", &Driver::fir_lp_ir).compact().computed(),
        field("fir_hp_ir", &Driver::fir_hp_ir).compact().computed(),
        field("fir_corr_ir", &Driver::fir_corr_ir).compact().computed(),
        field("fir_phase_corr_ir", &Driver::fir_phase_corr_ir).compact().computed(),
        field("iir_filters_sos", &Driver::iir_filters_sos).compact().computed(),
        field("tot_fir_ir", &Driver::tot_fir_ir).compact().computed(),
        field("init_fs", &Driver::init_fs),
        field("time_delay_ms", &Driver::time_delay_ms),
        field("file_name", &Driver::file_name),
        field("n_taps", &Driver::n_taps),
        field("pad_taps", &Driver::pad_taps),
        field("delay_ms", &Driver::delay_ms).computed(),
        field("causality", &Driver::causality),
        field("fir_comp_delay_ms", &Driver::fir_comp_delay_ms),
        field("final_window_beta", &Driver::final_window_beta),
        field("info_msg", &Driver::info_msg),
        field("window_start_ms", &Driver::window_start_ms),
        field("window_stop_ms", &Driver::window_stop_ms),
        field("ir_window_enabled", &Driver::ir_window_enabled),
        field("smart_window", &Driver::smart_window),
        field("delay_compensation_ms", &Driver::delay_compensation_ms),
        field("harmonic_window", &Driver::harmonic_window),
        field("mic_calibration_full", &Driver::mic_calibration_full),
        field("soundcard_calibration_full", &Driver::soundcard_calibration_full),
        field("spl_calibration", &Driver::spl_calibration),
        field("level_offset_db", &Driver::level_offset_db),
        field("measurement_notes", &Driver::measurement_notes),
        field("sweep_params", &Driver::sweep_params),
        field("measurement_output_channel", &Driver::measurement_output_channel),
        field("nearfield_splice", &Driver::nearfield_splice),
        field("polar_offset", &Driver::polar_offset).never_written(),
        field("enclosure_id", &Driver::enclosure_id),
        field("radiators", &Driver::radiators),
        field("timing_rebuilt", &Driver::timing_rebuilt),
    });
}

records::Codec<CrossoverSide> describe(records::Of<CrossoverSide>) {
    return records::enumeration<CrossoverSide>("CrossoverSide", {"Lp", "Hp"});
}

records::Codec<CrossoverFilter> describe(records::Of<CrossoverFilter>) {
    return records::record<CrossoverFilter>("CrossoverFilter", {
        field("driver", &CrossoverFilter::driver).with(records::identifier()).required().essential(),
        field("side", &CrossoverFilter::side).required().essential(),
    });
}

records::Codec<CrossoverValues> describe(records::Of<CrossoverValues>) {
    return records::record<CrossoverValues>("CrossoverValues", {
        field("type_index", &CrossoverValues::type_index).required(),
        field("order", &CrossoverValues::order).required(),
        field("freq", &CrossoverValues::freq).required(),
        field("kaiser_beta", &CrossoverValues::kaiser_beta).required(),
        field("causality", &CrossoverValues::causality).required(),
        field("n_taps", &CrossoverValues::n_taps),
    });
}

records::Codec<CrossoverLink> describe(records::Of<CrossoverLink>) {
    return records::record<CrossoverLink>("CrossoverLink", {
        field("filters", &CrossoverLink::filters),
        field("slope", &CrossoverLink::slope),
        field("freq", &CrossoverLink::freq),
        field("kaiser_beta", &CrossoverLink::kaiser_beta),
        field("causality", &CrossoverLink::causality),
        field("taps", &CrossoverLink::taps),
        field("values", &CrossoverLink::values),
    });
}
// clang-format on

} // namespace korvel::project
