#include "dsp/design/auto_delay.h"

#include "base/language.h"
#include "base/numeric.h"
#include "dsp/design/linear_system.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace korvel::dsp {

namespace {

/// Up to this many drivers, every way of rounding their delays is tried.
constexpr std::size_t max_exhaustive_drivers = 12;

/// The drivers, in ascending order, that are linked by shared bands with the largest total overlap.
std::vector<std::size_t> strongest_group(std::span<const PairOffset> pairs, std::size_t n_drivers) {
    std::vector<std::size_t> group(n_drivers);
    std::iota(group.begin(), group.end(), std::size_t{0});
    for (const PairOffset& pair : pairs) {
        std::ranges::replace(group, std::size_t{group[pair.first]}, std::size_t{group[pair.second]});
    }
    std::vector<double> overlap(n_drivers, 0.0);
    for (const PairOffset& pair : pairs) {
        overlap[group[pair.first]] += pair.overlap;
    }
    const std::size_t strongest = last_argmax(overlap).value_or(0);
    std::vector<std::size_t> members;
    for (std::size_t driver = 0; driver < n_drivers; ++driver) {
        if (group[driver] == strongest) {
            members.push_back(driver);
        }
    }
    return members;
}

/// The pairs within a group, their drivers numbered by their place in it.
std::vector<PairOffset> pairs_within(std::span<const PairOffset> pairs, std::span<const std::size_t> members) {
    const auto place = [&](std::size_t driver) {
        return static_cast<std::size_t>(std::ranges::find(members, driver) - members.begin());
    };
    std::vector<PairOffset> within;
    for (PairOffset pair : pairs) {
        pair.first = place(pair.first);
        pair.second = place(pair.second);
        if (pair.first < members.size()) {
            within.push_back(pair);
        }
    }
    return within;
}

/// The corrections that fit the offsets best by weighted least squares, the first driver's being 0.
std::optional<std::vector<double>> fitted_corrections_ms(std::span<const PairOffset> pairs, std::size_t n_drivers) {
    MatrixRows laplacian(n_drivers - 1, std::vector(n_drivers - 1, 0.0));
    std::vector<double> pull(n_drivers - 1, 0.0);
    const auto add = [&](std::size_t driver, std::size_t other, double weight, double offset_ms) {
        if (driver == 0) {
            return;
        }
        laplacian[driver - 1][driver - 1] += weight;
        pull[driver - 1] += weight * offset_ms;
        if (other != 0) {
            laplacian[driver - 1][other - 1] -= weight;
        }
    };
    for (const PairOffset& pair : pairs) {
        add(pair.first, pair.second, pair.overlap, pair.offset_ms);
        add(pair.second, pair.first, pair.overlap, -pair.offset_ms);
    }
    auto corrections = solve_linear_system(std::move(laplacian), std::move(pull), 1e-12);
    if (corrections) {
        corrections->insert(corrections->begin(), 0.0);
    }
    return corrections;
}

/// Rounds delays up or down to whole samples so that the phase errors at the crossovers are smallest.
class SampleRounding {
public:
    SampleRounding(std::span<const PairOffset> pairs, std::span<const double> current_ms, double period_ms)
        : pairs_(pairs), current_ms_(current_ms), period_ms_(period_ms) {}

    /// The rounded delays, in samples.
    std::vector<double> round(std::span<const double> delays_ms) && {
        std::vector<double> lower;
        for (const double delay_ms : delays_ms) {
            lower.push_back(std::floor(delay_ms / period_ms_));
            best_.push_back(std::round(delay_ms / period_ms_));
        }
        best_cost_ = cost(best_);
        if (lower.size() <= max_exhaustive_drivers) {
            try_every_rounding(lower);
        } else {
            descend(lower);
        }
        return std::move(best_);
    }

private:
    double cost(std::span<const double> samples) const {
        double sum = 0.0;
        for (const PairOffset& pair : pairs_) {
            const double wanted_ms = current_ms_[pair.first] - current_ms_[pair.second] + pair.offset_ms;
            const double error_ms = (samples[pair.first] - samples[pair.second]) * period_ms_ - wanted_ms;
            sum += pair.overlap * pair.centre_hz * pair.centre_hz * error_ms * error_ms;
        }
        return sum;
    }

