#include "bem/cpu/touching_moments.h"

#include "base/contract.h"

namespace korvel::bem {
namespace {

// The sums keep eight partial sums and add them in order, however many of them one vector holds.

/// Where the parts of a moment start, each of G, of its slope against the trial normal and of its slope against the
/// test normal: `products` sums of the first two, and of the last the weight alone and times the three test hat
/// functions. A flat pair has only the first.
template <std::size_t products>
struct Layers {
    static constexpr std::size_t single_layer = 0;
    static constexpr std::size_t double_layer = products;
    static constexpr std::size_t adjoint = 2 * products;
    static constexpr std::size_t coplanar_count = products;
    static constexpr std::size_t count = 2 * products + 4;
};

/// The moments are summed along the rays of the rule and then over its radius. On a ray the hat functions are
/// (1 - xi) e + xi h, e being that of the shared corner and h their values at the ray's end, so that a product of two
/// is a combination of (1 - xi)^2, (1 - xi) xi and xi^2 with coefficients that are not negative; and the distance is xi
/// times that at the ray's end. Each moment is thus three sums along the rays, each weighted by a sum over the radius.
namespace part {
/// The products of a test and a trial hat function, as sums along the rays: the one of (1 - xi)^2, then those of
/// (1 - xi) xi, in the slots of the shared corner's row and column, then those of xi^2, slot by slot.
constexpr std::size_t ends = 0;
constexpr std::size_t sides = 1;
constexpr std::size_t middles = 6;
constexpr std::size_t products = 15;
/// The test hat functions alone: that of (1 - xi), then those of xi.
constexpr std::size_t hats = 2;
using layers = Layers<products>;
/// For a pair and its reverse at once: the slope against the test normal with both hat functions, in place of the
/// test hat functions alone.
constexpr std::size_t reverse_layer = 2 * products;
constexpr std::size_t both_ways_count = 3 * products;

/// The part of (1 - xi) xi in each slot of a product, or none.
constexpr std::array<std::size_t, 9> side_of = {sides,    sides + 1, sides + 2, sides + 3, products,
                                                products, sides + 4, products,  products};

/// The coefficients of the products, given the hat functions at a ray's end.
template <class Lanes>
std::array<Lanes, products> product_parts(const std::array<Lanes, 3>& test, const std::array<Lanes, 3>& trial) {
    std::array<Lanes, products> parts;
    parts[ends] = Lanes{} + 1.0;
    parts[sides] = test[0] + trial[0];
    parts[sides + 1] = trial[1];
    parts[sides + 2] = trial[2];
    parts[sides + 3] = test[1];
    parts[sides + 4] = test[2];
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = 0; b < 3; ++b)
            parts[middles + 3 * a + b] = test[a] * trial[b];
    return parts;
}
} // namespace part

/// The sums over the radius that weight the sums along the rays, term by term.
struct RadialSums {
    /// Of the nodes' weights times xi^(i + 2): what the cube of the node and r^(i - 1) leave of xi; then times
    /// (1 - xi)^2, (1 - xi) xi and xi^2.
    std::vector<std::array<double, 3>> single_layer;
    /// With xi^(i + 1), the slope being r^(i - 3) times the distance across a normal.
    std::vector<std::array<double, 3>> double_layer;
    /// With xi^(i + 1), and times (1 - xi) and xi.
    std::vector<std::array<double, part::hats>> adjoint;

