#include "dsp/design/auto_level.h"

#include "base/language.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/design/auto_delay.h"
#include "dsp/design/linear_system.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/statistics.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace korvel::dsp {

namespace {

constexpr std::size_t min_fft_len = 65536;
constexpr double lowest_band_hz = 20.0;
constexpr double bands_per_octave = 12.0;

/// A driver plays in the bands within `pass_band_db` of its best average over `pass_band_window` bands.
constexpr std::size_t pass_band_window = 5;
constexpr double pass_band_db = 3.0;

/// Rounds off the corner of the absolute deviation, at 0.05 dB.
constexpr double deviation_smoothing = 0.0025;

/// A faint pull toward no change, which holds a driver that has no say in the sum.
constexpr double change_regularisation = 1e-6;
constexpr double max_change_db = 80.0;
constexpr int max_iterations = 300;
constexpr int max_damping_tries = 12;
constexpr double converged_step_db = 1e-5;

using Spectrum = std::vector<Complex>;

/// A twelfth of an octave, reduced to what gives the power of the sum for any gains.
struct LevelBand {
    double centre_hz = 0.0;
    MatrixRows cross_power; ///< Re(Xi conj(Xj)) of each two drivers, summed over the bins.
    double bin_count = 0.0;

    double level_db(double power) const { return power_to_db(std::fmax(power, 1e-300) / bin_count); }

    /// What each driver adds to the power of the sum, at the given linear gains.
    std::vector<double> power_shares(std::span<const double> gains) const {
        std::vector<double> shares;
        for (std::size_t i = 0; i < gains.size(); ++i) {
            shares.push_back(gains[i] * std::inner_product(gains.begin(), gains.end(), cross_power[i].begin(), 0.0));
        }
        return shares;
    }
};

double sum_of(std::span<const double> values) {
    return std::accumulate(values.begin(), values.end(), 0.0);
}

std::vector<double> linear_gains(std::span<const double> changes_db) {
    std::vector<double> gains;
    for (const double change_db : changes_db) {
        gains.push_back(db_to_amplitude(change_db));
    }
    return gains;
}

std::vector<double> summed_levels_db(std::span<const LevelBand> bands, std::span<const double> changes_db) {
    const std::vector<double> gains = linear_gains(changes_db);
    std::vector<double> levels_db;
    for (const LevelBand& band : bands) {
        levels_db.push_back(band.level_db(sum_of(band.power_shares(gains))));
    }
    return levels_db;
}

/// The index of the middle value, the upper one of an even count.
std::size_t median_index(std::span<const double> values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    total_sort(order, [&](std::size_t i) { return values[i]; });
    return order[order.size() / 2];
}

double deviation_from_median(const std::vector<double>& values) {
    const double middle = median(values);
    double sum = 0.0;
    for (const double value : values) {
        sum += std::abs(value - middle);
    }
    return sum / static_cast<double>(values.size());
}

double round_to_tenth(double value) {
    return std::round(value * 10.0) / 10.0 + 0.0; // The addition turns -0 into 0.
}

/// The delay that each driver would get from auto_delay(), over the one that it has.
struct Alignment {
    std::vector<double> extra_delays_ms;
    std::vector<std::size_t> unaligned;
};

PhraseResult<Alignment> align_for_fit(std::span<const AutoLevelDriver> drivers, double fs) {
    std::vector<AutoDelayDriver> timed;
    for (const AutoLevelDriver& driver : drivers) {
        timed.push_back({driver.impulse_response, driver.time_delay_ms, driver.delay_compensation_ms});
    }
    const PhraseResult<AutoDelayResult> proposal = auto_delay(timed, fs);
    if (!proposal) {
        return std::unexpected(proposal.error());
    }
    Alignment alignment{.extra_delays_ms = std::vector(drivers.size(), 0.0), .unaligned = proposal->unaligned};
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        if (!std::ranges::binary_search(proposal->unaligned, i)) {
            alignment.extra_delays_ms[i] = proposal->delays_ms[i] - drivers[i].time_delay_ms;
        }
    }
    return alignment;
}

/// The drivers not held that share no band with the largest group of those not held that play together: with the
/// drivers between them held, the sum cannot tell their level against that group. All of them where no two share one.
std::vector<std::size_t> cut_off(std::span<const AutoLevelDriver> drivers, const std::vector<bool>& held, double fs) {
    std::vector<std::size_t> free;
    std::vector<AutoDelayDriver> timed;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        if (!held[i]) {
            free.push_back(i);
            timed.push_back({drivers[i].impulse_response, drivers[i].time_delay_ms, drivers[i].delay_compensation_ms});
        }
    }
    const PhraseResult<AutoDelayResult> grouped = auto_delay(timed, fs);
    if (!grouped) {
        return free;
    }
    std::vector<std::size_t> cut;
    for (const std::size_t k : grouped->unaligned) {
        cut.push_back(free[k]);
    }
    return cut;
}

