#include "dsp/signal/calibration.h"

#include "base/language.h"
#include "dsp/signal/causality.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {

CalibrationCurve::CalibrationCurve(MonotoneCubicInterpolator deviation_db, double offset_db)
    : deviation_db_(std::move(deviation_db)), offset_db_(offset_db) {}

Result<CalibrationCurve> CalibrationCurve::from_points(CurveView points, double offset_db) {
    if (points.empty())
        return fail(tr("Empty calibration data", "Données de calibration vides"));
    Curve kept(points.begin(), points.end());
    std::erase_if(kept, [](const CurvePoint& point) { return !(point.freq_hz >= 5.0); });
    if (kept.empty())
        return fail(tr("No calibration data above 5 Hz", "Aucune donnée de calibration au-dessus de 5 Hz"));
    auto deviation_db = interpolate_points(curve_frequencies(kept), curve_values(kept));
    if (!deviation_db)
        return fail("PCHIP interpolation failed: {}", deviation_db.error());
    return CalibrationCurve(std::move(*deviation_db), offset_db);
}

double CalibrationCurve::correction_db_at(double freq_hz) const {
    return -(deviation_db_.evaluate(freq_hz) + offset_db_);
}

Result<Signal> design_calibration_filter(CurveView points, std::size_t n, double offset_db, double fs) {
    const auto curve = CalibrationCurve::from_points(points, offset_db);
    if (!curve)
        return fail(curve.error());
    if (n < 2)
        return fail("FFT size {} too short for a correction filter", n);
    const double step_hz = fs / static_cast<double>(n);
    std::vector<double> magnitudes(n / 2 + 1);
    for (std::size_t k = 0; k < magnitudes.size(); ++k)
        magnitudes[k] = db_to_amplitude(curve->correction_db_at(static_cast<double>(k) * step_hz));
    Signal taps = minimum_phase_from_magnitudes(magnitudes, n, 1e-12);
    if (!all_finite(taps))
        return fail(tr("Calibration values are out of range", "Valeurs de calibration hors limites"));
    return taps;
}

} // namespace korvel::dsp
