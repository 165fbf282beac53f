#include "capture/signal/sweep_spectrogram.h"

#include "base/numeric.h"
#include "base/parallel.h"
#include "capture/signal/sweep.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/scratch_pool.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>

namespace korvel::capture {
namespace {

using dsp::Signal;
using dsp::SignalView;

constexpr Text no_usable_range{"The sweep has no usable frequency range.",
                               "Le balayage n'a pas de plage de fréquences exploitable."};
constexpr Text silent_sweep{"The rebuilt sweep is silent.", "Le balayage reconstruit est silencieux."};

constexpr std::size_t analysis_rows = 1024;
constexpr std::size_t target_columns = 2048;
constexpr double longest_sweep_s = 60.0;
constexpr double longest_extended_sweep_s = 120.0;
constexpr double lowest_rate_hz = 1000.0;
constexpr double highest_rate_hz = 768000.0;
/// One and a half octaves.
constexpr double narrowest_ratio = 2.0 * std::numbers::sqrt2;
constexpr double lowest_analysis_hz = 10.0;
constexpr double analysis_top_share = 0.95;
constexpr double least_q = 5.0;
/// Halfway, on a log scale, between where the responses of H5 and H6 lie: ln √30.
constexpr double kept_lead_log = 1.7005986908310777;
constexpr double lead_before_sweep_s = 0.1;
constexpr double level_floor = 1e-30;
constexpr double silent_db = -590.0;

/// Whether the sweep can be played back and analysed; NaN fails every comparison.
bool usable(const CapturedSweep& sweep) {
    const double nyquist = sweep.sample_rate / 2.0;
    const double f1 = sweep.start_hz;
    const double f2 = sweep.end_hz;
    const double duration = sweep.duration_s;
    if (!(duration >= 0.0 && duration <= longest_sweep_s && f2 <= 1.000001 * nyquist &&
          sweep.sample_rate >= lowest_rate_hz && sweep.sample_rate <= highest_rate_hz && f1 > 0.0 &&
          f2 / f1 >= narrowest_ratio && sweep.sample_rate * duration >= 16.0))
        return false;
    // Carried on at the same rate up to half the sample rate, it must still be short enough to rebuild.
    const double extension = std::max(std::log(nyquist / f2), 0.0) / std::log(f2 / f1);
    return (extension + 1.0) * duration <= longest_extended_sweep_s;
}

/// The index of the largest absolute sample, the last of equals; a NaN counts above every number.
std::size_t linear_peak(SignalView h) {
    std::size_t peak = 0;
    double largest = -1.0;
    bool nan_seen = false;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const double magnitude = std::abs(h[i]);
        if (std::isnan(magnitude)) {
            peak = i;
            nan_seen = true;
        } else if (!nan_seen && magnitude >= largest) {
            peak = i;
            largest = magnitude;
        }
    }
    return peak;
}

/// The capture that played the sweep: it starts its sweep two octaves below the start it is given, and ends it an
/// octave above its end unless it runs to half the sample rate.
Result<SweepPlan> plan_played_sweep(const CapturedSweep& sweep) {
    const double nyquist = sweep.sample_rate / 2.0;
    const project::SweepParameters params{.duration_seconds = sweep.duration_s,
                                          .level_db = 0.0,
                                          .start_freq = 4.0 * sweep.start_hz,
                                          .end_freq = sweep.end_hz < nyquist * 0.999999999 ? sweep.end_hz / 2.0 : 0.0,
                                          .averages = 1,
                                          .buffer_size = 512};
    return plan_sweep(params, sweep.sample_rate);
}

bool same_sweep(const CapturedSweep& a, const CapturedSweep& b) {
    return a.sample_rate == b.sample_rate && a.start_hz == b.start_hz && a.end_hz == b.end_hz &&
           a.duration_s == b.duration_s;
}

/// The buffers of the played sweep given up last, which the next one is rebuilt in: fresh ones would be tens of
/// megabytes of pages to fault in, and bins that one thread clears while the others wait. They are kept only up to
/// `most_retired_bytes`, so that a long sweep mapped once does not hold its memory for good.
class RetiredSweepBuffers {
public:
    static constexpr std::size_t most_retired_bytes = std::size_t{128} << 20;

