#include "project/linking.h"

#include "base/contract.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <iterator>

namespace korvel::project {
namespace {

using dsp::CrossoverSettings;

constexpr std::array link_settings{LinkSetting::Slope, LinkSetting::Frequency, LinkSetting::KaiserBeta,
                                   LinkSetting::Taps, LinkSetting::Causality};

void copy_setting(CrossoverSettings& to, const CrossoverSettings& from, LinkSetting setting) {
    switch (setting) {
    case LinkSetting::Frequency: to.freq = from.freq; return;
    case LinkSetting::KaiserBeta: to.kaiser_beta = from.kaiser_beta; return;
    case LinkSetting::Taps: to.n_taps = from.n_taps; return;
    case LinkSetting::Causality: to.causality = from.causality; return;
    case LinkSetting::Slope: break;
    }
    to.type_index = from.type_index;
    to.order = from.order;
}

/// Compares bit patterns: a NaN would otherwise count as a fresh edit forever and hide every later one.
bool same_setting(const CrossoverSettings& a, const CrossoverSettings& b, LinkSetting setting) {
    const auto same = [](double x, double y) {
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    };
    switch (setting) {
    case LinkSetting::Frequency: return same(a.freq, b.freq);
    case LinkSetting::KaiserBeta: return same(a.kaiser_beta, b.kaiser_beta);
    case LinkSetting::Taps: return a.n_taps == b.n_taps;
    case LinkSetting::Causality: return same(a.causality, b.causality);
    case LinkSetting::Slope: break;
    }
    return a.type_index == b.type_index && a.order == b.order;
}

std::optional<CrossoverFilter> member_at(const Project& project, CrossoverSlot slot) {
    if (slot.driver >= project.speakers.size() || project.speakers[slot.driver].uid == 0)
        return std::nullopt;
    return CrossoverFilter{project.speakers[slot.driver].uid, slot.side};
}

CrossoverSettings* settings_of(Project& project, CrossoverFilter member) {
    const auto index = project.driver_index(member.driver);
    return index ? &project.speakers[*index].crossover(member.side) : nullptr;
}

auto* link_holding(auto& project, CrossoverFilter member) {
    const auto found =
        std::ranges::find_if(project.crossover_links, [&](const CrossoverLink& link) { return link.contains(member); });
    return found == project.crossover_links.end() ? nullptr : &*found;
}

void apply_link_values_to_filter(Project& project, const CrossoverLink& link, CrossoverFilter member) {
    CrossoverSettings* settings = settings_of(project, member);
    for (const LinkSetting setting : link_settings) {
        if (settings && link.shares(setting))
            copy_setting(*settings, link.values, setting);
    }
}

/// Makes one member's value the link's and everyone else's.
void spread_setting(Project& project, CrossoverLink& link, const CrossoverSettings& source, LinkSetting setting) {
    copy_setting(link.values, source, setting);
    for (const CrossoverFilter member : link.filters) {
        if (CrossoverSettings* settings = settings_of(project, member))
            copy_setting(*settings, link.values, setting);
    }
}

void move_into_link(Project& project, CrossoverFilter newcomer, CrossoverFilter host) {
    unlink_crossover_filter(project, newcomer);
    CrossoverLink* link = link_holding(project, host);
    require(link != nullptr, "the joined link stays");
    link->filters.push_back(newcomer);
    apply_link_values_to_filter(project, *link, newcomer);
}

void drop_stale_members(Project& project) {
    std::vector<CrossoverFilter> seen;
    for (CrossoverLink& link : project.crossover_links) {
        std::erase_if(link.filters, [&](CrossoverFilter member) {
            if (!project.driver_index(member.driver) || std::ranges::count(seen, member) > 0)
                return true;
            seen.push_back(member);
            return false;
        });
    }
    std::erase_if(project.crossover_links, std::not_fn(crossover_link_has_both_sides));
}

void spread_edit(Project& project, CrossoverLink& link, LinkSetting setting) {
    for (const CrossoverFilter member : link.filters) {
        const CrossoverSettings& settings = *settings_of(project, member);
        if (!same_setting(settings, link.values, setting))
            return spread_setting(project, link, settings, setting);
    }
}

} // namespace

const CrossoverLink* find_crossover_link(const Project& project, CrossoverSlot slot) {
    const auto member = member_at(project, slot);
    return member ? link_holding(project, *member) : nullptr;
}

std::vector<CrossoverSlot> linked_crossover_filters(const Project& project, CrossoverSlot slot) {
    const CrossoverLink* link = find_crossover_link(project, slot);
    if (!link)
        return {};
    std::vector<CrossoverSlot> others;
    for (const CrossoverFilter member : link->filters) {
        const auto index = project.driver_index(member.driver);
        if (index && member != member_at(project, slot))
            others.push_back({*index, member.side});
    }
    std::ranges::sort(others);
    return others;
}

bool crossover_link_mixes_sides(const Project& project, CrossoverSlot first, CrossoverSlot second) {
    const auto a = member_at(project, first);
    const auto b = member_at(project, second);
    if (!a || !b)
        return false;
    const CrossoverLink* link_a = link_holding(project, *a);
    const CrossoverLink* link_b = link_holding(project, *b);
    if (link_a == link_b)
        return false;
    return link_a ? link_a->contains({b->driver, opposite(b->side)}) : link_b->contains({a->driver, opposite(a->side)});
}

void link_crossover_filters(Project& project, CrossoverSlot first, CrossoverSlot second) {
    if (std::max(first.driver, second.driver) >= project.speakers.size() || first.driver == second.driver)
        return;
    if (crossover_link_mixes_sides(project, first, second))
        return;
    ensure_unique_driver_uids(project);

    const CrossoverFilter a = *member_at(project, first);
    const CrossoverFilter b = *member_at(project, second);
    const CrossoverLink* link_a = link_holding(project, a);
    const CrossoverLink* link_b = link_holding(project, b);
    if (link_a && link_a == link_b)
        return;
    if (!link_a && link_b)
        return move_into_link(project, a, b);

    if (!link_a)
        project.crossover_links.push_back({.filters = {a}, .values = {*settings_of(project, a)}});
    move_into_link(project, b, a);
    project.speakers[second.driver].has_crossover(second.side) = true;
}

void unlink_crossover_filters(Project& project, CrossoverSlot first, CrossoverSlot second) {
    const CrossoverLink* link = find_crossover_link(project, first);
    const auto b = member_at(project, second);
    if (!link || !b || !link->contains(*b))
        return;
    unlink_crossover_filter(project, link->count(second.side) == 1 ? *member_at(project, first) : *b);
}

void unlink_crossover_filter(Project& project, CrossoverFilter filter) {
    CrossoverLink* link = link_holding(project, filter);
    if (!link)
        return;
    std::erase(link->filters, filter);
    std::vector<CrossoverLink>& links = project.crossover_links;
    if (!crossover_link_has_both_sides(*link))
        links.erase(links.begin() + (link - links.data()));
}

void share_crossover_link_setting(Project& project, CrossoverSlot slot, LinkSetting setting, bool shared) {
    const auto member = member_at(project, slot);
    CrossoverLink* link = member ? link_holding(project, *member) : nullptr;
    if (!link)
        return;
    link->set_shared(setting, shared);
    if (shared)
        spread_setting(project, *link, project.speakers[slot.driver].crossover(slot.side), setting);
}

bool take_link_values(Project& project, CrossoverSlot slot) {
    const auto member = member_at(project, slot);
    const CrossoverLink* link = member ? link_holding(project, *member) : nullptr;
    if (link)
        apply_link_values_to_filter(project, *link, *member);
    return link != nullptr;
}

std::vector<StrayLinkedValue> restore_stray_linked_values(Project& project) {
    std::vector<StrayLinkedValue> restored;
    for (std::size_t index = 0; index < project.crossover_links.size(); ++index) {
        CrossoverLink& link = project.crossover_links[index];
        std::vector<CrossoverSettings*> members;
        std::vector<CrossoverFilter> filters;
        for (const CrossoverFilter member : link.filters) {
            if (CrossoverSettings* settings = settings_of(project, member)) {
                members.push_back(settings);
                filters.push_back(member);
            }
        }
        if (members.size() < 2)
            continue;
        for (const LinkSetting setting : link_settings) {
            if (!link.shares(setting))
                continue;
            const auto agrees = [&](const CrossoverSettings* settings) {
                return same_setting(*settings, link.values, setting);
            };
            const auto count = std::ranges::count_if(members, agrees);
            if (count == 0 && std::ranges::all_of(members, [&](const CrossoverSettings* settings) {
                    return same_setting(*settings, *members.front(), setting);
                })) {
                copy_setting(link.values, *members.front(), setting);
                restored.push_back({std::nullopt, index, setting});
                continue;
            }
            if (count == 0)
                continue;
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (agrees(members[i]))
                    continue;
                copy_setting(*members[i], link.values, setting);
                restored.push_back(
                    {CrossoverSlot{*project.driver_index(filters[i].driver), filters[i].side}, index, setting});
            }
        }
    }
    return restored;
}

