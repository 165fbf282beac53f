#include "ui/splice/curve_points.h"

#include "base/hash.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::ui {
namespace {

constexpr double floor_magnitude = 1e-12;

double db(double magnitude) {
    return 20.0 * std::log10(std::max(magnitude, floor_magnitude));
}

struct KeptPoints {
    std::optional<std::uint64_t> key;
    gui::PlotCurveRef curve;
};

} // namespace

std::vector<gui::PlotPoint> magnitude_db_points(dsp::ResponseView response, double gain) {
    std::vector<gui::PlotPoint> points;
    points.reserve(response.size());
    for (const dsp::ResponsePoint& point : response)
        if (point.freq_hz >= 1.0)
            points.push_back({std::log10(point.freq_hz), db(point.magnitude * gain)});
    return points;
}

std::vector<gui::PlotPoint> magnitude_db_points(dsp::CurveView magnitudes) {
    std::vector<gui::PlotPoint> points;
    points.reserve(magnitudes.size());
    for (const dsp::CurvePoint& point : magnitudes)
        if (point.freq_hz >= 1.0)
            points.push_back({std::log10(point.freq_hz), db(point.value)});
    return points;
}

std::vector<gui::PlotPoint> phase_degree_points(dsp::CurveView phase_rad, bool unwrapped) {
    constexpr double pi = std::numbers::pi;
    std::vector<gui::PlotPoint> points;
    points.reserve(phase_rad.size());
    for (const dsp::CurvePoint& point : phase_rad) {
        if (!(point.freq_hz >= 1.0))
            continue;
        double phase = point.value;
        if (!unwrapped) {
            phase = std::fmod(phase + pi, 2.0 * pi);
            if (phase < 0.0)
                phase += 2.0 * pi;
            phase -= pi;
        }
        points.push_back({std::log10(point.freq_hz), phase * 180.0 / pi});
    }
    return points;
}

std::uint64_t points_key(std::initializer_list<std::uint64_t> keys, std::initializer_list<double> numbers) {
    SipHasher hasher;
    for (const std::uint64_t key : keys)
        hasher.write_u64(key);
    for (const double input : numbers)
        hasher.write_f64(input == 0.0 ? 0.0 : input);
    return hasher.finish();
}

gui::PlotCurveRef plot_curve(std::vector<gui::PlotPoint> points) {
    return std::make_shared<const gui::PlotCurve>(std::move(points));
}

const gui::PlotCurveRef& kept_points(gui::Ui& ui, gui::Id id, std::uint64_t key,
                                     FunctionRef<std::vector<gui::PlotPoint>()> make) {
    KeptPoints& kept = ui.memory<KeptPoints>(id);
    if (kept.key != key) {
        kept.curve = plot_curve(make());
        kept.key = key;
    }
    return kept.curve;
}

} // namespace korvel::ui
