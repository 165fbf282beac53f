#include "app/measurements/frd_conversion.h"

#include "acoustics/geometry/point_sources.h"
#include "base/numeric.h"
#include "dsp/signal/alignment.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

#include <complex>
#include <numbers>

namespace korvel::app {
namespace {

constexpr std::size_t reconstruction_fft_len = 131072;
/// As long as the longest tail that a measurement keeps after its peak.
constexpr double kept_tail_s = 2.0;
/// What a longer tail may still hold at the file's lowest point, against the level there: at most a fortieth of a
/// decibel.
constexpr double dropped_tail_share = 0.003;

/// The row of lowest frequency that a conversion reads.
std::optional<dsp::FrdPoint> lowest_row(std::span<const dsp::FrdPoint> rows, double fs) {
    std::optional<dsp::FrdPoint> lowest;
    for (const dsp::FrdPoint& row : rows)
        if (std::isfinite(row.freq_hz) && row.freq_hz <= 0.5 * fs && (!lowest || row.freq_hz < lowest->freq_hz))
            lowest = row;
    return lowest;
}

/// A response made from a file holds no noise: all of its tail is response, and the bass needs it. It keeps the tail
/// of a measurement, and, given the file's `lowest` row, more for as long as what follows still weighs on the level
/// there: a level held flat down to 0 Hz rings there for seconds, and cutting that off raised the lowest point by
/// 0.1 dB.
dsp::Signal cut_after_kept_tail(dsp::Signal ir, double fs, std::optional<dsp::FrdPoint> lowest) {
    const auto peak =
        static_cast<std::size_t>(std::ranges::max_element(ir, {}, [](double x) { return std::abs(x); }) - ir.begin());
    const std::size_t kept = std::min(ir.size(), peak + saturate_cast<std::size_t>(kept_tail_s * fs));
    std::size_t end = kept;
    if (lowest) {
        // What the samples from each one on add at the lowest frequency, summed from the end; the cut goes where
        // neither that nor any later one is still heard.
        const double allowed = dropped_tail_share * dsp::db_to_amplitude(lowest->magnitude_db);
        const double radians_per_sample = -2.0 * std::numbers::pi * lowest->freq_hz / fs;
        std::complex<double> rest;
        for (std::size_t i = ir.size(); i > kept; --i) {
            rest += ir[i - 1] * std::polar(1.0, radians_per_sample * static_cast<double>(i - 1));
            if (!(std::abs(rest) < allowed)) {
                end = i;
                break;
            }
        }
    }
    ir.resize(end);
    return ir;
}

FrdQuality assess(std::span<const dsp::FrdPoint> rows, dsp::SignalView ir, double fs) {
    const std::size_t bins = next_power_of_two(saturate_cast<std::size_t>(fs));
    const double bin_hz = fs / static_cast<double>(bins);
    const double nyquist_hz = fs / 2.0;

    FrdQuality quality{.expected_points = bins / 2};
    for (const dsp::FrdPoint& row : rows) {
        quality.has_dc |= row.freq_hz == 0.0;
        quality.reaches_nyquist |= std::abs(row.freq_hz - nyquist_hz) < bin_hz;
        quality.points_in_band += row.freq_hz > 0.0 && row.freq_hz <= nyquist_hz;
    }
    if (quality.expected_points > 0)
        quality.coverage_percent =
            100.0 * static_cast<double>(quality.points_in_band) / static_cast<double>(quality.expected_points);

    const dsp::IrTimingMetrics timing = dsp::ir_timing_metrics(ir, fs);
    quality.pre_ring_energy_percent = timing.pre_peak_energy_pct;
    quality.pre_ring_duration_ms = timing.onset_to_peak_ms;
    return quality;
}

void reconstruct(FrdConverter& converter) {
    converter.recon_mag.clear();
    converter.recon_phase.clear();
    for (const dsp::ResponsePoint& point :
         dsp::ir_to_frequency_response(converter.ir, converter.options.sample_rate, reconstruction_fft_len)) {
        converter.recon_mag.push_back({point.freq_hz, dsp::amplitude_to_db(point.magnitude)});
        converter.recon_phase.push_back({point.freq_hz, point.phase_rad * dsp::degrees_per_radian});
    }
}

/// The time that sound takes from the acoustic centre of the driver's radiators to the point of its enclosure that the
/// microphone faces.
double driver_acoustic_delay_ms(const project::SpeakerGeometry& geometry, const project::Driver& driver) {
    const project::Enclosure* enclosure = driver.enclosure_id ? geometry.find_enclosure(*driver.enclosure_id) : nullptr;
    const std::optional<acoustics::Vec3> centre_m =
        acoustics::element_point_sources(geometry, driver.enclosure_id, driver.radiators);
    if (!enclosure || !centre_m)
        return 0.0;
    const acoustics::Vec3 reference_m =
        acoustics::enclosure_to_system_point(geometry, *enclosure, acoustics::enclosure_reference_point(*enclosure)) *
        1e-3;
    return 1e3 * length(*centre_m - reference_m) / dsp::speed_of_sound_m_per_s;
}

/// Whether that changed the rate.
bool adopt_fixed_rate(FrdConverter& converter, const project::Driver& driver) {
    converter.sample_rate_fixed = has_ir_besides(driver, converter.angles);
    const auto rate = static_cast<double>(driver.init_fs);
    return converter.sample_rate_fixed && std::exchange(converter.options.sample_rate, rate) != rate;
}

} // namespace

dsp::FrdConversion convert_frd_rows(std::span<const dsp::FrdPoint> rows, const FrdConversionOptions& options) {
    const double fs = options.sample_rate;
    const double delay_ms = max_of(options.delay_ms, 0.0);
    dsp::FrdConversion conversion =
        dsp::frd_to_impulse_response(rows, {options.dc_roll_off, options.hf_roll_off}, fs, delay_ms,
                                     options.minimum_phase ? dsp::FrdPhase::Minimum : dsp::FrdPhase::AsGiven);
    // A minimum-phase response is causal, so all of it after the peak is tail. With the file's phase, the end of the
    // transform holds what rang before the delay, wrapped around, which no longer tail may take in.
    const std::optional<dsp::FrdPoint> lowest = options.minimum_phase ? lowest_row(rows, fs) : std::nullopt;
    conversion.samples = cut_after_kept_tail(std::move(conversion.samples), fs, lowest);
    return conversion;
}

FrdConverter make_frd_converter(const project::Project& project, const project::Driver& driver,
                                std::vector<dsp::FrdPoint> rows, std::string file_name, AnglePair angles) {
    FrdConverter converter;
    converter.file_name = std::move(file_name);
    converter.angles = angles;
    converter.points = std::move(rows);
    converter.timing_removed = !project.is_room_calibration() && driver.timing_rebuilt;
    converter.driver_offset_ms = driver_acoustic_delay_ms(project.speaker_geometry, driver);
    adopt_fixed_rate(converter, driver);
    run_frd_conversion(converter);
    return converter;
}

/// What a conversion gives the converter, made where it does not hold up the frames.
struct FrdConverter::Outcome {
    FrdConversionOptions options;
    Samples ir;
    dsp::Curve interp_mag;
    dsp::Curve interp_phase;
    dsp::Curve recon_mag;
    dsp::Curve recon_phase;
    FrdQuality quality;
    bool failed = false;
};

namespace {

std::shared_ptr<FrdConverter::Outcome> convert(std::span<const dsp::FrdPoint> points,
                                               const FrdConversionOptions& options) {
    dsp::FrdConversion conversion = convert_frd_rows(points, options);
    FrdConverter made{.points = {points.begin(), points.end()}, .options = options};
    made.ir = std::move(conversion.samples);
    made.quality = assess(points, made.ir, options.sample_rate);
    made.failed = std::ranges::all_of(made.ir, [](double sample) { return sample == 0.0; });
    reconstruct(made);
    return std::make_shared<FrdConverter::Outcome>(FrdConverter::Outcome{
        options, std::move(made.ir), std::move(conversion.magnitude_db), std::move(conversion.phase_deg),
        std::move(made.recon_mag), std::move(made.recon_phase), made.quality, made.failed});
}

void take(FrdConverter& converter, FrdConverter::Outcome& outcome) {
    converter.ir = std::move(outcome.ir);
    converter.interp_mag = std::move(outcome.interp_mag);
    converter.interp_phase = std::move(outcome.interp_phase);
    converter.recon_mag = std::move(outcome.recon_mag);
    converter.recon_phase = std::move(outcome.recon_phase);
    converter.quality = outcome.quality;
    converter.failed = outcome.failed;
}

} // namespace

void run_frd_conversion(FrdConverter& converter) {
    converter.converting.abandon();
    take(converter, *convert(converter.points, converter.options));
}

void start_frd_conversion(FrdConverter& converter, WakeUp wake_up) {
    converter.converting = Job<std::shared_ptr<FrdConverter::Outcome>>(
        "korvel-frd-conversion",
        [points = converter.points, options = converter.options] { return convert(points, options); },
        std::move(wake_up));
}

bool land_frd_conversion(FrdConverter& converter, bool wait) {
    if (!converter.converting.active() || (!wait && !converter.converting.finished()))
        return false;
    Result<std::shared_ptr<FrdConverter::Outcome>> outcome = converter.converting.wait();
    // Options changed again meanwhile are converted by the next start; this result is for the options it had.
    if (outcome && *outcome && (*outcome)->options == converter.options)
        take(converter, **outcome);
    return outcome.has_value();
}

void follow_driver_rate(FrdConverter& converter, const project::Driver& driver) {
    if (adopt_fixed_rate(converter, driver))
        run_frd_conversion(converter);
}

} // namespace korvel::app