std::vector<StaleLink> stale_crossover_links(const Project& project) {
    std::vector<StaleLink> stale;
    std::vector<CrossoverFilter> seen;
    for (std::size_t index = 0; index < project.crossover_links.size(); ++index) {
        CrossoverLink kept = project.crossover_links[index];
        std::erase_if(kept.filters, [&](CrossoverFilter member) {
            if (!project.driver_index(member.driver) || std::ranges::count(seen, member) > 0)
                return true;
            seen.push_back(member);
            return false;
        });
        if (!crossover_link_has_both_sides(kept))
            stale.push_back({index, true});
        else if (kept.filters.size() < project.crossover_links[index].filters.size())
            stale.push_back({index, false});
    }
    return stale;
}

void update_crossover_links(Project& project) {
    drop_stale_members(project);
    for (CrossoverLink& link : project.crossover_links) {
        for (const LinkSetting setting : link_settings) {
            if (link.shares(setting))
                spread_edit(project, link, setting);
        }
    }
}

std::vector<FollowingFilter> spread_crossover_edit(Project& project, CrossoverSlot slot) {
    const std::vector<CrossoverSlot> members = linked_crossover_filters(project, slot);
    std::vector<CrossoverSettings> before;
    for (const CrossoverSlot member : members)
        before.push_back(project.speakers[member.driver].crossover(member.side));
    update_crossover_links(project);
    std::vector<FollowingFilter> following;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const CrossoverSettings& now = project.speakers[members[i].driver].crossover(members[i].side);
        FollowingFilter taken{.slot = members[i]};
        std::ranges::copy_if(link_settings, std::back_inserter(taken.settings),
                             [&](LinkSetting setting) { return !same_setting(now, before[i], setting); });
        if (!taken.settings.empty())
            following.push_back(std::move(taken));
    }
    return following;
}

} // namespace korvel::project