MatrixRows cross_power(std::span<const Spectrum> spectra, std::size_t first_bin, std::size_t end_bin) {
    MatrixRows power(spectra.size(), std::vector(spectra.size(), 0.0));
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        for (std::size_t j = i; j < spectra.size(); ++j) {
            double sum = 0.0;
            for (std::size_t k = first_bin; k < end_bin; ++k) {
                sum += spectra[i][k].real() * spectra[j][k].real() + spectra[i][k].imag() * spectra[j][k].imag();
            }
            power[i][j] = power[j][i] = sum;
        }
    }
    return power;
}

std::vector<LevelBand> level_bands(std::span<const AutoLevelDriver> drivers, std::span<const double> extra_delays_ms,
                                   double fs) {
    std::size_t fft_len = min_fft_len;
    for (const AutoLevelDriver& driver : drivers) {
        fft_len = std::max(fft_len, next_power_of_two(driver.impulse_response.size()));
    }
    const std::vector<Spectrum> spectra = parallel_map(drivers.size(), [&](std::size_t i) {
        Spectrum spectrum = rfft_padded(drivers[i].impulse_response, fft_len);
        delay_bins(spectrum, fft_len, extra_delays_ms[i] / 1000.0 * fs);
        return spectrum;
    });

    const double bin_hz = fs / static_cast<double>(fft_len);
    const auto edge_hz = [](std::size_t band) {
        return lowest_band_hz * std::exp2(static_cast<double>(band) / bands_per_octave);
    };
    const auto edge_bin = [&](std::size_t band) {
        return std::min(saturate_cast<std::size_t>(std::ceil(edge_hz(band) / bin_hz)), spectra.front().size());
    };
    const auto count =
        saturate_cast<std::size_t>(bands_per_octave * std::log2(std::min(0.45 * fs, 20000.0) / lowest_band_hz));
    std::vector<LevelBand> bands;
    for (std::size_t b = 0; b < count; ++b) {
        if (edge_bin(b) < edge_bin(b + 1)) {
            bands.push_back({
                .centre_hz = std::sqrt(edge_hz(b) * edge_hz(b + 1)),
                .cross_power = cross_power(spectra, edge_bin(b), edge_bin(b + 1)),
                .bin_count = static_cast<double>(edge_bin(b + 1) - edge_bin(b)),
            });
        }
    }
    return bands;
}

/// The bands from the lowest to the highest in which some driver that is not held plays.
std::span<const LevelBand> played_range(std::span<const LevelBand> bands, const std::vector<bool>& held) {
    const std::size_t window = std::min(pass_band_window, bands.size());
    std::size_t first = bands.size();
    std::size_t end = 0;
    for (std::size_t driver = 0; driver < held.size(); ++driver) {
        if (held[driver]) {
            continue;
        }
        std::vector<double> levels_db;
        for (const LevelBand& band : bands) {
            levels_db.push_back(band.level_db(band.cross_power[driver][driver]));
        }
        double best_db = -HUGE_VAL;
        for (std::size_t b = 0; b + window <= bands.size(); ++b) {
            best_db = std::fmax(best_db, sum_of(std::span(levels_db).subspan(b, window)) / static_cast<double>(window));
        }
        for (std::size_t b = 0; b < bands.size(); ++b) {
            if (levels_db[b] >= best_db - pass_band_db) {
                first = std::min(first, b);
                end = std::max(end, b + 1);
            }
        }
    }
    return first < end ? bands.subspan(first, end - first) : bands.first(0);
}

/// The bands as the drivers that are not held play them: a held driver keeps its gain and tells the others nothing of
/// their level, so the fit neither chases it nor counts it.
std::vector<LevelBand> without_held(std::span<const LevelBand> bands, const std::vector<bool>& held) {
    std::vector<LevelBand> played(bands.begin(), bands.end());
    for (LevelBand& band : played) {
        for (std::size_t i = 0; i < held.size(); ++i) {
            for (std::size_t j = 0; j < held.size(); ++j) {
                if (held[i] || held[j]) {
                    band.cross_power[i][j] = 0.0;
                }
            }
        }
    }
    return played;
}

/// A point of the fit: the change of each driver and the level that their sum should have.
struct LevelFit {
    LevelFit(std::span<const LevelBand> bands, std::vector<double> changes, double target)
        : changes_db(std::move(changes)), target_db(target) {
        for (const double level_db : summed_levels_db(bands, changes_db)) {
            cost += std::sqrt((level_db - target_db) * (level_db - target_db) + deviation_smoothing);
        }
    }

