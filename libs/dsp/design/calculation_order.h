#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvel::dsp {

/// A stage of a correction chain; each is designed on the response that the stages before it leave.
enum class Stage : std::uint8_t { Iir, Magnitude, Phase };

/// The three stages, the first designed first.
using CalculationOrder = std::array<Stage, 3>;

/// The order of a new chain.
inline constexpr CalculationOrder standard_calculation_order{Stage::Iir, Stage::Magnitude, Stage::Phase};

/// The pairwise settings by which older projects describe an order.
struct OrderRules {
    bool mag_after_iir = true;
    bool phase_after_iir = true;
    bool phase_first = false;
    bool mag_enabled = true;
    bool phase_enabled = false;
};

/// The order closest to a set of rules.
struct DerivedOrder {
    CalculationOrder order = standard_calculation_order;
    bool exact = true; ///< False when the rules of the enabled stages contradict each other.

    bool operator==(const DerivedOrder&) const = default;
};

/// The order that best satisfies the rules: in a conflict, the magnitude's place wins, then `phase_first`.
DerivedOrder default_calculation_order(const OrderRules& rules);

/// The order itself when it holds each stage once, else the standard order.
CalculationOrder normalize_calculation_order(CalculationOrder order);

/// The order with the stage at `from` moved to `to`; unchanged when either position does not exist.
CalculationOrder move_stage(CalculationOrder order, std::size_t from, std::size_t to);

/// True when `a` stands before `b`.
bool stage_runs_before(CalculationOrder order, Stage a, Stage b);

} // namespace korvel::dsp
