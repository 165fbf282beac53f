#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace korvel::project {

/// The sample rates that `fs_idx` selects, in Hz; 93750 is the FusionAmp's.
inline constexpr std::array<std::uint32_t, 7> sample_rates{44100, 48000, 88200, 93750, 96000, 176400, 192000};

/// The largest `fs_idx`.
inline constexpr std::size_t max_fs_idx = sample_rates.size() - 1;

/// The largest `smooth_idx`: after none, 1/48, 1/24, 1/12, 1/6 and 1/3 octave comes ERB.
inline constexpr std::size_t max_smooth_idx = 6;

/// The largest `fmt_type_idx`: the FIR export formats are numbered 0 to 14.
inline constexpr std::size_t max_fmt_type_idx = 14;

/// The most drivers, or measurement positions, in a project.
inline constexpr std::size_t max_drivers = 50;

/// The FIR length of a new project and of a new driver.
inline constexpr std::uint32_t INIT_TAPS = 512;

/// The longest FIR, and the longest padding.
inline constexpr std::uint32_t max_taps = 65536;

/// The highest order of a crossover or of an IIR pass.
inline constexpr std::uint32_t max_filter_order = 32;

/// The longest delay, in either direction.
inline constexpr double max_delay_ms = 10000.0;

/// The highest gain, or attenuation, of a driver in the window.
inline constexpr double max_driver_gain_db = 40.0;

/// The deepest attenuation of a driver: the assistant may set it below the window's, and a project holds either.
inline constexpr double min_driver_gain_db = -60.0;

/// The longest delay that the user or the alignment gives a driver.
inline constexpr double max_driver_delay_ms = 1000.0;

/// The largest text file of a curve (a target, a microphone calibration): some 40,000 points, a hundred times what such
/// files hold, and read within a frame.
inline constexpr std::uint64_t max_curve_file_bytes = std::uint64_t{1} << 20;

/// The largest measurement file: a minute of stereo at 192 kHz in 64-bit samples, and more.
inline constexpr std::uint64_t max_measurement_file_bytes = std::uint64_t{256} << 20;

/// The bound on the magnitude of a measured sample, in a file or a project: 120 dB above full scale, far beyond any
/// measurement, and what a damaged number is likely to exceed.
inline constexpr double max_sample_magnitude = 1e6;

/// The sample rates of the measurements that Korvel imports, in Hz: from telephone rates to the highest that audio
/// interfaces record.
inline constexpr std::uint32_t min_measurement_rate_hz = 1000;
inline constexpr std::uint32_t max_measurement_rate_hz = 768000;

/// The most samples that one measurement may hold once resampled to the project's rate: a minute at the highest rate,
/// twice the longest room response that Korvel imports, so that no damaged rate or length can exhaust memory.
inline constexpr std::uint64_t max_resampled_samples = 60 * 192000;

/// The most samples that a rebuild may resample the project's measurements to, together: sixteen of the longest
/// measurements, 16 minutes at the highest rate (about 1.5 GB). Four drivers measured at 72 angles over 2 s at 48 kHz
/// take 110,592,000 at 192 kHz; several gigabytes would only be asked by a damaged or absurd project.
inline constexpr std::uint64_t max_resampled_total_samples = 16 * max_resampled_samples;

/// The rate that an index selects; the highest for an index past the table.
constexpr std::uint32_t sample_rate_at(std::size_t fs_idx) {
    return sample_rates[std::min(fs_idx, max_fs_idx)];
}

} // namespace korvel::project
