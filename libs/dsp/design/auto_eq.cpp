#include "dsp/design/auto_eq.h"

#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/design/auto_eq/candidates.h"
#include "dsp/design/auto_eq/fit.h"
#include "dsp/design/auto_eq/loss.h"
#include "dsp/design/auto_eq/problem.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace korvel::dsp {

namespace {

using auto_eq::Band;
using auto_eq::Fit;
using auto_eq::Problem;

constexpr std::size_t beam_width = 3;
constexpr std::size_t refits_per_parent = 3;
constexpr std::size_t single_fit_evals = 100;
constexpr std::size_t min_refit_evals = 50;

/// One more filter is only worth its place when it brings the loss below this share of what it was.
constexpr double required_improvement = 0.99;

/// A list of the beam with one more band.
struct Expansion {
    std::size_t parent = 0;
    Fit fit;
};

void sort_by_loss(std::vector<Expansion>& expansions) {
    total_sort(expansions, [](const Expansion& expansion) { return expansion.fit.loss; });
}

/// Grows lists of bands one band at a time, keeping the best few of each length.
class BeamSearch {
public:
    BeamSearch(const Problem& problem, const AutoEqParams& params, const StopToken& stop)
        : problem_(problem), params_(params), stop_(stop), beam_{{.loss = auto_eq::Loss(problem, {}).value()}} {}

    /// Adds a band; false, with the beam unchanged, when that does not pay.
    bool step() {
        std::vector<Expansion> expansions = expand();
        fit_new_bands(expansions);
        keep_best_of_each_parent(expansions);
        refit_all_bands(expansions);
        std::vector<Fit> beam = best_distinct(std::move(expansions));
        if (beam.empty() || !(beam.front().loss < required_improvement * best().loss)) {
            return false;
        }
        beam_ = std::move(beam);
        return true;
    }

    const Fit& best() const { return beam_.front(); }
    std::size_t evaluations() const { return evaluations_; }

private:
    std::vector<Expansion> expand() const {
        std::vector<Expansion> expansions;
        for (std::size_t parent = 0; parent < beam_.size(); ++parent) {
            for (const Band& candidate : auto_eq_candidates(beam_[parent].bands, problem_, params_)) {
                expansions.emplace_back(parent, beam_[parent]).fit.bands.push_back(candidate);
            }
        }
        return expansions;
    }

    std::vector<Fit> fit_each(std::span<const Expansion> expansions, std::size_t first_moved, std::size_t max_evals) {
        std::vector<Fit> fits = parallel_map(expansions.size(), [&](std::size_t i) {
            return fit_bands(problem_, expansions[i].fit.bands, first_moved, {max_evals, params_.ftol_rel}, stop_);
        });
        for (const Fit& fit : fits) {
            evaluations_ += fit.evaluations;
        }
        return fits;
    }

    void fit_new_bands(std::vector<Expansion>& expansions) {
        std::vector<Fit> fits = fit_each(expansions, best().bands.size(), single_fit_evals);
        for (std::size_t i = 0; i < fits.size(); ++i) {
            expansions[i].fit = std::move(fits[i]);
        }
    }

    void keep_best_of_each_parent(std::vector<Expansion>& expansions) const {
        sort_by_loss(expansions);
        std::vector<Expansion> kept;
        for (Expansion& expansion : expansions) {
            if (std::ranges::count(kept, expansion.parent, &Expansion::parent) < std::ptrdiff_t{refits_per_parent}) {
                kept.push_back(std::move(expansion));
            }
        }
        expansions = std::move(kept);
    }

    void refit_all_bands(std::vector<Expansion>& expansions) {
        std::vector<Fit> fits = fit_each(expansions, 0, std::max(params_.max_evals, min_refit_evals));
        for (std::size_t i = 0; i < fits.size(); ++i) {
            if (fits[i].loss <= expansions[i].fit.loss) {
                expansions[i].fit = std::move(fits[i]);
            }
        }
    }

    /// Lists of the same loss are the same filters reached in another order; one of them is enough.
    static std::vector<Fit> best_distinct(std::vector<Expansion> expansions) {
        sort_by_loss(expansions);
        std::vector<Fit> beam;
        for (Expansion& expansion : expansions) {
            const bool repeats = !beam.empty() && std::abs(expansion.fit.loss - beam.back().loss) <=
                                                      std::max(beam.back().loss, 1e-12) * 1e-9;
            if (!repeats && beam.size() < beam_width) {
                beam.push_back(std::move(expansion.fit));
            }
        }
        return beam;
    }

    const Problem& problem_;
    const AutoEqParams& params_;
    const StopToken& stop_;
    std::vector<Fit> beam_;
    std::size_t evaluations_ = 0;
};

/// The most that a band changes the level; an asymmetric shelf may resonate well beyond its step.
double band_effect_db(const Band& band, const Problem& problem) {
    double effect_db = std::abs(band.gain_db.value);
    if (is_asym_shelf(band.kind)) {
        for (const double level_db : band_response_db(band, problem)) {
            effect_db = std::fmax(effect_db, std::abs(level_db));
        }
    }
    return effect_db;
}

/// Low shelves, then peaks, then high shelves, each by rising frequency.
void sort_bands(std::vector<Band>& bands) {
    std::ranges::stable_sort(bands, {}, [](const Band& band) {
        return std::pair{band.is_high_shelf() - band.is_low_shelf(), band.freq.value};
    });
}

} // namespace

std::optional<AutoEqResult> run_auto_eq(CurveView target, CurveView response, const AutoEqParams& params, double fs,
                                        const StopToken& stop) {
    if (target.empty() || target.size() != response.size()) {
        return AutoEqResult{.loss = std::numeric_limits<double>::infinity()};
    }
    const Problem problem(target, response, params, fs);
    BeamSearch search(problem, params, stop);
    while (search.best().bands.size() < params.max_filters && !stop.is_raised() && search.step()) {
    }
    if (stop.is_raised()) {
        return std::nullopt;
    }

    std::vector<Band> bands = search.best().bands;
    if (params.prune_small_shelves) {
        std::erase_if(bands, [&](const Band& band) {
            return band_effect_db(band, problem) < std::abs(params.prune_gain_threshold_db);
        });
    }
    if (params.sort_filters) {
        sort_bands(bands);
    }
    const double loss = search.best().loss;
    AutoEqResult result{.loss = loss, .evaluations = search.evaluations(), .converged = std::isfinite(loss)};
    std::ranges::transform(bands, std::back_inserter(result.filters), auto_eq::to_iir_filter);
    return result;
}

} // namespace korvel::dsp
