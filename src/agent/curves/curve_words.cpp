#include "agent/curves/curve_words.h"

#include "agent/tools/curve_table.h"
#include "base/format.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/units.h"
#include "engine/rebuild/spl_level.h"

#include <algorithm>

namespace korvel::agent {
namespace {

std::string_view level_words(bool calibrated) {
    return calibrated ? "dB SPL (an SPL calibration is on)"
                      : "dB, relative (no SPL calibration): compare levels, don't read them as SPL";
}

} // namespace

std::string smoothing_label(double smoothing_oct) {
    if (smoothing_oct <= 0.0)
        return "none";
    return smoothing_oct == dsp::smoothing_half_widths_oct.back() ? "ERB"
                                                                  : sformat("1/{:.0} octave", 1 / smoothing_oct);
}

std::string_view level_note(const project::Driver& driver, const project::OffAxisMeasurement& measurement) {
    return level_words(engine::measurement_in_spl(driver, measurement));
}

std::string_view relative_level_note() {
    return level_words(false);
}

/// The total is in dB SPL only when every driver summed into it is.
std::string_view total_level_note(const project::Project& project) {
    const auto summed = [](const project::Driver& driver) { return driver.enabled; };
    return level_words(std::ranges::any_of(project.drivers(), summed) &&
                       std::ranges::all_of(project.drivers(), [&](const project::Driver& driver) {
                           return !summed(driver) || engine::levels_are_spl(driver);
                       }));
}

dsp::Curve levels_db(dsp::CurveView magnitude) {
    dsp::Curve levels(magnitude.begin(), magnitude.end());
    for (dsp::CurvePoint& point : levels)
        point.value = dsp::amplitude_to_db(point.value, least_magnitude);
    return levels;
}

std::string render_db_table(std::string_view title, std::string_view description, dsp::CurveView curve_db,
                            const FrequencyBand& band) {
    std::string rows;
    const std::vector<double> grid_hz = band.grid();
    const RowLabels labels(grid_hz);
    const LevelReader level = [curve_db](double freq_hz) { return curve_value_at(curve_db, freq_hz); };
    for (const double freq_hz : grid_hz) {
        if (const std::optional<double> level_db = level(freq_hz))
            rows += table_row({labels(freq_hz, {level}), format_decimals(1, *level_db)});
    }
    return sformat("# {}\n{}; {:.0} points per octave.\n\n{}{}", title, description, band.points_per_octave,
                   table_header({"Hz", "dB"}), rows.empty() ? "(no point in this frequency range)\n" : rows);
}

} // namespace korvel::agent
