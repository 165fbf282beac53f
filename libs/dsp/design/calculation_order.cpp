#include "dsp/design/calculation_order.h"

#include <algorithm>
#include <tuple>

namespace korvel::dsp {

namespace {

/// How well an order follows the rules; a larger score is better, its members compared in turn.
auto score(CalculationOrder order, const OrderRules& rules) {
    const bool magnitude = stage_runs_before(order, Stage::Iir, Stage::Magnitude) == rules.mag_after_iir;
    const bool phase_first = stage_runs_before(order, Stage::Phase, Stage::Magnitude) == rules.phase_first;
    const bool phase = stage_runs_before(order, Stage::Iir, Stage::Phase) == rules.phase_after_iir;

    const bool magnitude_ok = magnitude || !rules.mag_enabled;
    const bool phase_first_ok = phase_first || !rules.mag_enabled || !rules.phase_enabled;
    const bool phase_ok = phase || !rules.phase_enabled;
    const bool exact = magnitude_ok && phase_first_ok && phase_ok;
    return std::tuple{exact, magnitude_ok, phase_first_ok, phase_ok, magnitude + phase_first + phase};
}

} // namespace

DerivedOrder default_calculation_order(const OrderRules& rules) {
    CalculationOrder best = standard_calculation_order;
    for (CalculationOrder order = best; std::ranges::next_permutation(order).found;) {
        if (score(order, rules) > score(best, rules)) {
            best = order;
        }
    }
    return {.order = best, .exact = std::get<0>(score(best, rules))};
}

CalculationOrder normalize_calculation_order(CalculationOrder order) {
    return std::ranges::is_permutation(order, standard_calculation_order) ? order : standard_calculation_order;
}

CalculationOrder move_stage(CalculationOrder order, std::size_t from, std::size_t to) {
    if (from >= order.size() || to >= order.size()) {
        return order;
    }
    for (; from < to; ++from) {
        std::swap(order[from], order[from + 1]);
    }
    for (; from > to; --from) {
        std::swap(order[from], order[from - 1]);
    }
    return order;
}

bool stage_runs_before(CalculationOrder order, Stage a, Stage b) {
    const auto position = [&](Stage stage) {
        const auto found = std::ranges::find(order, stage);
        return found == order.end() ? 0 : found - order.begin();
    };
    return position(a) < position(b);
}

} // namespace korvel::dsp