    RadialSums(const std::vector<LinePoint>& radii, std::size_t terms)
        : single_layer(terms), double_layer(terms), adjoint(terms) {
        for (const auto [xi, weight] : radii) {
            const double inner = 1.0 - xi;
            const std::array<double, 3> products = {inner * inner, inner * xi, xi * xi};
            double power = weight * xi;
            for (std::size_t term = 0; term < terms; ++term, power *= xi) {
                for (std::size_t product = 0; product < 3; ++product) {
                    single_layer[term][product] += power * xi * products[product];
                    double_layer[term][product] += power * products[product];
                }
                adjoint[term][0] += power * inner;
                adjoint[term][1] += power * xi;
            }
        }
    }
};

/// Across a common edge, and for a triangle with itself, the moments are summed over sheets instead, on which the hat
/// functions are combinations of b0 = 1 - xi, b1 = xi (1 - eta) and b2 = xi eta: those of corner 0 and of the corner
/// where the sheet starts, and h b2 with h their values at the sheet's far corner. The distance is xi eta times that at
/// the far corner.
namespace sheet_part {
/// The sums of the weight alone, times the test hat functions, times the trial ones, and times both.
constexpr std::size_t constant = 0;
constexpr std::size_t test_hats = 1;
constexpr std::size_t trial_hats = 4;
constexpr std::size_t both_hats = 7;
constexpr std::size_t products = 16;
using layers = Layers<products>;
} // namespace sheet_part

/// The sums over xi and eta that weight the sums over the sheets, term by term.
struct SheetSums {
    /// Of the weights times xi^(i + 2) eta^(i + 1), what xi^3 eta^2 and r^(i - 1) leave of them; then times b0 b0,
    /// b0 b1, b1 b1, b0 b2, b1 b2 and b2 b2.
    std::vector<std::array<double, 6>> single_layer;
    /// With xi^(i + 1) eta^i, the slope being r^(i - 3) times the distance across a normal.
    std::vector<std::array<double, 6>> double_layer;
    /// With xi^(i + 1) eta^i, and times b0, b1 and b2.
    std::vector<std::array<double, 3>> adjoint;

