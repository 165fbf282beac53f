#include "bem/cpu/touching.h"

#include "bem/solver_pool.h"

namespace korvel::bem {
namespace {

/// Beyond this phase across a pair the terms grow too large before they shrink.
constexpr double largest_phase = 8.0;
constexpr std::size_t most_terms = 50;
constexpr std::size_t most_moments = std::size_t{1} << 26;

/// Two triangles that touch, and the points of their rule.
class TouchingPair {
public:
    TouchingPair(const QuadratureTables& tables, std::size_t x, std::size_t y)
        : leaf_(tables.touching_leaf(x, y).value()), rule_(tables.rule(leaf_.kind)),
          test_normal_(tables.triangles[x].normal), trial_normal_(tables.triangles[y].normal) {}

    /// How many slots are not zero.
    std::size_t slot_count() const {
        const bool is_bent =
            length(cross(test_normal_, trial_normal_)) > 1e-12 || dot(test_normal_, trial_normal_) < 0.0;
        return is_bent ? slot::count : slot::coplanar_count;
    }

    /// Calls `visit(x - y, factors)` for every eighth point from `first` on, and for those in the lanes after it.
    /// A slot's factor is all of its integrand but G, or but the slope of G.
    template <class Lanes>
    void for_each_point(std::size_t first, auto visit) const {
        const auto spread = [](const Vec3& point) { return gather_points<Lanes>([&](std::size_t) { return point; }); };
        const auto test = gather_triples<Lanes>([&](std::size_t) { return leaf_.test.corners; });
        const auto trial = gather_triples<Lanes>([&](std::size_t) { return leaf_.trial.corners; });
        for (std::size_t point = first; point < rule_.size(); point += most_lanes) {
            // Past the end, the last point is taken again with no weight.
            const auto load = [&](const std::vector<double>& list) {
                return load_lanes<Lanes>(list, point, list.back());
            };
            const auto test_hats = hats_at(load(rule_.x_s), load(rule_.x_t));
            const auto trial_hats = hats_at(load(rule_.y_s), load(rule_.y_t));
            const Lanes weight = load_lanes<Lanes>(rule_.weights, point, 0.0);
            const Vector3<Lanes> difference = blend(test, test_hats) - blend(trial, trial_hats);

            std::array<Lanes, slot::count> factors;
            for (std::size_t a = 0; a < 3; ++a) {
                factors[slot::adjoint(a)] = weight * test_hats[a] * -dot(difference, spread(test_normal_));
                for (std::size_t b = 0; b < 3; ++b) {
                    const Lanes both = weight * test_hats[a] * trial_hats[b];
                    factors[slot::single_layer(a, b)] = both;
                    factors[slot::double_layer(a, b)] = both * dot(difference, spread(trial_normal_));
                }
            }
            visit(difference, factors);
        }
    }

private:
    TouchingLeaf leaf_;
    const PairedRule& rule_;
    Vec3 test_normal_;
    Vec3 trial_normal_;
};

// Both integrations keep eight partial sums and add them in order, however many of them one vector holds.

template <class Lanes, std::size_t SlotCount>
void add_moments(const TouchingPair& pair, std::span<double> moments) {
    using Factors = std::array<Lanes, slot::count>;
    for (std::size_t first = 0; first < most_lanes; first += lane_count<Lanes>) {
        std::array<Lanes, most_terms * SlotCount> sums{};
        // The sums are a pass over memory for every point: they take two points at once, each with the one eight
        // points on, so that the sums are the same whatever the width of the lanes.
        const auto add = [&](const Lanes& r, const Factors& factors, const Lanes& other_r, const Factors& others) {
            Lanes power = 1.0 / r, other_power = 1.0 / other_r;
            Lanes slope_power = power * power * power, other_slope_power = other_power * other_power * other_power;
            for (std::size_t term = 0; term < moments.size(); term += SlotCount) {
#pragma GCC unroll 21
                for (std::size_t index = 0; index < SlotCount; ++index) {
                    const bool is_value = index < slot::coplanar_count;
                    sums[term + index] += factors[index] * (is_value ? power : slope_power) +
                                          others[index] * (is_value ? other_power : other_slope_power);
                }
                power *= r;
                slope_power *= r;
                other_power *= other_r;
                other_slope_power *= other_r;
            }
        };
        bool holding = false;
        Lanes held_r{};
        Factors held{};
        pair.for_each_point<Lanes>(first, [&](const Vector3<Lanes>& difference, const Factors& factors) {
            const Lanes r = sqrt_lanes(dot(difference, difference));
            if (holding)
                add(held_r, held, r, factors);
            else
                std::tie(held_r, held) = std::tie(r, factors);
            holding = !holding;
        });
        if (holding) // The last point alone, beside its own distance and no weight.
            add(held_r, held, held_r, Factors{});
        for (std::size_t index = 0; index < moments.size(); ++index)
            for (std::size_t lane = 0; lane < lane_count<Lanes>; ++lane)
                moments[index] += sums[index][lane];
    }
}

template <class Lanes>
void add_integrals(const TouchingPair& pair, double k, std::span<Complex<double>> integrals) {
    for (std::size_t first = 0; first < most_lanes; first += lane_count<Lanes>) {
        PairIntegrals<Lanes> sums{};
        pair.for_each_point<Lanes>(first, [&](const Vector3<Lanes>& difference, const auto& factors) {
            const auto [value, slope] = green(difference, k);
#pragma GCC unroll 21
            for (std::size_t index = 0; index < slot::count; ++index)
                sums[index] += (index < slot::coplanar_count ? value : slope) * factors[index];
        });
        for (std::size_t index = 0; index < integrals.size(); ++index)
            for (std::size_t lane = 0; lane < lane_count<Lanes>; ++lane)
                integrals[index] += sums[index][lane];
    }
}

/// The largest distance between corners of triangles that touch.
double touching_reach(const QuadratureTables& tables, const Grouping& touching) {
    double reach = 0.0;
    for (std::size_t x = 0; x < touching.size(); ++x)
        for (const std::size_t y : touching[x])
            for (const Vec3& from : tables.triangles[x].corners)
                for (const Vec3& to : tables.triangles[y].corners)
                    reach = std::fmax(reach, length(from - to));
    return reach;
}

/// How many terms leave less than the rounding error when k r is at most `phase`.
std::size_t terms_for(double phase) {
    double term = phase;
    double count = 1.0;
    while (count <= 2.0 * phase || count * term > 1e-17)
        term *= phase / ++count;
    return std::clamp<std::size_t>(static_cast<std::size_t>(count), 2, most_terms);
}

} // namespace

PairIntegrals<double> integrate_touching(const QuadratureTables& tables, std::size_t x, std::size_t y, double k) {
    const TouchingPair pair(tables, x, y);
    PairIntegrals<double> integrals{};
    with_widest_lanes(
        [&]<class Lanes>() { add_integrals<Lanes>(pair, k, std::span(integrals).first(pair.slot_count())); });
    return integrals;
}

Result<std::optional<TouchingSeries>> TouchingSeries::build(const QuadratureTables& tables, const Grouping& touching,
                                                            double k_max) {
    const double phase = touching_reach(tables, touching) * k_max;
    if (!(phase <= largest_phase))
        return std::nullopt;

    TouchingSeries series;
    series.k_max_ = k_max;
    series.terms_ = terms_for(phase);
    series.offsets_ = {0};
    for (std::size_t x = 0; x < touching.size(); ++x)
        for (const std::size_t y : touching[x])
            series.offsets_.push_back(series.offsets_.back() + TouchingPair(tables, x, y).slot_count() * series.terms_);
    if (series.offsets_.back() > most_moments)
        return std::nullopt;

    // Padded, so that the sums can read a whole vector from the last pair's last moments.
    series.moments_.resize(series.offsets_.back() + most_lanes);
    const Status integrated = for_each_until_stopped(touching.size(), [&](std::size_t x) {
        for (std::size_t index = touching.offsets[x]; index < touching.offsets[x + 1]; ++index) {
            const TouchingPair pair(tables, x, touching.members[index]);
            const auto moments =
                std::span(series.moments_).subspan(series.offsets_[index], pair.slot_count() * series.terms_);
            if (pair.slot_count() == slot::count)
                with_widest_lanes([&]<class Lanes>() { add_moments<Lanes, slot::count>(pair, moments); });
            else
                with_widest_lanes([&]<class Lanes>() { add_moments<Lanes, slot::coplanar_count>(pair, moments); });
        }
    });
    if (!integrated)
        return fail(integrated.error());
    return series;
}

namespace {

/// The series of one pair at k, from its moments on: the real and the imaginary parts apart, a vector of slots at a
/// time. Lanes past the pair's slots take the next moments along, and are left out.
template <class Lanes, std::size_t SlotCount>
PairIntegrals<double> sum_series(const double* moments, std::size_t terms, double k) {
    constexpr std::size_t width = lane_count<Lanes>;
    constexpr std::size_t groups = (SlotCount + width - 1) / width;
    std::array<Lanes, groups> real{}, imaginary{};
    Complex<double> coefficient{inverse_four_pi, 0.0};
    for (double power = 0.0; power < static_cast<double>(terms); ++power, moments += SlotCount) {
        // The slope is -G'(r) / r, so its terms have one more factor.
        const Complex<double> of_slope = coefficient * (1.0 - power);
#pragma GCC unroll 11
        for (std::size_t group = 0; group < groups; ++group) {
            const auto factor = [&](double value_part, double slope_part) {
                return gather<Lanes>([&](std::size_t lane) {
                    return group * width + lane < slot::coplanar_count ? value_part : slope_part;
                });
            };
            Lanes moment;
            std::memcpy(&moment, moments + group * width, sizeof moment);
            real[group] += factor(coefficient.re, of_slope.re) * moment;
            imaginary[group] += factor(coefficient.im, of_slope.im) * moment;
        }
        coefficient = coefficient.times_j(-k / (power + 1.0));
    }
    PairIntegrals<double> integrals;
    for (std::size_t index = 0; index < slot::count; ++index)
        integrals[index] = index < SlotCount ? Complex<double>{real[index / width][index % width],
                                                               imaginary[index / width][index % width]}
                                             : Complex<double>{0.0, 0.0};
    return integrals;
}

} // namespace

PairIntegrals<double> TouchingSeries::values_at(std::size_t pair, double k) const {
    const std::size_t slot_count = (offsets_[pair + 1] - offsets_[pair]) / terms_;
    const double* const moments = &moments_[offsets_[pair]];
    PairIntegrals<double> integrals;
    with_widest_lanes([&]<class Lanes>() {
        integrals = slot_count == slot::count ? sum_series<Lanes, slot::count>(moments, terms_, k)
                                              : sum_series<Lanes, slot::coplanar_count>(moments, terms_, k);
    });
    return integrals;
}

} // namespace korvel::bem
