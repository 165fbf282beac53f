#pragma once

#include "dsp/design/iir_filter.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/project.h"

#include <cstddef>
#include <string_view>

/// Where the windows show each row of the tables of editable numbers (`app/drivers/driver_fields.h`,
/// `app/filters/*_fields.h`), for the tests that type into them.
namespace korvel::ui::places {

/// Where each of the driver's numbers is typed: in the side panel, or in the window of its low-pass.
struct PanelField {
    std::string_view key;
    std::string_view label;
    bool in_low_pass_window = false;
};

inline constexpr PanelField panel_fields[] = {{"gain_db", "Gain (dB)"},
                                              {"delay_ms", "Time Delay (ms)"},
                                              {"fir_offset_delay_ms", "FIR Offset Delay:"},
                                              {"final_window_beta", "Final window β:", true}};

/// Where each number of a crossover is typed in its window, and a value that both front ends take.
struct CrossoverField {
    std::string_view key;
    std::string_view label;
    double value;
};

inline constexpr CrossoverField crossover_fields[] = {{"freq_hz", "Cutoff:", 1800},
                                                      {"order", "Order:", 3},
                                                      {"kaiser_beta", "Kaiser β:", 12},
                                                      {"causality", "Causality:", 0.5}};

inline project::Project butterworth_two_way() {
    project::Project project = engine::fixtures::two_way();
    project.speakers[0].lp.type_index = dsp::CrossoverType::Butterworth;
    return project;
}

/// Where each number of an IIR filter is typed in its window, the type that shows it, and a value that the front ends
/// take.
struct IirField {
    std::string_view key;
    dsp::FilterType type;
    std::string_view label;
    double value;
    std::string_view target_filter; ///< The rest of such a filter of a target curve, as the assistant gives it.
};

inline constexpr IirField iir_fields[] = {
    {"freq_hz", dsp::FilterType::Peq, "Freq", 1500, R"("type":"peq")"},
    {"gain_db", dsp::FilterType::Peq, "Gain", 4, R"("type":"peq","freq_hz":1000)"},
    {"q", dsp::FilterType::Peq, "Q", 2, R"("type":"peq","freq_hz":1000)"},
    {"freq2_hz", dsp::FilterType::AsymLowShelf, "F2", 800, R"("type":"asym_low_shelf","freq_hz":100)"},
    {"q2", dsp::FilterType::AsymLowShelf, "Q2", 1.5, R"("type":"asym_low_shelf","freq_hz":100,"freq2_hz":60)"},
    {"order", dsp::FilterType::Butterworth, "Order", 3, R"("type":"butterworth","pass":"high_pass","freq_hz":40)"},
};

/// Where each number of a correction is typed in its window, and a value that both front ends take.
struct CorrectionField {
    std::string_view key;
    std::string_view label;
    std::size_t nth; ///< Both bands' rows have one label, which names their lower edge; the upper edge is its tooltip.
    double value;
    bool legacy_tuning = false; ///< Only the legacy tuning shows the maximum attenuation.
};

inline constexpr CorrectionField correction_fields[] = {
    {"f_min_hz", "Frequency Range", 0, 100},
    {"f_max_hz", "Maximum frequency where correction ends (fade-out).", 0, 15000},
    {"strength_percent", "Strength:", 0, 40},
    {"gain_db", "Correction Gain (dB)", 0, 3},
    {"max_attenuation_db", "Max. Attenuation (dB)", 0, 12, true},
    {"kaiser_beta", "Kaiser β", 0, 12},
    {"causality", "Causality:", 0, 0.5},
    {"phase_f_min_hz", "Frequency Range", 1, 200},
    {"phase_f_max_hz", "Maximum frequency where phase correction ends.", 0, 12000},
    {"phase_amount_percent", "Intensity", 0, 60},
    {"phase_kaiser_beta", "Kaiser β (Phase)", 0, 3},
    {"guard_tolerance_db", "Guard Tolerance", 0, 4},
    {"phase_offset_deg", "Phase Offset", 0, 30},
};

/// Where each number of an Auto EQ's settings is typed in its card (none: only the assistant sets it), and a value
/// that the front ends take.
struct AutoEqField {
    std::string_view key;
    std::string_view label;
    double value;
};

inline constexpr AutoEqField auto_eq_fields[] = {
    {"max_filters", "Max Filters", 5},
    {"gain_min_db", "Gain Min", -8},
    {"gain_max_db", "Gain Max", 4},
    {"q_min", "Q Min", 0.5},
    {"q_max", "Q Max", 6},
    {"freq_min_hz", "Freq Min", 40},
    {"freq_max_hz", "Freq Max", 15000},
    {"loss_min_hz", "", 30},
    {"loss_max_hz", "", 18000},
    {"max_evals", "", 500},
    {"ftol_rel", "", 1e-6},
    {"flatness_tolerance_db", "", 3},
    {"eq_boost_cap_db", "EQ Boost Cap", 5},
    {"gain_offset_db", "Gain Offset", 2},
};

inline project::Project auto_equalised_two_way() {
    project::Project project = engine::fixtures::two_way();
    project.speakers[0].iir_filters.enabled = true;
    project.speakers[0].iir_filter_tab = project::auto_eq_tab;
    return project;
}

/// Where each number of a FIR is typed, and a value that both front ends take.
struct FirField {
    std::string_view key;
    std::string_view label;
    bool in_global_window;
    double value;
};

inline constexpr FirField project_fir_fields[] = {{"fir_taps", "Filter length (taps)", false, 2048},
                                                  {"export_padding", "Export padding", false, 100},
                                                  {"global_fir_taps", "FIR Taps", true, 4096}};
inline constexpr FirField global_fir_fields[] = {{"export_padding", "Export padding", true, 100},
                                                 {"fir_offset_delay_ms", "FIR compensation delay", true, 2.5},
                                                 {"final_window_beta", "Final window β", true, 3}};

} // namespace korvel::ui::places