    SheetSums(const std::vector<LinePoint>& radii, std::size_t terms)
        : single_layer(terms), double_layer(terms), adjoint(terms) {
        for (const auto [xi, xi_weight] : radii) {
            for (const auto [eta, eta_weight] : radii) {
                const std::array<double, 3> b = {1.0 - xi, xi * (1.0 - eta), xi * eta};
                const std::array<double, 6> products = {b[0] * b[0], b[0] * b[1], b[1] * b[1],
                                                        b[0] * b[2], b[1] * b[2], b[2] * b[2]};
                double power = xi_weight * eta_weight * xi;
                for (std::size_t term = 0; term < terms; ++term, power *= xi * eta) {
                    for (std::size_t product = 0; product < products.size(); ++product) {
                        single_layer[term][product] += power * (xi * eta) * products[product];
                        double_layer[term][product] += power * products[product];
                    }
                    for (std::size_t corner = 0; corner < 3; ++corner)
                        adjoint[term][corner] += power * b[corner];
                }
            }
        }
    }
};

/// Rays are taken this many vectors at a time, so that the sums of each term are read and written once for all of them.
constexpr std::size_t ray_block = 8;
/// And the sums of a term this many vectors at a time, which stay in registers while the block's rays are added.
constexpr std::size_t sum_chunk = 8;

/// Calls `add.template operator()<first, count>()` for consecutive chunks of at most `sum_chunk` of `Count` sums.
template <std::size_t Count, std::size_t First = 0>
void for_each_chunk(auto& add) {
    if constexpr (First < Count) {
        add.template operator()<First, std::min(sum_chunk, Count - First)>();
        for_each_chunk<Count, First + sum_chunk>(add);
    }
}

/// The sums along the rays (or sheets) of one pair, term after term: `fill(parts, d, x, y, weight)` sets the parts
/// of some rays, each a power of the distance times a factor, the first `ValueCount` of them those of G.
template <class Lanes, std::size_t PartCount, std::size_t ValueCount>
void add_sums(const TouchingPair& pair, const PointPairs& rays, std::size_t terms, std::span<double> ray_sums,
              auto fill) {
    std::array<Lanes, most_series_terms * PartCount> sums;
    std::array<std::array<Lanes, PartCount>, ray_block> parts;
    std::array<Lanes, ray_block> distances, values, slopes;
    std::size_t held = 0;

    // Each lane adds its rays in order, so that the sums are the same whatever the width of the lanes.
    const auto add_held = [&] {
        for (std::size_t ray = 0; ray < held; ++ray) {
            values[ray] = 1.0 / distances[ray];
            slopes[ray] = values[ray] * values[ray] * values[ray];
        }
        for (std::size_t term = 0; term < terms; ++term) {
            Lanes* const out = &sums[term * PartCount];
            auto add_chunk = [&]<std::size_t First, std::size_t Count>() {
                std::array<Lanes, Count> chunk;
                std::memcpy(&chunk, out + First, sizeof chunk);
                for (std::size_t ray = 0; ray < held; ++ray) {
                    const Lanes value = values[ray], slope = slopes[ray];
#pragma GCC unroll 8
                    for (std::size_t index = 0; index < Count; ++index)
                        chunk[index] += parts[ray][First + index] * (First + index < ValueCount ? value : slope);
                }
                std::memcpy(out + First, &chunk, sizeof chunk);
            };
            for_each_chunk<PartCount>(add_chunk);
            for (std::size_t ray = 0; ray < held; ++ray) {
                values[ray] *= distances[ray];
                slopes[ray] *= distances[ray];
            }
        }
        held = 0;
    };

    for (std::size_t first = 0; first < most_lanes; first += lane_count<Lanes>) {
        std::fill_n(sums.begin(), terms * PartCount, Lanes{});
        pair.for_each_ray<Lanes>(
            rays, first, [&](const Vector3<Lanes>& difference, const auto& x, const auto& y, const Lanes& weight) {
                distances[held] = sqrt_lanes(dot(difference, difference));
                fill(parts[held], difference, x, y, weight);
                if (++held == ray_block)
                    add_held();
            });
        add_held();
        for (std::size_t index = 0; index < terms * PartCount; ++index)
            for (std::size_t lane = 0; lane < lane_count<Lanes>; ++lane)
                ray_sums[index] += sums[index][lane];
    }
}

/// The sums along the rays of one pair.
template <class Lanes, std::size_t PartCount>
void add_ray_sums(const TouchingPair& pair, std::size_t terms, std::span<double> ray_sums) {
    const auto spread = [](const Vec3& point) { return gather_points<Lanes>([&](std::size_t) { return point; }); };
    const Vector3<Lanes> test_normal = spread(pair.test_normal()), trial_normal = spread(pair.trial_normal());
    const auto fill = [&](std::array<Lanes, PartCount>& ray, const Vector3<Lanes>& difference,
                          const std::array<Lanes, 2>& x, const std::array<Lanes, 2>& y, const Lanes& weight) {
        const auto test_hats = hats_at(x[0], x[1]);
        const auto products = part::product_parts(test_hats, hats_at(y[0], y[1]));
        for (std::size_t index = 0; index < part::products; ++index)
            ray[part::layers::single_layer + index] = weight * products[index];
        if constexpr (PartCount != part::layers::coplanar_count) {
            const Lanes along_trial = weight * dot(difference, trial_normal);
            const Lanes along_test = weight * -dot(difference, test_normal);
            for (std::size_t index = 0; index < part::products; ++index)
                ray[part::layers::double_layer + index] = along_trial * products[index];
            if constexpr (PartCount == part::both_ways_count) {
                for (std::size_t index = 0; index < part::products; ++index)
                    ray[part::reverse_layer + index] = along_test * products[index];
            } else {
                ray[part::layers::adjoint] = along_test;
                for (std::size_t a = 0; a < 3; ++a)
                    ray[part::layers::adjoint + 1 + a] = along_test * test_hats[a];
            }
        }
    };
    add_sums<Lanes, PartCount, part::layers::coplanar_count>(pair, pair.rule().rays, terms, ray_sums, fill);
}

/// The sums over the sheets of a pair that start from corner `start`, 1 or 2.
template <class Lanes, std::size_t PartCount>
void add_sheet_sums(const TouchingPair& pair, std::size_t start, std::size_t terms, std::span<double> sheet_sums) {
    const double start_t = start == 1 ? 0.0 : 1.0;
    const auto spread = [](const Vec3& point) { return gather_points<Lanes>([&](std::size_t) { return point; }); };
    const Vector3<Lanes> test_normal = spread(pair.test_normal()), trial_normal = spread(pair.trial_normal());
    const auto fill = [&](std::array<Lanes, PartCount>& sheet, const Vector3<Lanes>& difference,
                          const std::array<Lanes, 2>& x, const std::array<Lanes, 2>& y, const Lanes& weight) {
        // The hat functions at the sheet's far corner.
        const auto test_hats = hats_at(x[0] + 1.0, x[1] + start_t), trial_hats = hats_at(y[0] + 1.0, y[1] + start_t);
        const auto add_products = [&](std::size_t first, const Lanes& factor) {
            sheet[first + sheet_part::constant] = factor;
            for (std::size_t a = 0; a < 3; ++a) {
                sheet[first + sheet_part::test_hats + a] = factor * test_hats[a];
                sheet[first + sheet_part::trial_hats + a] = factor * trial_hats[a];
                for (std::size_t b = 0; b < 3; ++b)
                    sheet[first + sheet_part::both_hats + 3 * a + b] = factor * test_hats[a] * trial_hats[b];
            }
        };
        add_products(sheet_part::layers::single_layer, weight);
        if constexpr (PartCount == sheet_part::layers::count) {
            add_products(sheet_part::layers::double_layer, weight * dot(difference, trial_normal));
            const Lanes along_test = weight * -dot(difference, test_normal);
            sheet[sheet_part::layers::adjoint] = along_test;
            for (std::size_t a = 0; a < 3; ++a)
                sheet[sheet_part::layers::adjoint + 1 + a] = along_test * test_hats[a];
        }
    };
    add_sums<Lanes, PartCount, sheet_part::layers::coplanar_count>(pair, pair.rule().sheets[start - 1], terms,
                                                                   sheet_sums, fill);
}

/// The nine moments of a term against both hat functions, from the sums along the rays of their products that start at
/// `sums` and the sums over the radius of that term.
std::array<double, 9> product_moments(const double* sums, const std::array<double, 3>& radius) {
    std::array<double, 9> moments;
    for (std::size_t slot = 0; slot < moments.size(); ++slot) {
        double moment = 0.0;
        if (slot == 0)
            moment += radius[0] * sums[part::ends];
        if (part::side_of[slot] != part::products)
            moment += radius[1] * sums[part::side_of[slot]];
        moments[slot] = moment + radius[2] * sums[part::middles + slot];
    }
    return moments;
}

/// The moments of a pair, term after term, from its sums along the rays.
void write_moments(const RadialSums& radial, std::span<const double> ray_sums, std::size_t part_count,
                   std::span<double> moments) {
    const std::size_t slot_count = part_count == part::layers::count ? slot::count : slot::coplanar_count;
    for (std::size_t term = 0; term < radial.single_layer.size(); ++term) {
        const double* const sums = &ray_sums[term * part_count];
        double* const out = &moments[term * slot_count];
        std::ranges::copy(product_moments(sums + part::layers::single_layer, radial.single_layer[term]), out);
        if (part_count != part::layers::count)
            continue;
        std::ranges::copy(product_moments(sums + part::layers::double_layer, radial.double_layer[term]),
                          out + slot::double_layer(0, 0));
        for (std::size_t a = 0; a < 3; ++a) {
            const auto& radius = radial.adjoint[term];
            out[slot::adjoint(a)] = (a == 0 ? radius[0] * sums[part::layers::adjoint] : 0.0) +
                                    radius[1] * sums[part::layers::adjoint + 1 + a];
        }
    }
}

/// The moments of a pair and of its reverse, the trial triangle tested against the test triangle, from the sums along
/// the rays of the pair: the rule has the same points both ways round. Both are full unless `part_count` is that of
/// a coplanar pair.
void write_moments_both_ways(const RadialSums& radial, std::span<const double> ray_sums, std::size_t part_count,
                             std::span<double> moments, std::span<double> reverse_moments) {
    const std::size_t slot_count = part_count == part::both_ways_count ? slot::count : slot::coplanar_count;
    for (std::size_t term = 0; term < radial.single_layer.size(); ++term) {
        const double* const sums = &ray_sums[term * part_count];
        double* const out = &moments[term * slot_count];
        double* const reverse = &reverse_moments[term * slot_count];
        const auto single = product_moments(sums + part::layers::single_layer, radial.single_layer[term]);
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = 0; b < 3; ++b)
                reverse[slot::single_layer(b, a)] = out[slot::single_layer(a, b)] = single[3 * a + b];
        if (part_count != part::both_ways_count)
            continue;
        // Across the trial normal one way round is across the test normal the other way, and the hat functions of
        // the far triangle sum to 1.
        const auto along_trial = product_moments(sums + part::layers::double_layer, radial.double_layer[term]);
        const auto along_test = product_moments(sums + part::reverse_layer, radial.double_layer[term]);
        for (std::size_t a = 0; a < 3; ++a) {
            for (std::size_t b = 0; b < 3; ++b) {
                out[slot::double_layer(a, b)] = along_trial[3 * a + b];
                reverse[slot::double_layer(b, a)] = along_test[3 * a + b];
            }
            out[slot::adjoint(a)] = along_test[3 * a] + along_test[3 * a + 1] + along_test[3 * a + 2];
            reverse[slot::adjoint(a)] = along_trial[a] + along_trial[3 + a] + along_trial[6 + a];
        }
    }
}

