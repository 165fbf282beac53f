#include "agent/curves/distortion.h"

#include "agent/curves/curve_words.h"
#include "agent/curves/measured_angles.h"
#include "agent/tools/curve_table.h"
#include "agent/tools/driver_lookup.h"
#include "base/format.h"
#include "dsp/signal/smoothing.h"
#include "engine/driver/distortion.h"
#include "engine/engine.h"
#include "engine/response/curve_chain.h"
#include "project/settings/settings.h"

#include <optional>
#include <tuple>

namespace korvel::agent {
namespace {

using project::OffAxisMeasurement;

/// The recompute keeps the analysis up to date only while the distortion graph shows it.
bool needs_analysis(const project::Driver& driver, const OffAxisMeasurement& measurement, std::size_t fft_len) {
    return !measurement.dist_spk_ir.empty() && !project::distortion_current(driver, measurement, fft_len);
}

std::string thd_table(const OffAxisMeasurement& measurement, double smoothing_oct, const FrequencyBand& band) {
    const dsp::Curve thd = dsp::smooth_fractional_octave(measurement.thd_raw.to_vector(), smoothing_oct);
    std::string text =
        sformat("total harmonic distortion\nTHD relative to the fundamental, in % and dB; smoothing {0}. "
                "The sweep went from {1:.0} to {2:.0} Hz: harmonic k is measured up to {2:.0} Hz / k.\n\n",
                smoothing_label(smoothing_oct), measurement.ess_start_freq_hz, measurement.ess_end_freq_hz);
    text += table_header({"Hz", "THD %", "THD dB"});
    const std::vector<double> grid_hz = band.grid();
    const RowLabels labels(grid_hz);
    const LevelReader level = [&thd](double freq_hz) { return curve_level_db_at(thd, freq_hz); };
    for (const double freq_hz : grid_hz) {
        if (const std::optional<double> ratio = curve_value_at(thd, freq_hz))
            text += table_row({labels(freq_hz, {level}), format_decimals(3, 100.0 * *ratio),
                               format_decimals(1, level(freq_hz).value())});
    }
    return text;
}

std::string harmonics_table(const OffAxisMeasurement& measurement, double smoothing_oct, const FrequencyBand& band) {
    std::vector<std::string> titles{"Hz"};
    std::vector<dsp::Curve> harmonics;
    for (const project::SharedCurve& harmonic : measurement.hdn_raw) {
        harmonics.push_back(dsp::smooth_fractional_octave(harmonic.to_vector(), smoothing_oct));
        titles.push_back(sformat("H{} dB", harmonics.size() + 1));
    }
    std::vector<LevelReader> levels;
    for (const dsp::Curve& harmonic : harmonics)
        levels.emplace_back([&harmonic](double freq_hz) { return curve_level_db_at(harmonic, freq_hz); });
    const std::vector<double> grid_hz = band.grid();
    const RowLabels labels(grid_hz);
    std::string text =
        sformat("harmonics one by one\nEach harmonic in dB relative to the fundamental; smoothing {}.\n\n{}",
                smoothing_label(smoothing_oct), table_header(titles));
    for (const double freq_hz : grid_hz) {
        std::vector<std::string> cells{labels(freq_hz, levels)};
        bool any_value = false;
        for (const LevelReader& level : levels) {
            const std::optional<double> level_db = level(freq_hz);
            cells.push_back(level_db ? format_decimals(1, *level_db) : no_value);
            any_value |= level_db.has_value();
        }
        if (any_value)
            text += table_row(cells);
    }
    return text;
}

} // namespace

Reply distortion_answer(const CurveToolsSlice& slice, const CurveRequest& request, Distortion distortion) {
    const std::size_t index = request.driver.value();
    const auto found = find_measurement_at_angle(slice.project, index, request.angle);
    if (!found)
        return fail(found.error());
    const engine::AnglePair angles = engine::angles_of(**found);
    const std::string label = sformat("{}, {}", driver_label(slice.project, index), angle_phrase(angles));
    if (!(*found)->ir_captured_via_software)
        return fail("{}: no distortion data. Distortion comes from Korvel's own sweep (ESS) measurements; this one was "
                    "imported.",
                    label);

    // A reading writes nothing: what the recompute has not analysed is analysed in a copy, which shares the samples.
    std::optional<project::Driver> analysed;
    const OffAxisMeasurement* shown = *found;
    const std::size_t fft_len = slice.settings.fft_len();
    if (const project::Driver& driver = slice.project.speakers[index]; needs_analysis(driver, *shown, fft_len)) {
        analysed = engine::compute_thd_after_capture(driver, fft_len, angles).copy;
        shown = analysed->find_measurement(angles.horizontal, angles.vertical);
    }
    const OffAxisMeasurement& measurement = *shown;
    if (measurement.thd_raw.empty())
        return fail("{}: no distortion could be analysed (its sweep holds no distortion IR, or its windowed IR is not "
                    "made yet: ask again in a moment).",
                    label);
    if (distortion == Distortion::Harmonics && measurement.hdn_raw.empty())
        return fail(
            "{}: the harmonics one by one are not computed (only the THD): they are analysed with the THD while "
            "the THD graph is shown.",
            label);
    const auto table = distortion == Distortion::Harmonics ? harmonics_table : thd_table;
    return sformat("# {}: {}", label,
                   table(measurement, engine::smoothing_octaves(slice.project.smooth_idx), request.band));
}

} // namespace korvel::agent
