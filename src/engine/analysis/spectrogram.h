#pragma once

#include "base/samples.h"
#include "dsp/signal/spectrogram.h"
#include "project/view_settings.h"

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/// Time-frequency maps of one impulse response: the constant-Q (Morlet) and short-time Fourier spectrograms, the
/// cumulative spectral decay and the burst decay, with the group delay to compare them with.
namespace korvel::engine {

/// A computed map. Rows run from the lowest frequency up, evenly spaced in log frequency.
struct SpectrogramData {
    dsp::TimeFrequencyMap map;    ///< Linear magnitudes.
    std::vector<float> row_peaks; ///< The largest value of each row, at least 0.
    std::vector<dsp::CurvePoint>
        group_delay;         ///< ms, less the time offset, on the rows' frequencies; empty for the decays.
    double time_start = 0.0; ///< Of the first column: ms, or periods when `periods_axis`.
    double time_end = 0.0;   ///< Of the last column.
    /// The times of the response's first and last samples on the same axis: the columns outside lie over the silence
    /// that the transform adds around it, where nothing was measured. The whole axis for the decays.
    double response_start = -std::numeric_limits<double>::infinity();
    double response_end = std::numeric_limits<double>::infinity();
    double log_freq_min = 0.0; ///< log10 Hz of the first row.
    double log_freq_max = 0.0; ///< And of the last.
    float peak = 0.0F;         ///< The largest row peak.
    bool periods_axis = false; ///< The time axis counts periods of each row's frequency.
    project::TransformMode mode = project::TransformMode::Cqt;

    std::size_t rows() const { return map.rows; }
    std::size_t columns() const { return map.columns; }
};

using SharedSpectrogram = std::shared_ptr<const SpectrogramData>;

/// What a computation needs, with the settings already turned into values.
struct SpectrogramInput {
    Samples response;
    double rate_hz = 0.0;
    project::TransformMode mode = project::TransformMode::Cqt;
    std::size_t preset_index = 0; ///< Into the table of the mode, clamped.
    project::WindowType window = project::WindowType::Gaussian;
    std::size_t resolution = 4096; ///< Frequency rows, and about as many time columns.
    double freq_min_hz = 10.0;
    double freq_max_hz = 24000.0;
    double csd_rise_ms = 1.0;
    double burst_q = 0.0;
    std::size_t burst_periods = 30;
    std::size_t burst_points_per_period = 24;
    std::size_t burst_points_per_octave = 48;
    double group_delay_smoothing_oct = 0.0; ///< Half-width of the mean over the group-delay line; 0 for none.
    double time_offset_ms = 0.0;            ///< Taken from every time.
    bool room_calibration = false;          ///< Only the first 2 s of a room's response are mapped.
};

/// The map, or nothing when these settings cannot be computed on this response or the job was cancelled.
std::optional<SpectrogramData> compute_spectrogram(const SpectrogramInput& input, const std::atomic<bool>& cancel);

/// A symmetric window of `length` points; a single point is 1.
std::vector<double> make_window(project::WindowType type, std::size_t length);

/// Where the direct sound of the response that follows `pad` silent samples of `signal` begins
/// (`dsp::direct_sound_onset`); min(`pad`, size - 1) where the response is silent.
std::size_t spectrogram_onset(dsp::SignalView signal, std::size_t pad, double rate_hz);

/// The largest value of each row, starting from 0 and skipping NaN, and the largest of those.
std::pair<std::vector<float>, float> row_peaks(const dsp::TimeFrequencyMap& map);

} // namespace korvel::engine
