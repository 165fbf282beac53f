#include "dsp/design/auto_eq/loss.h"

#include "dsp/design/auto_eq/problem.h"

#include <array>
#include <cmath>
#include <numbers>

namespace korvel::dsp::auto_eq {

namespace {

constexpr double db_per_log_power = 10.0 / std::numbers::ln10;

/// Peaks closer than this many octaves crowd each other.
constexpr double stacking_octaves = 1.0 / 6.0;

/// The sum of term(0) to term(count - 1), in independent lanes so that no addition waits for the one before.
double sum_of(std::size_t count, auto term) {
    std::array<double, 4> lanes{};
    std::size_t i = 0;
    for (; i + lanes.size() <= count; i += lanes.size()) {
        for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
            lanes[lane] += term(i + lane);
        }
    }
    for (; i < count; ++i) {
        lanes[0] += term(i);
    }
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

double square(double x) {
    return x * x;
}

/// The band's own energy, switched in once its gain exceeds what its Q allows: narrow boosts ring.
double narrow_boost_penalty(const Band& band, std::span<const double> response_db) {
    const double allowed_db = 20.575128011847003 / band.q.value - 0.09503189270199464;
    if (band.kind != FilterType::Peq || allowed_db == 0.0) {
        return 0.0;
    }
    const double share = 1.0 / (1.0 + std::exp(-100.0 * (band.gain_db.value / allowed_db - 1.0)));
    const double energy = sum_of(response_db.size(), [&](std::size_t i) { return square(response_db[i]); });
    return square(share) * energy / static_cast<double>(response_db.size());
}

/// How far a peak is from symmetric about its frequency, or a shelf from point-symmetric about half its gain.
double shape_penalty(const Band& band, std::span<const double> response_db, const Problem& problem) {
    const std::size_t centre = problem.nearest_grid_index(band.freq.value);
    const std::size_t reach = std::min(centre, problem.size() - centre);
    if (reach == 0) {
        return 0.0;
    }
    const bool peak = band.kind == FilterType::Peq;
    const double sign = peak ? -1.0 : 1.0;
    const double step_db = peak ? 0.0 : band.gain_db.value;
    const auto asymmetry = [&](std::size_t k) {
        return square(response_db[centre - k] + sign * response_db[centre + k] - step_db);
    };
    return sum_of(reach, asymmetry) / static_cast<double>(reach);
}

double own_penalty(const Band& band, std::span<const double> response_db, const Problem& problem) {
    return narrow_boost_penalty(band, response_db) + shape_penalty(band, response_db, problem);
}

double stacking_penalty(const Band& a, const Band& b) {
    const double ratio = std::max(a.freq.value, 1.0) / std::max(b.freq.value, 1.0);
    const bool far_apart = ratio < 0.5 || ratio > 2.0; // Spares most pairs the logarithm.
    if (a.kind != FilterType::Peq || b.kind != FilterType::Peq || far_apart) {
        return 0.0;
    }
    const double closeness = std::max(stacking_octaves - std::abs(std::log2(ratio)), 0.0);
    return 5.0 * (std::abs(a.gain_db.value * b.gain_db.value) + 0.01) * square(closeness);
}

/// The level of `power` over a `reference` that is within a few percent of it, in dB, from the series of
/// ln(p / r) = 2 atanh((p - r) / (p + r)). Unlike the logarithm, it vectorises.
double small_step_db(double power, double reference) {
    const double u = (power - reference) / (power + reference);
    const double u2 = u * u;
    return 2.0 * db_per_log_power * u * (1.0 + u2 * (1.0 / 3.0 + u2 * (1.0 / 5.0)));
}

} // namespace

Loss::Loss(const Problem& problem, std::span<const Band> bands) : problem_(problem), scratch_(problem.size()) {
    for (const Band& band : bands) {
        evaluate(entries_.emplace_back(band, scratch_, scratch_));
    }
    sum_up();
}

void Loss::update(std::span<const Band> bands) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].band != bands[i]) {
            entries_[i].band = bands[i];
            evaluate(entries_[i]);
        }
    }
    sum_up();
}

double Loss::value_with(std::size_t index, const Band& nudged) {
    const Entry& entry = entries_[index];
    band_power(nudged, problem_, scratch_);
    std::ranges::transform(scratch_, entry.power, scratch_.begin(), small_step_db);
    const double error = sum_of(
        problem_.size(), [&](std::size_t i) { return problem_.weights[i] * square(error_db_[i] - scratch_[i]); });

    std::ranges::transform(scratch_, entry.response_db, scratch_.begin(), std::plus{});
    const double own_change = own_penalty(nudged, scratch_, problem_) - entry.penalty;
    const double stacking_change =
        stacking_penalty_of(nudged, index, entries_.size()) - stacking_penalty_of(entry.band, index, entries_.size());
    return std::sqrt(error + std::max(penalties_ + own_change + stacking_change, 0.0));
}

void Loss::evaluate(Entry& entry) const {
    band_power(entry.band, problem_, entry.power);
    std::ranges::transform(entry.power, entry.response_db.begin(),
                           [](double power) { return db_per_log_power * std::log(power); });
    entry.penalty = own_penalty(entry.band, entry.response_db, problem_);
}

void Loss::sum_up() {
    error_db_ = problem_.desired;
    penalties_ = 0.0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::ranges::transform(error_db_, entries_[i].response_db, error_db_.begin(), std::minus{});
        penalties_ += entries_[i].penalty + stacking_penalty_of(entries_[i].band, i, i);
    }
    const double error =
        sum_of(problem_.size(), [&](std::size_t i) { return problem_.weights[i] * square(error_db_[i]); });
    value_ = std::sqrt(error + penalties_);
}

/// The stacking penalty between a band and the first `count` entries but one.
double Loss::stacking_penalty_of(const Band& band, std::size_t skipped, std::size_t count) const {
    double penalty = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        penalty += i == skipped ? 0.0 : stacking_penalty(band, entries_[i].band);
    }
    return penalty;
}

} // namespace korvel::dsp::auto_eq