/// The nine moments of a term against both hat functions, from the sums over the sheets that start at `sums` and the
/// sums over xi and eta of that term, for sheets that start from corner `start`.
std::array<double, 9> sheet_product_moments(const double* sums, const std::array<double, 6>& radius,
                                            std::size_t start) {
    enum { b0b0, b0b1, b1b1, b0b2, b1b2, b2b2 };
    std::array<double, 9> moments;
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = 0; b < 3; ++b) {
            double moment = 0.0;
            if (a == 0 && b == 0)
                moment += radius[b0b0] * sums[sheet_part::constant];
            if ((a == 0 && b == start) || (a == start && b == 0))
                moment += radius[b0b1] * sums[sheet_part::constant];
            if (a == start && b == start)
                moment += radius[b1b1] * sums[sheet_part::constant];
            if (a == 0)
                moment += radius[b0b2] * sums[sheet_part::trial_hats + b];
            if (b == 0)
                moment += radius[b0b2] * sums[sheet_part::test_hats + a];
            if (a == start)
                moment += radius[b1b2] * sums[sheet_part::trial_hats + b];
            if (b == start)
                moment += radius[b1b2] * sums[sheet_part::test_hats + a];
            moments[3 * a + b] = moment + radius[b2b2] * sums[sheet_part::both_hats + 3 * a + b];
        }
    }
    return moments;
}

