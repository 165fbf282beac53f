#pragma once

#include "project/project.h"

#include <compare>
#include <cstddef>
#include <vector>

/// Making, breaking and keeping up crossover links. A driver that does not exist makes any of these do nothing.
namespace korvel::project {

/// A crossover, by the position of its driver in the project.
struct CrossoverSlot {
    std::size_t driver = 0;
    CrossoverSide side = CrossoverSide::Lp;

    auto operator<=>(const CrossoverSlot&) const = default;
};

/// The link that holds a crossover, or null.
const CrossoverLink* find_crossover_link(const Project& project, CrossoverSlot slot);

/// The other members of a crossover's link, by driver and then by side.
std::vector<CrossoverSlot> linked_crossover_filters(const Project& project, CrossoverSlot slot);

/// Whether linking the two would put both sides of one driver into one link, which link_crossover_filters() refuses.
bool crossover_link_mixes_sides(const Project& project, CrossoverSlot first, CrossoverSlot second);

/// Links two crossovers of different drivers. The second takes the values of the first and is switched on, unless only
/// the second has a link already: then the first joins it.
void link_crossover_filters(Project& project, CrossoverSlot first, CrossoverSlot second);

/// Parts two members of a link. The second leaves, unless it is the only one of its side: then the first does.
void unlink_crossover_filters(Project& project, CrossoverSlot first, CrossoverSlot second);

/// Takes a crossover out of its link, and removes the link when that leaves it with one side only.
void unlink_crossover_filter(Project& project, CrossoverFilter filter);

/// Starts or stops sharing a setting in a crossover's link. When it starts, every member takes this one's value.
void share_crossover_link_setting(Project& project, CrossoverSlot slot, LinkSetting setting, bool shared);

/// Gives a crossover the values that its link shares, as its members last agreed on them; false without a link.
bool take_link_values(Project& project, CrossoverSlot slot);

/// A shared value in which one member of a link, or the link itself, differs from the others.
struct StrayLinkedValue {
    std::optional<CrossoverSlot> slot; ///< None for the link's own value.
    std::size_t link = 0;
    LinkSetting setting;
};

/// The members of a file agree on every value that their link shares, so one that differs while another member still
/// agrees was damaged, not edited: it takes the link's value back. A link's value that differs from what all of its
/// members agree on takes theirs. Returns those.
std::vector<StrayLinkedValue> restore_stray_linked_values(Project& project);

/// What update_crossover_links() would take out of a link: the members that name no driver, or a crossover that an
/// earlier member names, and the whole link when that leaves it without a crossover of each side.
struct StaleLink {
    std::size_t link = 0;
    bool whole = false;
};
std::vector<StaleLink> stale_crossover_links(const Project& project);

/// Drops the members and links that no longer hold, then spreads an edit of any member to the others.
/// When two members were edited differently, the one that joined first wins.
void update_crossover_links(Project& project);

/// A member of a link that took the edit of another, and the settings that it took.
struct FollowingFilter {
    CrossoverSlot slot;
    std::vector<LinkSetting> settings;

    bool operator==(const FollowingFilter&) const = default;
};

/// update_crossover_links(), telling which of the other members of the crossover's link changed with it, and in what.
std::vector<FollowingFilter> spread_crossover_edit(Project& project, CrossoverSlot slot);

} // namespace korvel::project
