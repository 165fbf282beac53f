#include "engine/rebuild/spl_level.h"

#include "base/numeric.h"
#include "dsp/signal/calibration.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::engine {
namespace {

/// How the power of a reading that was not kept must have been spread over frequency.
dsp::Curve assumed_reading_power(const project::SplCalibration& spl) {
    if (spl.method == project::SplCalibrationMethod::Calibrator)
        return {{spl.reference_freq_hz, 1.0}};

    constexpr int steps = 200;
    constexpr double lowest_hz = 500.0 / std::numbers::sqrt2;
    constexpr double octaves = 3.0;
    dsp::Curve power;
    for (int i = 0; i <= steps; ++i) {
        const double freq_hz = lowest_hz * std::exp2(octaves * i / steps);
        const double gain = noise_band_gain(freq_hz);
        power.push_back({freq_hz, gain * gain * dsp::db_to_power(spl_weighting_db(spl.weighting, freq_hz))});
    }
    return power;
}

} // namespace

double noise_band_gain(double freq_hz) {
    const double octaves_outside = std::abs(std::log2(freq_hz / 1000.0)) - 1.0;
    return 0.5 + 0.5 * std::cos(dsp::pi * clamp_to(3.0 * octaves_outside, 0.0, 1.0));
}

double corrected_level_db(dsp::CurveView power, const std::optional<project::MicCalibration>& mic) {
    std::optional<dsp::CalibrationCurve> correction;
    if (mic) {
        if (auto curve = dsp::CalibrationCurve::from_points(mic->frequency_error_pairs, 0.0))
            correction = std::move(*curve);
    }
    double sum = 0.0;
    for (const dsp::CurvePoint& point : power)
        sum += point.value * (correction ? dsp::db_to_power(correction->correction_db_at(point.freq_hz)) : 1.0);
    return dsp::power_to_db(max_of(2.0 * sum, 1e-30));
}

double spl_weighting_db(project::SplWeighting weighting, double freq_hz) {
    if (weighting == project::SplWeighting::Z)
        return 0.0;
    const double f2 = freq_hz * freq_hz;
    const auto pole = [f2](double pole_hz) { return f2 + pole_hz * pole_hz; };
    const double c_response = 12194.0 * 12194.0 * f2 / (pole(20.6) * pole(12194.0));
    if (weighting == project::SplWeighting::C)
        return dsp::amplitude_to_db(c_response) + 0.062;
    return dsp::amplitude_to_db(c_response * f2 / std::sqrt(pole(107.7) * pole(737.9))) + 2.0;
}

std::optional<double> effective_full_scale_spl_db(const project::SplCalibration& spl,
                                                  const std::optional<project::MicCalibration>& mic) {
    if (!spl.reading_power.empty())
        return spl.full_scale_spl_db - (corrected_level_db(spl.reading_power, mic) - spl.measured_level_dbfs);
    if (spl.mic_calibration_name)
        return mic && mic->name == *spl.mic_calibration_name ? std::optional(spl.full_scale_spl_db) : std::nullopt;
    const dsp::Curve power = assumed_reading_power(spl);
    return spl.full_scale_spl_db - (corrected_level_db(power, mic) - corrected_level_db(power, std::nullopt));
}

double spl_level_db(const project::DriverSettings& driver) {
    const auto& spl = driver.spl_calibration;
    const auto& mic = driver.mic_calibration_full;
    if (!spl || !spl->enabled)
        return 0.0;
    // The microphone's filter takes its sensitivity out, but the SPL reading has accounted for it already.
    return effective_full_scale_spl_db(*spl, mic).value_or(spl->full_scale_spl_db) + (mic ? mic->sens_factor_db : 0.0);
}

bool measurement_in_spl(const project::Driver& driver, const project::OffAxisMeasurement& measurement) {
    return driver.spl_calibration && driver.spl_calibration->enabled && !measurement.raw_spk_ir.empty() &&
           measurement.ir_captured_via_software;
}

bool levels_are_spl(const project::Driver& driver) {
    const auto measured = [](const project::OffAxisMeasurement& measurement) {
        return !measurement.raw_spk_ir.empty();
    };
    const auto in_spl = [&](const project::OffAxisMeasurement& measurement) {
        return !measured(measurement) || measurement_in_spl(driver, measurement);
    };
    return std::ranges::any_of(driver.measurements, measured) && std::ranges::all_of(driver.measurements, in_spl);
}

} // namespace korvel::engine