    std::vector<double> changes_db;
    double target_db;
    double cost = 0.0;
};

/// The Gauss-Newton model of the cost, reweighted for absolute deviations; the last variable is the target.
struct NormalEquations {
    NormalEquations(std::span<const LevelBand> bands, const LevelFit& fit)
        : descent(fit.changes_db.size() + 1, 0.0), hessian(descent.size(), descent) {
        const std::vector<double> gains = linear_gains(fit.changes_db);
        for (const LevelBand& band : bands) {
            std::vector<double> jacobian = band.power_shares(gains);
            const double power = std::fmax(sum_of(jacobian), 1e-300);
            for (double& share : jacobian) {
                share /= power;
            }
            jacobian.push_back(-1.0);
            const double residual = band.level_db(power) - fit.target_db;
            const double weight = 1.0 / std::sqrt(residual * residual + deviation_smoothing);
            for (std::size_t i = 0; i < jacobian.size(); ++i) {
                descent[i] -= weight * residual * jacobian[i];
                for (std::size_t j = 0; j < jacobian.size(); ++j) {
                    hessian[i][j] += weight * jacobian[i] * jacobian[j];
                }
            }
        }
        for (std::size_t i = 0; i < gains.size(); ++i) {
            descent[i] -= change_regularisation * fit.changes_db[i];
        }
    }

    std::optional<std::vector<double>> step(double damping) const {
        MatrixRows damped = hessian;
        for (std::size_t i = 0; i < damped.size(); ++i) {
            damped[i][i] += (hessian[i][i] + 1e-12) * damping + (i + 1 < damped.size() ? change_regularisation : 0.0);
        }
        return solve_linear_system(std::move(damped), descent);
    }

    std::vector<double> descent;
    MatrixRows hessian;
};

/// One Levenberg-Marquardt step, raising the damping until the cost does not rise.
std::optional<LevelFit> improve(std::span<const LevelBand> bands, const LevelFit& fit, const std::vector<bool>& held,
                                double& damping) {
    const NormalEquations equations(bands, fit);
    for (int attempt = 0; attempt < max_damping_tries; ++attempt, damping *= 10.0) {
        const auto step = equations.step(damping);
        if (!step) {
            continue;
        }
        std::vector<double> changes_db = fit.changes_db;
        for (std::size_t i = 0; i < changes_db.size(); ++i) {
            if (!held[i]) {
                changes_db[i] = std::clamp(changes_db[i] + (*step)[i], -max_change_db, max_change_db);
            }
        }
        LevelFit next(bands, std::move(changes_db), fit.target_db + step->back());
        if (next.cost <= fit.cost) {
            damping = std::max(0.3 * damping, 1e-9);
            return next;
        }
    }
    return std::nullopt;
}

/// The change of each driver, in dB, that brings the sum closest to a flat line, the held ones keeping theirs.
std::vector<double> fit_level_changes(std::span<const LevelBand> bands, const std::vector<bool>& held) {
    const std::size_t n_drivers = held.size();
    const std::vector<double> unchanged(n_drivers, 0.0);
    LevelFit fit(bands, unchanged, median(summed_levels_db(bands, unchanged)));
    double damping = 1e-3;
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        std::optional<LevelFit> next = improve(bands, fit, held, damping);
        if (!next) {
            break;
        }
        double step_db = std::abs(next->target_db - fit.target_db);
        for (std::size_t i = 0; i < n_drivers; ++i) {
            step_db = std::fmax(step_db, std::abs(next->changes_db[i] - fit.changes_db[i]));
        }
        fit = std::move(*next);
        if (step_db <= converged_step_db) {
            break;
        }
    }
    return fit.changes_db;
}

/// The shift of the total gains of the drivers that are not held, which makes their new gains.
struct Rebasing {
    double offset_db = 0.0;
    std::optional<std::size_t> reference;
};