    void give(RegeneratedSweep buffers) {
        const std::size_t bytes =
            buffers.samples.capacity() * sizeof(double) + buffers.spectrum.capacity() * sizeof(dsp::Complex);
        if (bytes > most_retired_bytes)
            return;
        const std::scoped_lock lock(mutex_);
        std::swap(buffers_, buffers); // The set given up before, if any, is freed on return, outside the lock.
    }

    RegeneratedSweep take() {
        const std::scoped_lock lock(mutex_);
        return std::exchange(buffers_, {});
    }

private:
    std::mutex mutex_;
    RegeneratedSweep buffers_;
};

RetiredSweepBuffers& retired_sweep_buffers() {
    static auto& retired = *new RetiredSweepBuffers; // Never destroyed, as the kept sweep.
    return retired;
}

/// The sweep as played, rebuilt for display, and the convolution of responses with it.
class PlayedSweep {
public:
    explicit PlayedSweep(RegeneratedSweep sweep)
        : sweep_(std::move(sweep)),
          convolver_(sweep_.samples, sweep_.transform_length, std::exchange(sweep_.spectrum, {})) {}
    PlayedSweep(const PlayedSweep&) = delete;
    PlayedSweep& operator=(const PlayedSweep&) = delete;
    /// No map uses it any longer: its buffers serve the next sweep to be rebuilt.
    ~PlayedSweep() {
        sweep_.spectrum = convolver_.release_spectrum(sweep_.transform_length);
        retired_sweep_buffers().give(std::move(sweep_));
    }

    DisplaySweepLayout layout() const { return {sweep_.start_offset, sweep_.samples.size()}; }
    /// It keeps the sweep's spectrum at each length it meets.
    const dsp::PooledConvolver& convolver() const { return convolver_; }

private:
    RegeneratedSweep sweep_;
    dsp::PooledConvolver convolver_; ///< Over `sweep_.samples`.
};

/// The played sweep of these values. It depends on them alone and takes three long transforms to rebuild and turn
/// into a spectrum, so the latest is kept for the next map of the same sweep: that of another driver captured with it,
/// or the same map again.
struct KeptSweep {
    std::mutex mutex;
    CapturedSweep sweep;
    std::shared_ptr<const PlayedSweep> played;
};

KeptSweep& kept_sweep() {
    static KeptSweep& kept = *new KeptSweep; // Never destroyed: a worker may still be mapping while the process exits.
    return kept;
}

/// The played sweep, when it is the one kept, or else the plan that rebuilds it; and where its samples lie.
struct SweepToPlay {
    std::shared_ptr<const PlayedSweep> kept;
    std::optional<SweepPlan> plan;
    DisplaySweepLayout layout;
};

Result<SweepToPlay> sweep_to_play(const CapturedSweep& sweep) {
    KeptSweep& kept = kept_sweep();
    {
        const std::scoped_lock lock(kept.mutex);
        if (kept.played && same_sweep(kept.sweep, sweep))
            return SweepToPlay{kept.played, std::nullopt, kept.played->layout()};
    }
    Result<SweepPlan> plan = plan_played_sweep(sweep);
    if (!plan)
        return std::unexpected(plan.error());
    const DisplaySweepLayout layout = display_sweep_layout(*plan);
    return SweepToPlay{nullptr, std::move(*plan), layout};
}

std::shared_ptr<const PlayedSweep> rebuild_played_sweep(const CapturedSweep& sweep, const SweepPlan& plan) {
    auto played =
        std::make_shared<const PlayedSweep>(regenerate_sweep_for_display(plan, retired_sweep_buffers().take()));
    std::shared_ptr<const PlayedSweep> replaced = played; // The sweep kept before goes once the lock is let go.
    KeptSweep& kept = kept_sweep();
    const std::scoped_lock lock(kept.mutex);
    kept.sweep = sweep;
    std::swap(kept.played, replaced);
    return played;
}

/// `size` samples from sample `first` on of the linear convolution of `response` with the played sweep, zeros past
/// its end. A sweep that must be rebuilt is rebuilt, and its spectrum made, while the response is transformed.
dsp::SignalBuffer recording_from(const SweepToPlay& to_play, const CapturedSweep& sweep, SignalView response,
                                 std::size_t first, std::size_t size) {
    std::shared_ptr<const PlayedSweep> played = to_play.kept;
    const bool empty = response.empty() || to_play.layout.length == 0;
    const std::size_t n = empty ? 0 : next_power_of_two(response.size() + to_play.layout.length - 1);
    dsp::LentScratch<std::vector<dsp::Complex>> bins_loan = dsp::kept_bins_pool().take();
    const std::span<dsp::Complex> response_bins = dsp::kept_bins(bins_loan, empty ? 0 : n / 2 + 1);
    parallel_for(2, [&](std::size_t task) {
        if (task == 0) {
            if (!played)
                played = rebuild_played_sweep(sweep, *to_play.plan);
            if (!empty)
                (void)played->convolver().kernel_spectrum(n);
        } else if (!empty) {
            dsp::rfft_padded(response, n, response_bins);
        }
    });
    return played->convolver().convolve_spectrum_from(response_bins, response.size(), first, size);
}

} // namespace

