#pragma once

#include <optional>
#include <span>
#include <vector>

namespace korvel::bem {

/// A list of groups of indices, each in ascending order.
struct Grouping {
    /// Group g runs from `offsets[g]` up to `offsets[g + 1]` in `members`.
    std::vector<std::size_t> offsets = {0};
    std::vector<std::size_t> members;

    std::size_t size() const { return offsets.size() - 1; }
    std::span<const std::size_t> operator[](std::size_t group) const {
        return std::span(members).subspan(offsets[group], offsets[group + 1] - offsets[group]);
    }

    void append(std::span<const std::size_t> group) {
        members.insert(members.end(), group.begin(), group.end());
        offsets.push_back(members.size());
    }
};

/// The indices below `member_count`, each in the group that `group_of` gives it, if it gives one.
template <class GroupOf>
Grouping group_by(std::size_t member_count, std::size_t group_count, GroupOf group_of) {
    std::vector<std::vector<std::size_t>> groups(group_count);
    for (std::size_t member = 0; member < member_count; ++member)
        if (const std::optional<std::size_t> group = group_of(member))
            groups.at(*group).push_back(member);
    Grouping grouping;
    for (const std::vector<std::size_t>& group : groups)
        grouping.append(group);
    return grouping;
}

/// `count` groups of one member each.
inline Grouping identity_grouping(std::size_t count) {
    return group_by(count, count, [](std::size_t member) { return member; });
}

} // namespace korvel::bem