/// Adds to the moments of a pair, term after term, those from its sums over the sheets that start from corner `start`.
void add_sheet_moments(const SheetSums& radial, std::span<const double> sheet_sums, std::size_t part_count,
                       std::size_t start, std::span<double> moments) {
    const std::size_t slot_count = part_count == sheet_part::layers::count ? slot::count : slot::coplanar_count;
    for (std::size_t term = 0; term < radial.single_layer.size(); ++term) {
        const double* const sums = &sheet_sums[term * part_count];
        double* const out = &moments[term * slot_count];
        const auto add = [&](double* to, const std::array<double, 9>& values) {
            for (std::size_t slot = 0; slot < values.size(); ++slot)
                to[slot] += values[slot];
        };
        add(out, sheet_product_moments(sums + sheet_part::layers::single_layer, radial.single_layer[term], start));
        if (part_count != sheet_part::layers::count)
            continue;
        add(out + slot::double_layer(0, 0),
            sheet_product_moments(sums + sheet_part::layers::double_layer, radial.double_layer[term], start));
        const auto& radius = radial.adjoint[term];
        const double* const adjoint = sums + sheet_part::layers::adjoint;
        for (std::size_t a = 0; a < 3; ++a)
            out[slot::adjoint(a)] += (a == 0       ? radius[0] * adjoint[0]
                                      : a == start ? radius[1] * adjoint[0]
                                                   : 0.0) +
                                     radius[2] * adjoint[1 + a];
    }
}

} // namespace

