#include "app/filters/crossover_rules.h"

#include "base/language.h"
#include "base/overloaded.h"

#include <algorithm>

namespace korvel::app {

using project::CrossoverSide;
using project::CrossoverSlot;
using project::Project;

ValueRange cutoff_range(double nyquist_hz) {
    return {1, max_of(nyquist_hz, 1)};
}

ValueRange crossover_order_range(dsp::CrossoverType type) {
    return {type == dsp::CrossoverType::LinkwitzRiley ? 2.0 : 1.0, 10};
}

bool even_out_crossover_order(dsp::CrossoverSettings& crossover) {
    const bool odd = crossover.type_index == dsp::CrossoverType::LinkwitzRiley && crossover.order % 2 == 1;
    crossover.order += odd;
    return odd;
}

std::string crossover_filter_label(const Project& project, CrossoverSlot slot) {
    const std::string name = driver_display_name(project, slot.driver);
    return slot.side == CrossoverSide::Lp ? trf("{} (low-pass)", "{} (passe-bas)", name)
                                          : trf("{} (high-pass)", "{} (passe-haut)", name);
}

std::string short_crossover_filter_label(const Project& project, CrossoverSlot slot) {
    const std::string name = driver_display_name(project, slot.driver);
    return slot.side == CrossoverSide::Lp ? trf("{} (LP)", "{} (PB)", name) : trf("{} (HP)", "{} (PH)", name);
}

CrossoverLinkView build_crossover_link_view(const Project& project, CrossoverSlot slot) {
    CrossoverLinkView view{.side = slot.side};
    if (const project::CrossoverLink* link = find_crossover_link(project, slot))
        view.link = *link;

    const std::vector<CrossoverSlot> members = linked_crossover_filters(project, slot);
    for (const CrossoverSlot member : members) {
        const char* separator = view.linked_long.empty() ? "" : ", ";
        view.linked_long += separator + crossover_filter_label(project, member);
        view.linked_short += separator + short_crossover_filter_label(project, member);
    }

    for (std::size_t driver = 0; driver < project.drivers().size(); ++driver) {
        if (driver == slot.driver)
            continue;
        const CrossoverSlot other{driver, opposite(slot.side)};
        const bool linked = std::ranges::find(members, other) != members.end();
        view.candidates.push_back({.label = short_crossover_filter_label(project, other),
                                   .driver = driver,
                                   .linked = linked,
                                   .mixes_sides = !linked && crossover_link_mixes_sides(project, slot, other)});
    }
    return view;
}

bool apply_crossover_link_actions(Project& project, CrossoverSlot slot, std::span<const LinkAction> actions) {
    const Overloaded apply{
        [&](LinkWith with) {
            const CrossoverSlot other{with.driver, opposite(slot.side)};
            with.linked ? link_crossover_filters(project, slot, other) : unlink_crossover_filters(project, slot, other);
        },
        [&](ShareSetting share) { share_crossover_link_setting(project, slot, share.setting, share.shared); },
        [&](Unlink) {
            if (slot.driver < project.speakers.size())
                unlink_crossover_filter(project, {project.speakers[slot.driver].uid, slot.side});
        }};
    for (const LinkAction& action : actions)
        std::visit(apply, action);
    return !actions.empty();
}

} // namespace korvel::app