/// The sum's shape tells the drivers' levels only against each other, not the level that they share. Where no driver
/// is held, the median driver goes to 0 dB. Where some are held, those keep their gains and tell nothing either (one
/// shares no band, or is further from the others than any gain brings it), so the others move as little as they can:
/// the median of them keeps its gain. Where that puts some driver past its limit and another shift brings each within
/// its own, the nearest such shift is taken, with no driver as the reference.
Rebasing rebase(std::span<const AutoLevelDriver> drivers, std::span<const double> totals_db,
                std::span<const double> changes_db, const std::vector<bool>& held) {
    std::vector<std::size_t> free;
    std::vector<double> preferred_db;
    const bool none_held = std::ranges::none_of(held, std::identity{});
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        if (!held[i]) {
            free.push_back(i);
            preferred_db.push_back(none_held ? totals_db[i] : changes_db[i]);
        }
    }
    if (free.empty()) {
        return {};
    }
    const std::size_t median = free[median_index(preferred_db)];
    const double median_db = none_held ? totals_db[median] : changes_db[median];
    double lowest_db = -HUGE_VAL;
    double highest_db = HUGE_VAL;
    for (const std::size_t i : free) {
        lowest_db = std::fmax(lowest_db, totals_db[i] - drivers[i].gain_limit_db);
        highest_db = std::fmin(highest_db, totals_db[i] + drivers[i].gain_limit_db);
    }
    const std::optional<std::size_t> reference = none_held ? std::optional(median) : std::nullopt;
    if (lowest_db > highest_db || (median_db >= lowest_db && median_db <= highest_db)) {
        return {median_db, reference};
    }
    return {std::clamp(median_db, lowest_db, highest_db), std::nullopt};
}

} // namespace

PhraseResult<AutoLevelResult> auto_level(std::span<const AutoLevelDriver> drivers, double fs) {
    if (drivers.size() < 2) {
        return fail(Phrase("Auto-level needs at least two active drivers with a computed response.",
                           "L'équilibrage des niveaux nécessite au moins deux haut-parleurs actifs dont la réponse "
                           "est calculée."));
    }
    const PhraseResult<Alignment> alignment = align_for_fit(drivers, fs);
    if (!alignment) {
        return std::unexpected(alignment.error());
    }
    const std::vector<LevelBand> all_bands = level_bands(drivers, alignment->extra_delays_ms, fs);
    if (all_bands.empty()) {
        return fail(Phrase("Auto-level: no usable frequency range.",
                           "Équilibrage des niveaux\u00a0: aucune plage de fréquences exploitable."));
    }
    // A driver that shares no band has no say in how the others add up: it keeps its gain, and the others are fitted
    // over the range where they play. One whose fit runs to the bound has found no level, only the end of the range:
    // it keeps its gain too, and the others are fitted again.
    std::vector<bool> held(drivers.size(), false);
    for (const std::size_t i : alignment->unaligned) {
        held[i] = true;
    }
    std::span<const LevelBand> bands = played_range(all_bands, held);
    if (bands.empty()) {
        return fail(
            Phrase("Auto-level: the drivers have no usable pass band.",
                   "Équilibrage des niveaux\u00a0: les haut-parleurs n'ont pas de bande passante exploitable."));
    }

    // A driver held keeps its gain, and the others are fitted again without it, over the range where they play; those
    // that it parted from the largest group that still plays together are held too.
    std::vector<std::size_t> at_limit;
    std::vector<double> changes_db = fit_level_changes(without_held(bands, held), held);
    std::vector<double> totals_db;
    Rebasing rebased;
    for (bool refit = true; refit;) {
        totals_db = changes_db;
        for (std::size_t i = 0; i < drivers.size(); ++i) {
            totals_db[i] += drivers[i].gain;
        }
        rebased = rebase(drivers, totals_db, changes_db, held);
        refit = false;
        for (std::size_t i = 0; i < drivers.size(); ++i) {
            if (!held[i] && (std::abs(changes_db[i]) >= max_change_db ||
                             std::abs(totals_db[i] - rebased.offset_db) > drivers[i].gain_limit_db)) {
                held[i] = refit = true;
                at_limit.push_back(i);
            }
        }
        if (refit) {
            for (const std::size_t i : cut_off(drivers, held, fs)) {
                held[i] = true;
                at_limit.push_back(i);
            }
        }
        if (refit && std::ranges::find(held, false) != held.end()) {
            bands = played_range(all_bands, held);
            changes_db = fit_level_changes(without_held(bands, held), held);
        }
    }
    std::ranges::sort(at_limit);
    AutoLevelResult result{
        .reference = rebased.reference,
        .deviation_before_db = deviation_from_median(summed_levels_db(bands, std::vector(drivers.size(), 0.0))),
        .band_low_hz = bands.front().centre_hz,
        .band_high_hz = bands.back().centre_hz,
        .unshared = alignment->unaligned,
        .at_limit = std::move(at_limit),
    };
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        const double limit_db = drivers[i].gain_limit_db;
        result.gains_db.push_back(
            held[i] ? drivers[i].gain
                    : std::clamp(round_to_tenth(totals_db[i] - rebased.offset_db), -limit_db, limit_db));
        result.changes_db.push_back(round_to_tenth(result.gains_db.back() - drivers[i].gain));
    }
    result.deviation_after_db = deviation_from_median(summed_levels_db(bands, result.changes_db));
    return result;
}

} // namespace korvel::dsp
