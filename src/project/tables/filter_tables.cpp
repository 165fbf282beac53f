#include "project/tables.h"
#include "records/table.h"

namespace korvel::dsp {

using records::field;

// clang-format off
namespace {

template <class Crossover>
records::Codec<Crossover> crossover_table(std::string_view name) {
    return records::record<Crossover>(name, {
        field("type_index", &Crossover::type_index).required(),
        field("freq", &Crossover::freq).required(),
        field("order", &Crossover::order).required(),
        field("kaiser_beta", &Crossover::kaiser_beta).required(),
        field("causality", &Crossover::causality).required(),
        field("n_taps", &Crossover::n_taps),
    });
}

} // namespace

records::Codec<CrossoverType> describe(records::Of<CrossoverType>) {
    return records::numbered<CrossoverType>();
}

records::Codec<FilterType> describe(records::Of<FilterType>) {
    return records::numbered<FilterType>();
}

records::Codec<PassType> describe(records::Of<PassType>) {
    return records::numbered<PassType>();
}

records::Codec<LP> describe(records::Of<LP>) {
    return crossover_table<LP>("LP");
}

records::Codec<HP> describe(records::Of<HP>) {
    return crossover_table<HP>("HP");
}

records::Codec<IIRFilter> describe(records::Of<IIRFilter>) {
    return records::record<IIRFilter>("IIRFilter", {
        field("filter_type", &IIRFilter::filter_type).required(),
        field("freq", &IIRFilter::freq).required(),
        field("order", &IIRFilter::order).required(),
        field("pass_type", &IIRFilter::pass_type).required(),
        field("enabled", &IIRFilter::enabled).required(),
        field("gain_db", &IIRFilter::gain_db).required(),
        field("q", &IIRFilter::q).required(),
        field("locked", &IIRFilter::locked),
        field("include_in_optimization", &IIRFilter::include_in_optimization),
        field("freq2", &IIRFilter::freq2),
        field("q2", &IIRFilter::q2),
        field("modal", &IIRFilter::modal),
    });
}

records::Codec<IIRFilters> describe(records::Of<IIRFilters>) {
    return records::record<IIRFilters>("IIRFilters", {
        field("filters", &IIRFilters::filters).required(),
        field("enabled", &IIRFilters::enabled).required(),
    });
}

records::Codec<TargetCurveConfig> describe(records::Of<TargetCurveConfig>) {
    return records::record<TargetCurveConfig>("TargetCurveConfig", {
        field("points", &TargetCurveConfig::points).compact(),
        field("smoothing_octave", &TargetCurveConfig::smoothing_octave),
        field("custom_enabled", &TargetCurveConfig::custom_enabled),
        field("filters", &TargetCurveConfig::filters),
    });
}

records::Codec<Stage> describe(records::Of<Stage>) {
    return records::enumeration<Stage>("Stage", {"Iir", "Magnitude", "Phase"});
}

records::Codec<COR> describe(records::Of<COR>) {
    return records::record<COR>("COR", {
        field("or_index", &COR::or_index),
        field("db_range", &COR::db_range),
        field("strength", &COR::strength).absent(0.5),
        field("gain", &COR::gain),
        field("kaiser_beta", &COR::kaiser_beta),
        field("target_type_idx", &COR::target_type_idx),
        field("custom_target", &COR::custom_target).compact(),
        field("target_curve_config", &COR::target_curve_config),
        field("phase_target_own", &COR::phase_target_own),
        field("phase_target_config", &COR::phase_target_config),
        field("causality", &COR::causality),
        field("f_min", &COR::f_min),
        field("f_max", &COR::f_max),
        field("calc_mode_mg", &COR::calc_mode_mg),
        field("mag_enabled", &COR::mag_enabled),
        field("phase_enabled", &COR::phase_enabled),
        field("calc_mode_ph", &COR::calc_mode_ph),
        field("phase_first", &COR::phase_first),
        field("calculation_order", &COR::calculation_order).absent(std::nullopt).omitted_when_none(),
        field("phase_or_index", &COR::phase_or_index),
        field("phase_kaiser_beta", &COR::phase_kaiser_beta),
        field("phase_f_min", &COR::phase_f_min),
        field("phase_f_max", &COR::phase_f_max),
        field("phase_amount", &COR::phase_amount),
        field("phase_offset_deg", &COR::phase_offset_deg),
        field("phase_mag_threshold_db", &COR::phase_mag_threshold_db),
        field("mag_n_taps", &COR::mag_n_taps),
        field("phase_n_taps", &COR::phase_n_taps),
        field("pad_taps", &COR::pad_taps),
        field("compensate_plot_delay", &COR::compensate_plot_delay),
        field("fir_comp_delay_ms", &COR::fir_comp_delay_ms),
        field("use_listening_window", &COR::use_listening_window),
        field("use_predicted_in_room", &COR::use_predicted_in_room),
        field("use_predicted_in_room_revised", &COR::use_predicted_in_room_revised),
    });
}

records::Codec<AutoEqParams> describe(records::Of<AutoEqParams>) {
    return records::record<AutoEqParams>("AutoEqParams", {
        field("max_filters", &AutoEqParams::max_filters),
        field("gain_min", &AutoEqParams::gain_min),
        field("gain_max", &AutoEqParams::gain_max),
        field("q_min", &AutoEqParams::q_min),
        field("q_max", &AutoEqParams::q_max),
        field("freq_min", &AutoEqParams::freq_min),
        field("freq_max", &AutoEqParams::freq_max),
        field("ftol_rel", &AutoEqParams::ftol_rel),
        field("max_evals", &AutoEqParams::max_evals),
        field("loss_min_f", &AutoEqParams::loss_min_f),
        field("loss_max_f", &AutoEqParams::loss_max_f),
        field("target_loss", &AutoEqParams::target_loss),
        field("min_std", &AutoEqParams::min_std),
        field("use_shelves", &AutoEqParams::use_shelves),
        field("enable_low_shelf", &AutoEqParams::enable_low_shelf),
        field("enable_high_shelf", &AutoEqParams::enable_high_shelf),
        field("enable_asym_low_shelf", &AutoEqParams::enable_asym_low_shelf).absent(false),
        field("enable_asym_high_shelf", &AutoEqParams::enable_asym_high_shelf).absent(false),
        field("sort_filters", &AutoEqParams::sort_filters),
        field("prune_small_shelves", &AutoEqParams::prune_small_shelves),
        field("prune_gain_threshold_db", &AutoEqParams::prune_gain_threshold_db),
        field("shelf_threshold_db", &AutoEqParams::shelf_threshold_db),
        field("target_type_idx", &AutoEqParams::target_type_idx),
        field("custom_target", &AutoEqParams::custom_target).compact(),
        field("target_curve_config", &AutoEqParams::target_curve_config),
        field("resolution_idx", &AutoEqParams::resolution_idx),
        field("flatness_tolerance_db", &AutoEqParams::flatness_tolerance_db),
        field("eq_boost_cap", &AutoEqParams::eq_boost_cap),
        field("gain_offset", &AutoEqParams::gain_offset),
        field("use_listening_window", &AutoEqParams::use_listening_window),
        field("use_predicted_in_room", &AutoEqParams::use_predicted_in_room),
        field("use_predicted_in_room_revised", &AutoEqParams::use_predicted_in_room_revised),
        field("auto_generate", &AutoEqParams::auto_generate),
        field("room_modes", &AutoEqParams::room_modes),
    });
}

records::Codec<AutoEqFilters> describe(records::Of<AutoEqFilters>) {
    return records::record<AutoEqFilters>("AutoEqFilters", {
        field("filters", &AutoEqFilters::filters),
        field("enabled", &AutoEqFilters::enabled),
        field("params", &AutoEqFilters::params),
    });
}

records::Codec<HarmonicWindow> describe(records::Of<HarmonicWindow>) {
    return records::record<HarmonicWindow>("HarmonicWindow", {
        field("manual", &HarmonicWindow::manual),
        field("start_ms", &HarmonicWindow::start_ms),
        field("stop_ms", &HarmonicWindow::stop_ms),
        field("smart", &HarmonicWindow::smart),
    });
}
// clang-format on

} // namespace korvel::dsp