    bool keep_if_better(const std::vector<double>& samples) {
        const double candidate_cost = cost(samples);
        if (!(candidate_cost < best_cost_ - 1e-15 * std::abs(best_cost_))) {
            return false;
        }
        best_ = samples;
        best_cost_ = candidate_cost;
        return true;
    }

    void try_every_rounding(std::span<const double> lower) {
        std::vector<double> samples(lower.size());
        for (unsigned rounded_up = 0; rounded_up < 1U << lower.size(); ++rounded_up) {
            for (std::size_t i = 0; i < lower.size(); ++i) {
                samples[i] = lower[i] + (rounded_up >> i & 1U);
            }
            keep_if_better(samples);
        }
    }

    void descend(std::span<const double> lower) {
        for (bool improved = true; improved;) {
            improved = false;
            for (std::size_t i = 0; i < lower.size(); ++i) {
                for (const double choice : {lower[i], lower[i] + 1.0}) {
                    std::vector<double> samples = best_;
                    samples[i] = choice;
                    improved |= keep_if_better(samples);
                }
            }
        }
    }

    std::span<const PairOffset> pairs_;
    std::span<const double> current_ms_;
    double period_ms_;
    std::vector<double> best_;
    double best_cost_ = 0.0;
};

void shift_to_start_at_zero(std::vector<double>& delays) {
    const double earliest = delays[first_argmin(delays).value_or(0)];
    for (double& delay : delays) {
        delay = std::fmax(delay - earliest, 0.0);
    }
}

} // namespace

PhraseResult<AutoDelayResult> auto_delay(std::span<const AutoDelayDriver> drivers, double fs) {
    const auto all_pairs = measure_pair_offsets(drivers, fs);
    if (!all_pairs) {
        return std::unexpected(all_pairs.error());
    }
    if (all_pairs->empty()) {
        return fail(phrase("No two active drivers share a frequency band within {:.0} dB of their peaks: check the "
                           "filters and the enabled drivers.",
                           "Aucune paire de haut-parleurs actifs ne partage de bande de fréquences à moins de {:.0} dB "
                           "de leurs crêtes\u00a0: vérifiez les filtres et les haut-parleurs activés.",
                           -amplitude_to_db(shared_band_threshold)));
    }
    const std::vector<std::size_t> members = strongest_group(*all_pairs, drivers.size());
    const std::vector<PairOffset> pairs = pairs_within(*all_pairs, members);
    auto delays_ms = fitted_corrections_ms(pairs, members.size());
    if (!delays_ms) {
        return fail(Phrase::same("delay system is singular"));
    }
    std::vector<double> current_ms;
    for (std::size_t i = 0; i < members.size(); ++i) {
        current_ms.push_back(drivers[members[i]].time_delay_ms);
        (*delays_ms)[i] += current_ms.back();
    }
    shift_to_start_at_zero(*delays_ms);
    const double period_ms = 1000.0 / fs;
    std::vector<double> samples = SampleRounding(pairs, current_ms, period_ms).round(*delays_ms);
    shift_to_start_at_zero(samples);

    AutoDelayResult result;
    for (std::size_t driver = 0, member = 0; driver < drivers.size(); ++driver) {
        if (member < members.size() && members[member] == driver) {
            result.delays_ms.push_back(samples[member++] * period_ms);
        } else {
            result.delays_ms.push_back(round_to<std::uint64_t>(drivers[driver].time_delay_ms / period_ms) * period_ms);
            result.unaligned.push_back(driver);
        }
    }
    return result;
}

} // namespace korvel::dsp
