#pragma once

#include "app/filters/value_range.h"
#include "project/linking.h"
#include "project/project.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

/// What a FIR crossover may be set to, and how its links are shown and changed.
namespace korvel::app {

inline constexpr ValueRange crossover_kaiser_beta_range{0, 500};
inline constexpr ValueRange causality_range{0, 1};
inline constexpr ValueRange final_window_beta_range{0, 50};

/// From 1 Hz to the Nyquist frequency.
ValueRange cutoff_range(double nyquist_hz);

/// The orders of a type that has one.
ValueRange crossover_order_range(dsp::CrossoverType type);

/// Raises the odd order of a Linkwitz-Riley by one; true when it did.
bool even_out_crossover_order(dsp::CrossoverSettings& crossover);

/// "Woofer (low-pass)".
std::string crossover_filter_label(const project::Project& project, project::CrossoverSlot slot);

/// "Woofer (LP)".
std::string short_crossover_filter_label(const project::Project& project, project::CrossoverSlot slot);

/// The crossover of the opposite side of another driver, which a crossover could be linked with.
struct LinkCandidate {
    std::string label;
    std::size_t driver = 0;
    bool linked = false;
    bool mixes_sides = false; ///< Linking it would put both sides of one driver into the link.
};

/// What a crossover's window shows of its link.
struct CrossoverLinkView {
    project::CrossoverSide side = project::CrossoverSide::Lp;
    std::optional<project::CrossoverLink> link;
    std::string linked_long; ///< The labels of the other members.
    std::string linked_short;
    std::vector<LinkCandidate> candidates;
};

CrossoverLinkView build_crossover_link_view(const project::Project& project, project::CrossoverSlot slot);

/// Joins or parts with the opposite crossover of another driver.
struct LinkWith {
    std::size_t driver = 0;
    bool linked = true;
};

/// Starts or stops sharing a setting.
struct ShareSetting {
    project::LinkSetting setting = project::LinkSetting::Slope;
    bool shared = true;
};

/// Leaves the link.
struct Unlink {};

/// A request about a crossover's link.
using LinkAction = std::variant<LinkWith, ShareSetting, Unlink>;

/// Carries the requests out in their order; true when there was any.
bool apply_crossover_link_actions(project::Project& project, project::CrossoverSlot slot,
                                  std::span<const LinkAction> actions);

} // namespace korvel::app
