#include "bem/cpu/test_row.h"

#include "bem/cpu/regular_pairs.h"

namespace korvel::bem {
namespace {

/// Calls `visit(count, item_in)` for each vector's worth of items; lanes past `count` hold the last item again.
template <class Lanes, class Item>
void for_each_batch(const std::vector<Item>& items, auto visit) {
    for (std::size_t first = 0; first < items.size(); first += lane_count<Lanes>) {
        const std::size_t count = std::min(lane_count<Lanes>, items.size() - first);
        visit(count, [&](std::size_t lane) -> const Item& { return items[first + std::min(lane, count - 1)]; });
    }
}

/// Sorts the trial triangles by the rule that they need, so that each rule can take a vector of them at a time.
/// The order of the sums is fixed by the mesh alone: touching pairs, then rule by rule, in the order of the triangles.
class RowIntegrator {
public:
    RowIntegrator(const SystemPlan& plan, double k, const Matrix<c64>& sources, std::size_t x, TestRow& row)
        : plan_(plan), triangles_(plan.tables.triangles), test_(triangles_[x]), x_(x),
          test_count_(plan.fold.part_triangle_count()), k_(k), alpha_(coupling_at(plan.coupling, k)), sources_(sources),
          row_(row) {}

    void run() {
        add_touching_pairs();
        sort_other_pairs();
        for (std::size_t level = 0; level < regular_rule_count; ++level) {
            with_widest_lanes([&]<class Lanes>() { add_whole_pairs<Lanes>(level); });
            with_widest_lanes([&]<class Lanes>() { add_split_pairs<Lanes>(level); });
        }
    }

private:
    struct SplitPair {
        std::size_t y;
        RegularLeaf leaf;
    };

    /// The pairs of a row by rule, kept by each thread from row to row so that they need not grow again.
    struct Scratch {
        std::array<std::vector<std::size_t>, regular_rule_count> whole_pairs;
        std::array<std::vector<SplitPair>, regular_rule_count> split_pairs;
        std::vector<RegularLeaf> leaves;
        std::vector<std::uint8_t> rules;

        Scratch& cleared() {
            for (auto& list : whole_pairs)
                list.clear();
            for (auto& list : split_pairs)
                list.clear();
            return *this;
        }
    };

    static Scratch& thread_scratch() {
        thread_local Scratch scratch;
        return scratch.cleared();
    }

    void add_touching_pairs() {
        const bool has_series = plan_.series && k_ <= plan_.series->k_max();
        for (std::size_t pair = plan_.touching.offsets[x_]; const std::size_t y : plan_.touching[x_]) {
            const TouchingLeaf leaf = plan_.tables.touching_leaf(x_, y).value();
            add_leaf(y, leaf.test, leaf.trial,
                     has_series ? plan_.series->values_at(pair++, k_) : integrate_touching(plan_.tables, x_, y, k_));
        }
    }

    /// The pairs with earlier test triangles that are integrated whole are in those triangles' rows: both ways round, a
    /// pair has the same spacing, and so the same rule.
    void sort_other_pairs() {
        const auto after_test = [&](std::span<const std::size_t> list) {
            return list.subspan(static_cast<std::size_t>(std::ranges::upper_bound(list, x_) - list.begin()));
        };
        std::span<const std::size_t> touching = after_test(plan_.touching[x_]), split = after_test(plan_.split[x_]);
        const auto takes = [](std::span<const std::size_t>& list, std::size_t y) {
            const bool is_next = !list.empty() && list.front() == y;
            if (is_next)
                list = list.subspan(1);
            return is_next;
        };
        std::vector<std::uint8_t>& rules = scratch_.rules;
        rules.resize(triangles_.size() - x_ - 1);
        plan_.tables.find_later_rules(x_, k_, rules);
        for (std::size_t y = x_ + 1; y < triangles_.size(); ++y)
            if (!takes(touching, y) && !takes(split, y))
                whole_pairs_[rules[y - x_ - 1]].push_back(y);

        std::vector<RegularLeaf>& leaves = scratch_.leaves;
        for (const std::size_t y : plan_.split[x_]) {
            leaves.clear();
            plan_.tables.subdivide_pair(x_, y, k_, leaves);
            for (const RegularLeaf& leaf : leaves)
                split_pairs_[leaf.level].push_back({y, leaf});
        }
    }

    template <class Lanes>
    void add_whole_pairs(std::size_t level) {
        const auto test_corners = gather_triples<Lanes>([&](std::size_t) { return test_.corners; });
        const Frame<Lanes> test{gather_points<Lanes>([&](std::size_t) { return test_.normal; }),
                                gather_triples<Lanes>([&](std::size_t) { return test_.curls; })};
        const RegularRule& rule = regular_rules()[level];
        for_each_batch<Lanes>(whole_pairs_[level], [&](std::size_t count, auto y_in) {
            std::array<const TriangleRecord*, lane_count<Lanes>> in;
            for (std::size_t lane = 0; lane < in.size(); ++lane)
                in[lane] = &triangles_[y_in(lane)];
            const auto corners = gather_triples<Lanes>([&](std::size_t lane) -> auto& { return in[lane]->corners; });
            const Frame<Lanes> trial{gather_points<Lanes>([&](std::size_t lane) { return in[lane]->normal; }),
                                     gather_triples<Lanes>([&](std::size_t lane) -> auto& { return in[lane]->curls; })};
            const Lanes scale = gather<Lanes>([&](std::size_t lane) { return in[lane]->jacobian; }) * test_.jacobian;

            const PairLanes<Lanes> pairs{test_corners, corners, test.normal, trial.normal};
            const MutualTerms<Lanes> terms =
                rule.size() == 3 ? three_point_terms(pairs, test, trial, scale, k_, alpha_)
                                 : mutual_terms(integrate_regular(rule, pairs, k_), test, trial, scale, k_, alpha_);
            add_batch_sources<Lanes>(count, y_in, terms.forward.right_side);
            for (std::size_t lane = 0; lane < count; ++lane) {
                const auto in_lane = [&](const Complex<Lanes>& term) { return term[lane]; };
                const std::size_t y = y_in(lane);
                add_matrix_terms(y, terms.forward.matrix, in_lane);
                if (y < test_count_)
                    add_reverse_terms(y, terms.reverse, in_lane);
            }
        });
    }

