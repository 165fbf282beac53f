#include "agent/tools/curve_table.h"

#include "base/format.h"
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::agent {
namespace {

/// An eighth-order high-pass at 20 Hz and low-pass at 10 kHz (Butterworth magnitudes): 48 dB an octave at both ends.
double band_pass_level_db(double freq_hz) {
    const double high = std::pow(20.0 / freq_hz, 16.0);
    const double low = std::pow(freq_hz / 10000.0, 16.0);
    return -10.0 * std::log10((1.0 + high) * (1.0 + low));
}

/// The band-pass as linear magnitudes, sampled so finely that reading between two points costs nothing.
dsp::Curve band_pass_curve() {
    dsp::Curve curve;
    for (double freq_hz = 0.5; freq_hz < 30000.0; freq_hz *= std::exp2(1.0 / 400.0))
        curve.push_back({freq_hz, std::pow(10.0, band_pass_level_db(freq_hz) / 20.0)});
    return curve;
}

double label_hz(std::string_view label) {
    const bool kilo = label.ends_with('k');
    return parse_double(kilo ? label.substr(0, label.size() - 1) : label).value() * (kilo ? 1000.0 : 1.0);
}

/// The labels of a table's rows.
std::vector<std::string> row_labels(std::string_view table) {
    std::vector<std::string> labels;
    for (const std::string_view line : split(table, '\n')) {
        if (line.starts_with("| ") && !line.starts_with("| Hz"))
            labels.emplace_back(line.substr(2, line.find(" |") - 2));
    }
    return labels;
}

TEST(CurveTable, RowsOfASteepCurveHaveDistinctLabelsThatReadTheirOwnLevel) {
    const dsp::Curve curve = band_pass_curve();
    for (const double points_per_octave : {6.0, 12.0, 24.0, 48.0}) {
        const std::vector<double> grid = frequency_grid(1.0, 20000.0, points_per_octave);
        const std::vector<std::string> labels = row_labels(magnitude_table(curve, grid));
        ASSERT_EQ(labels.size(), grid.size()) << points_per_octave;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const double read_hz = label_hz(labels[i]);
            EXPECT_LT(std::abs(band_pass_level_db(read_hz) - band_pass_level_db(grid[i])), 0.05)
                << points_per_octave << " a octave: " << labels[i] << " for " << grid[i] << " Hz";
            if (i > 0) {
                EXPECT_GT(read_hz, label_hz(labels[i - 1])) << points_per_octave << " a octave: " << labels[i];
            }
        }
    }
}

TEST(CurveTable, AFlatCurveKeepsTheShortLabels) {
    const dsp::Curve flat{{1.0, 1.0}, {30000.0, 1.0}};
    const std::vector<std::string> labels = row_labels(magnitude_table(flat, frequency_grid(20.0, 20000.0, 3.0)));
    ASSERT_GE(labels.size(), 30U);
    EXPECT_EQ(std::vector(labels.begin(), labels.begin() + 4), (std::vector<std::string>{"20", "25", "32", "40"}));
    EXPECT_EQ(labels[18], "1.28k");
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(labels[i], frequency_label(frequency_grid(20.0, 20000.0, 3.0)[i]));
}

} // namespace
} // namespace korvel::agent