/// Of each rule of the tables, in their order.
struct TouchingMoments::Radii {
    std::vector<RadialSums> rays;
    std::vector<SheetSums> sheets;
};

TouchingMoments::TouchingMoments(const QuadratureTables& tables, std::size_t terms)
    : terms_(std::min(terms, most_series_terms)), radii_([&] {
          auto radii = std::make_unique<Radii>();
          for (const PairedRule& rule : tables.paired_rules) {
              radii->rays.emplace_back(rule.radii, terms_);
              const bool has_sheets = rule.sheets[0].size() + rule.sheets[1].size() != 0;
              radii->sheets.emplace_back(has_sheets ? rule.radii : std::vector<LinePoint>(), terms_);
          }
          return radii;
      }()) {}

TouchingMoments::~TouchingMoments() = default;

namespace {

/// The sums of a pair by `add<Lanes, PartCount>`, in the first part of `buffer`.
template <std::size_t PartCount>
std::span<double> summed(std::span<double> buffer, std::size_t terms, auto add) {
    const auto sums = buffer.first(PartCount * terms);
    std::ranges::fill(sums, 0.0);
    with_widest_lanes([&]<class Lanes>() { add.template operator()<Lanes, PartCount>(sums); });
    return sums;
}

} // namespace

void TouchingMoments::write(const TouchingPair& pair, std::span<double> moments) const {
    require(moments.size() == pair.slot_count() * terms_, "the moments of every term");
    std::array<double, most_series_terms * part::both_ways_count> buffer;
    const auto kind = static_cast<std::size_t>(pair.kind());
    const bool is_full = pair.slot_count() == slot::count;
    if (const auto& sheets = pair.rule().sheets; sheets[0].size() + sheets[1].size() != 0) {
        std::ranges::fill(moments, 0.0);
        for (std::size_t start = 1; start <= sheets.size(); ++start) {
            if (sheets[start - 1].size() == 0)
                continue;
            const auto add = [&]<class Lanes, std::size_t PartCount>(std::span<double> sums) {
                add_sheet_sums<Lanes, PartCount>(pair, start, terms_, sums);
            };
            const auto sums = is_full ? summed<sheet_part::layers::count>(buffer, terms_, add)
                                      : summed<sheet_part::layers::coplanar_count>(buffer, terms_, add);
            add_sheet_moments(radii_->sheets[kind], sums, sums.size() / terms_, start, moments);
        }
    } else {
        const auto add = [&]<class Lanes, std::size_t PartCount>(std::span<double> sums) {
            add_ray_sums<Lanes, PartCount>(pair, terms_, sums);
        };
        const auto sums = is_full ? summed<part::layers::count>(buffer, terms_, add)
                                  : summed<part::layers::coplanar_count>(buffer, terms_, add);
        write_moments(radii_->rays[kind], sums, sums.size() / terms_, moments);
    }
}

bool TouchingMoments::has_same_points_both_ways(const TouchingPair& pair) {
    return pair.kind() == PairedKind::CommonVertex || pair.kind() == PairedKind::HighCommonVertex;
}

void TouchingMoments::write_both_ways(const TouchingPair& pair, std::span<double> moments,
                                      std::span<double> reverse) const {
    require(has_same_points_both_ways(pair), "a rule with the same points both ways round");
    require(moments.size() == pair.slot_count() * terms_ && reverse.size() == moments.size(),
            "the moments of every term");
    std::array<double, most_series_terms * part::both_ways_count> buffer;
    const auto add = [&]<class Lanes, std::size_t PartCount>(std::span<double> sums) {
        add_ray_sums<Lanes, PartCount>(pair, terms_, sums);
    };
    const auto sums = pair.slot_count() == slot::count ? summed<part::both_ways_count>(buffer, terms_, add)
                                                       : summed<part::layers::coplanar_count>(buffer, terms_, add);
    write_moments_both_ways(radii_->rays[static_cast<std::size_t>(pair.kind())], sums, sums.size() / terms_, moments,
                            reverse);
}

} // namespace korvel::bem
