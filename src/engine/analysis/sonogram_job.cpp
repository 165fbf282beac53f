#include "engine/analysis/sonogram_job.h"

#include "base/log.h"

#include <algorithm>
#include <chrono>

namespace korvel::engine {
namespace {

SonogramCurve curve_at(std::int32_t angle_deg, const AngleCurve& measured) {
    SonogramCurve curve{.angle_deg = angle_deg};
    curve.points.assign(measured.magnitude_curve.begin(), measured.magnitude_curve.end());
    return curve;
}

void sort_by_angle(std::vector<SonogramCurve>& curves) {
    std::ranges::stable_sort(curves, {}, &SonogramCurve::angle_deg);
}

} // namespace

OrbitCurves orbit_curves(const VirtualDriver& driver) {
    OrbitCurves curves;
    for (const AngleCurve& measured : driver) {
        if (measured.angles.vertical == 0)
            curves.horizontal.push_back(curve_at(measured.angles.horizontal, measured));
        if (measured.angles.horizontal == 0)
            curves.vertical.push_back(curve_at(measured.angles.vertical, measured));
    }
    sort_by_angle(curves.horizontal);
    sort_by_angle(curves.vertical);
    return curves;
}

std::optional<Sonograms> compute_sonograms(OrbitCurves curves, const SonogramParams& params,
                                           const std::atomic<bool>& cancel) {
    const auto started = std::chrono::steady_clock::now();
    Sonograms sonograms{.curves = std::move(curves)};
    sonograms.horizontal = render_sonogram_image(sonograms.curves.horizontal, params);
    if (cancel.load(std::memory_order_relaxed))
        return std::nullopt;
    sonograms.vertical = render_sonogram_image(sonograms.curves.vertical, params);
    if (cancel.load(std::memory_order_relaxed))
        return std::nullopt;
    log::debug(
        "[DirectivitySonogram] Async generation completed in {}ms",
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    return sonograms;
}

} // namespace korvel::engine