    template <class Lanes>
    void add_split_pairs(std::size_t level) {
        for_each_batch<Lanes>(split_pairs_[level], [&](std::size_t count, auto in) {
            const PairLanes<Lanes> pairs{
                gather_triples<Lanes>([&](std::size_t lane) -> auto& { return in(lane).leaf.test.corners; }),
                gather_triples<Lanes>([&](std::size_t lane) -> auto& { return in(lane).leaf.trial.corners; }),
                gather_points<Lanes>([&](std::size_t) { return test_.normal; }),
                gather_points<Lanes>([&](std::size_t lane) { return triangles_[in(lane).y].normal; })};
            const MutualIntegrals<Lanes> all = integrate_regular(regular_rules()[level], pairs, k_);
            for (std::size_t lane = 0; lane < count; ++lane)
                add_leaf(in(lane).y, in(lane).leaf.test, in(lane).leaf.trial, all.one_way(lane));
        });
    }

    void add_leaf(std::size_t y, const Patch& test, const Patch& trial, const PairIntegrals<double>& integrals) {
        const PairTerms<double> terms =
            pair_terms(in_triangle_hats(integrals, test, trial), {test_.normal, test_.curls},
                       {triangles_[y].normal, triangles_[y].curls}, test.jacobian * trial.jacobian, k_, alpha_);
        add_terms(y, terms, std::identity());
    }

    static void add_to(TestRow::Entry& entry, const auto& by_corner, auto value_of) {
        entry = {entry[0] + value_of(by_corner[0]), entry[1] + value_of(by_corner[1]),
                 entry[2] + value_of(by_corner[2])};
    }

    void add_terms(std::size_t y, const PairTerms<double>& terms, auto value_of) {
        const std::size_t column = plan_.column_of[y];
        for (std::size_t source = 0; source < sources_.columns(); ++source) {
            const c64 value = sources_(column, source);
            if (value != 0.0)
                add_to(row_.right_sides[source], terms.right_side,
                       [&](const auto& term) { return times(value_of(term), value); });
        }
        add_matrix_terms(y, terms.matrix, value_of);
    }

    /// What the sources of a vector of trial triangles drive through `right_side`, multiplied a vector at a time and
    /// added lane after lane.
    template <class Lanes>
    void add_batch_sources(std::size_t count, auto y_in, const std::array<Complex<Lanes>, 3>& right_side) {
        for (std::size_t source = 0; source < sources_.columns(); ++source) {
            const auto value_in = [&](std::size_t lane) { return sources_(plan_.column_of[y_in(lane)], source); };
            const Complex<Lanes> value{gather<Lanes>([&](std::size_t lane) { return value_in(lane).real(); }),
                                       gather<Lanes>([&](std::size_t lane) { return value_in(lane).imag(); })};
            const std::array<Complex<Lanes>, 3> driven = {right_side[0].times(value), right_side[1].times(value),
                                                          right_side[2].times(value)};
            for (std::size_t lane = 0; lane < count; ++lane)
                if (value_in(lane) != 0.0)
                    add_to(row_.right_sides[source], driven, [&](const Complex<Lanes>& term) { return term[lane]; });
        }
    }

    void add_matrix_terms(std::size_t y, const auto& matrix, auto value_of) {
#pragma GCC unroll 3
        for (std::size_t b = 0; b < 3; ++b)
            add_to(row_.by_vertex[triangles_[y].vertices[b]], matrix[b], value_of);
    }

    void add_reverse_terms(std::size_t y, const auto& terms, auto value_of) {
#pragma GCC unroll 3
        for (std::size_t b = 0; b < 3; ++b) {
            const std::size_t vertex = triangles_[y].vertices[b];
#pragma GCC unroll 3
            for (std::size_t a = 0; a < 3; ++a)
                row_.by_row[a][vertex] += value_of(terms.matrix[b][a]);
            row_.sources_by_row[vertex] += value_of(terms.right_side[b]);
        }
    }

    const SystemPlan& plan_;
    std::span<const TriangleRecord> triangles_;
    const TriangleRecord& test_;
    std::size_t x_;
    std::size_t test_count_;
    double k_;
    double alpha_;
    const Matrix<c64>& sources_;
    TestRow& row_;
    Scratch& scratch_ = thread_scratch();
    std::array<std::vector<std::size_t>, regular_rule_count>& whole_pairs_ = scratch_.whole_pairs;
    std::array<std::vector<SplitPair>, regular_rule_count>& split_pairs_ = scratch_.split_pairs;
};

} // namespace

void integrate_test_row(const SystemPlan& plan, double k, const Matrix<c64>& sources, std::size_t x, TestRow& row) {
    require(row.by_vertex.size() == plan.mesh.vertices.size() && row.right_sides.size() == sources.columns() &&
                std::ranges::all_of(row.by_row,
                                    [&](const auto& list) { return list.size() == plan.fold.part_vertex_count(); }) &&
                row.sources_by_row.size() == plan.fold.part_vertex_count(),
            "a test row has an entry for each vertex, source and row");
    RowIntegrator(plan, k, sources, x, row).run();
}

} // namespace korvel::bem