double normal_cdf(double x) {
    const double z = std::abs(x) / std::numbers::sqrt2;
    const double t = 1.0 / (1.0 + 0.3275911 * z);
    const double poly =
        t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
    const double erf = 1.0 - poly * std::exp(-z * z);
    const double sign = x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0;
    return (1.0 + sign * erf) / 2.0;
}

std::vector<float> sweep_spectrogram_levels_db(std::span<const float> magnitudes, double freq_hz, double q,
                                               double sample_rate, double sweep_rate) {
    // The band's width (f / Q), the time the sweep spends in it, and the share of its window below half the rate.
    const double below_nyquist = normal_cdf((sample_rate / 2.0 - freq_hz) * q / freq_hz);
    const double chirp = sweep_rate * q * q / (dsp::two_pi * freq_hz);
    const double gain = freq_hz / q * std::pow(1.0 + chirp * chirp, 0.25) * below_nyquist;
    std::vector<float> levels(magnitudes.size());
    std::ranges::transform(magnitudes, levels.begin(), [gain](float magnitude) {
        return static_cast<float>(20.0 * std::log10(std::max(static_cast<double>(magnitude) * gain, level_floor)));
    });
    return levels;
}

std::optional<SweepSpectrogramOutcome> compute_sweep_spectrogram(SignalView dist_ir, SignalView raw_ir,
                                                                 const CapturedSweep& sweep,
                                                                 const std::atomic<bool>& cancel) {
    const auto refuse = [](const Text& why) { return std::optional<SweepSpectrogramOutcome>(Phrase(why)); };
    if (!usable(sweep))
        return refuse(no_usable_range);
    const Result<SweepToPlay> to_play = sweep_to_play(sweep);
    if (!to_play)
        return SweepSpectrogramOutcome(Phrase::same(to_play.error()));

    const double fs = sweep.sample_rate;
    const double nyquist = fs / 2.0;
    const double rate = std::log(sweep.end_hz / sweep.start_hz) / sweep.duration_s;

    Signal h(dist_ir.begin(), dist_ir.end());
    h.insert(h.end(), raw_ir.begin(), raw_ir.end());
    const std::size_t peak = linear_peak(h);
    // The response of harmonic n lies ln(n) / rate before the linear one: keep from beyond H5.
    const auto lead = round_to<std::size_t>(fs * kept_lead_log / rate);
    const std::size_t kept_start = saturating_sub(peak, lead);
    const SignalView kept = SignalView(h).subspan(kept_start);
    const std::size_t sweep_begins = peak - kept_start + to_play->layout.start_offset;

    const double low_hz = std::max(sweep.start_hz, lowest_analysis_hz);
    const double high_hz = analysis_top_share * nyquist;
    if (low_hz * 1.1 >= high_hz || !(rate > 0.0 && std::isfinite(rate))) {
        if (cancel.load())
            return std::nullopt;
        return refuse(no_usable_range);
    }
    const Signal frequencies = dsp::log_frequency_grid(low_hz, high_hz, analysis_rows);
    const double most_q = std::max(static_cast<double>(analysis_rows - 1) / std::log(high_hz / low_hz), least_q);
    Signal q(analysis_rows);
    double longest_reach_s = 0.0;
    for (std::size_t i = 0; i < analysis_rows; ++i) {
        q[i] = std::clamp(std::sqrt(dsp::two_pi * frequencies[i] / rate), least_q, most_q);
        if (const double reach = 3.0 * q[i] / (dsp::two_pi * frequencies[i]); reach > longest_reach_s)
            longest_reach_s = reach;
    }

    const std::size_t start = saturating_sub(sweep_begins, saturate_cast<std::size_t>(lead_before_sweep_s * fs));
    const std::size_t recorded =
        kept.empty() || to_play->layout.length == 0 ? 0 : kept.size() + to_play->layout.length - 1;
    const std::size_t first = std::min(start, recorded);
    const std::size_t length = recorded - first;
    // The stretch is the recording from there on, followed by zeros for the reach of the longest band. It is rebuilt
    // straight into a buffer as long as the transform that analyses it, which then reads it where it lies.
    const std::size_t padded = saturating_add(length, saturate_cast<std::size_t>(fs * 2.0 * longest_reach_s));
    const std::size_t transform_length = next_power_of_two(std::max<std::size_t>(padded, 2));
    dsp::SignalBuffer stretch = recording_from(*to_play, sweep, kept, first, transform_length);
    if (stretch.empty()) // An empty response rebuilds nothing: the stretch is then all zeros.
        stretch.assign(transform_length, 0.0);
    if (cancel.load())
        return std::nullopt;
    std::optional<dsp::TimeFrequencyMap> magnitudes =
        dsp::constant_q_transform(stretch, length, frequencies, fs, q, target_columns, cancel);
    if (!magnitudes)
        return std::nullopt;

    dsp::TimeFrequencyMap& levels = *magnitudes;
    const auto row_levels = [&](std::size_t row) {
        return std::span(levels.values).subspan(row * levels.columns, levels.columns);
    };
    // The loudest level of each row, NaN skipped, found while the row is converted.
    std::vector<float> row_loudest(levels.rows, -std::numeric_limits<float>::infinity());
    parallel_for(levels.rows, [&](std::size_t row) {
        const std::vector<float> row_db =
            sweep_spectrogram_levels_db(levels.row(row), frequencies[row], q[row], fs, rate);
        std::ranges::copy(row_db, row_levels(row).begin());
        for (const float level : row_db)
            if (level > row_loudest[row])
                row_loudest[row] = level;
    });
    float loudest = -std::numeric_limits<float>::infinity();
    for (const float level : row_loudest)
        if (level > loudest)
            loudest = level;
    if (levels.rows == 0 || loudest <= silent_db)
        return refuse(silent_sweep);
    parallel_for(levels.rows, [&](std::size_t row) {
        for (float& level : row_levels(row))
            level -= loudest;
    });

    const std::size_t hop = std::max<std::size_t>(length / target_columns, 1);
    auto result = std::make_shared<SweepSpectrogramResult>();
    result->columns = levels.columns;
    result->rows = std::move(levels);
    result->frequencies = frequencies;
    result->time_start = (static_cast<double>(start) - static_cast<double>(sweep_begins)) / fs;
    result->time_step = static_cast<double>(hop) / fs;
    result->sweep_start_hz = sweep.start_hz;
    result->sweep_end_hz = sweep.end_hz;
    result->sweep_duration_s = sweep.duration_s;
    result->sample_rate = fs;
    return SweepSpectrogramOutcome(std::shared_ptr<const SweepSpectrogramResult>(std::move(result)));
}

} // namespace korvel::capture
