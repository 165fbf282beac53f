#pragma once

#include "dsp/signal/interpolation.h"

namespace korvel::dsp {

/// The correction that undoes a microphone's deviation and its sensitivity offset.
class CalibrationCurve {
public:
    /// From (Hz, deviation in dB) points in any order; those below 5 Hz are ignored.
    static Result<CalibrationCurve> from_points(CurveView points, double offset_db);

    /// Minus the deviation and the offset; beyond the measured range it stays at the end values.
    double correction_db_at(double freq_hz) const;

private:
    CalibrationCurve(MonotoneCubicInterpolator deviation_db, double offset_db);

    MonotoneCubicInterpolator deviation_db_;
    double offset_db_;
};

/// The `n` taps of the minimum-phase filter that applies a calibration's correction.
Result<Signal> design_calibration_filter(CurveView points, std::size_t n, double offset_db, double fs);

} // namespace korvel::dsp
