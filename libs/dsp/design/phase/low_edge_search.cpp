#include "dsp/design/phase/low_edge_search.h"

#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/interpolation.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {

namespace {

constexpr double lowest_audible_hz = 20.0;
constexpr double highest_audible_hz = 20000.0;
constexpr double highest_edge_hz = 15000.0;
constexpr double semitone = 1.0594630943592953;
constexpr int fine_steps_per_semitone = 4;

/// The magnitude is checked where the reference is within 40 dB of its peak.
constexpr double checked_share_of_peak = 0.01;

/// Measures how far a FIR strays from 0 dB, on a grid fine enough to show its ripple.
class MagnitudeCheck {
public:
    explicit MagnitudeCheck(const PhaseDesignContext& context)
        : fft_len_(next_power_of_two(std::max<std::size_t>(4 * context.params.n_taps, 32768))) {
        const double fs = std::trunc(context.sample_rate);
        const std::vector<double> levels =
            interpolate_linear_at_bins(context.ref_points, 0, fft_len_ / 2, fs, fft_len_);
        const double floor = checked_share_of_peak * peak_level(curve_values(context.ref_points));
        for (std::size_t k = 0; k < levels.size(); ++k) {
            const double freq_hz = static_cast<double>(k) * fs / static_cast<double>(fft_len_);
            if (freq_hz >= lowest_audible_hz && freq_hz < highest_audible_hz && std::abs(levels[k]) >= floor) {
                bins_.push_back(k);
            }
        }
    }

    double deviation_db(SignalView taps) const {
        const std::vector<Complex> spectrum = rfft_padded(taps, fft_len_);
        double lowest = 1.0;
        double highest = 1.0;
        for (const std::size_t k : bins_) {
            const double power =
                max_of(1e-20, spectrum[k].real() * spectrum[k].real() + spectrum[k].imag() * spectrum[k].imag());
            lowest = std::min(lowest, power);
            highest = std::max(highest, power);
        }
        return power_to_db(std::max(highest, 1.0 / lowest));
    }

private:
    std::size_t fft_len_;
    std::vector<std::size_t> bins_;
};

/// The requested low edge, then edges a semitone apart from 20 Hz up.
std::vector<double> candidate_edges(double f_min, double f_max) {
    const double upper = min_of(f_max / semitone, highest_edge_hz);
    std::vector<double> edges{f_min};
    while (!(edges.back() >= upper)) {
        edges.push_back(
            std::min(edges.back() >= lowest_audible_hz ? edges.back() * semitone : lowest_audible_hz, upper));
    }
    return edges;
}

class LowEdgeSearch {
public:
    LowEdgeSearch(const PhaseDesignContext& context, const MagnitudeCheck& check, double threshold_db,
                  double first_deviation_db)
        : context_(context), check_(check), threshold_db_(threshold_db), best_deviation_db_(first_deviation_db) {}

    /// Gives the design the taps and the status of the lowest edge that meets the limit; false when none does.
    bool run(PhaseCorrectionDesign& design) {
        const std::vector<double> edges = candidate_edges(context_.params.f_min, context_.params.f_max);
        // Trials run ahead in batches, but are judged in order: the outcome does not depend on the batch size.
        const std::size_t batch = parallel_thread_count();
        for (std::size_t start = 1; start < edges.size(); start += batch) {
            const std::vector<double> deviations_db =
                parallel_map(std::min(batch, edges.size() - start),
                             [&](std::size_t i) { return trial_deviation_db(edges[start + i]); });
            for (std::size_t i = 0; i < deviations_db.size(); ++i) {
                const double edge = edges[start + i];
                if (passes(deviations_db[i]) &&
                    (adopt(refine(edges[start + i - 1], edge), design) || adopt(edge, design))) {
                    return true;
                }
            }
        }
        return false;
    }

    double best_deviation_db() const { return best_deviation_db_; }

private:
    Signal design_from(double f_low, bool check_flip) const {
        return synthesize_phase_fir(context_, correction_phase_curve(context_, check_flip, f_low));
    }

    double trial_deviation_db(double f_low) const { return check_.deviation_db(design_from(f_low, false)); }

    bool passes(double deviation_db) {
        best_deviation_db_ = min_of(best_deviation_db_, deviation_db);
        return deviation_db <= threshold_db_;
    }

    /// The lowest quarter-semitone step between two edges that passes, by bisection.
    double refine(double failed_hz, double passed_hz) {
        if (!(failed_hz >= lowest_audible_hz)) {
            return passed_hz;
        }
        std::vector<double> steps{failed_hz};
        for (int step = 1; step < fine_steps_per_semitone; ++step) {
            steps.push_back(failed_hz * std::pow(semitone, static_cast<double>(step) / fine_steps_per_semitone));
        }
        std::erase_if(steps, [&](double step_hz) { return step_hz >= passed_hz; });
        steps.push_back(passed_hz);

        std::size_t failed = 0;
        std::size_t passed = steps.size() - 1;
        while (passed - failed > 1) {
            const std::size_t middle = (failed + passed) / 2;
            (passes(trial_deviation_db(steps[middle])) ? passed : failed) = middle;
        }
        return steps[passed];
    }

    bool adopt(double f_low, PhaseCorrectionDesign& design) const {
        Signal taps = design_from(f_low, true);
        if (!(check_.deviation_db(taps) <= threshold_db_)) {
            return false;
        }
        design.taps = std::move(taps);
        design.status = PhaseCorrectionApplied{f_low > context_.params.f_min, f_low, context_.params.f_max};
        return true;
    }

    const PhaseDesignContext& context_;
    const MagnitudeCheck& check_;
    double threshold_db_;
    double best_deviation_db_;
};

} // namespace

void enforce_magnitude_limit(PhaseCorrectionDesign& design, const PhaseDesignContext& context, double threshold_db) {
    const MagnitudeCheck check(context);
    const double deviation_db = check.deviation_db(design.taps);
    if (deviation_db <= threshold_db) {
        return;
    }
    LowEdgeSearch search(context, check, threshold_db, deviation_db);
    if (!search.run(design)) {
        std::ranges::fill(design.taps, 0.0);
        design.taps[design.taps.size() / 2] = 1.0;
        design.status = PhaseCorrectionSuppressed{search.best_deviation_db()};
    }
}

} // namespace korvel::dsp
