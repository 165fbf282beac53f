#include "records/compare.h"
#include "records/tests/support/specimens.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::records {
namespace {

using namespace specimens;

TEST(Compare, AChangeShowsOnlyUnderItsOwnRole) {
    const std::pair<Role, void (*)(Box&)> changes[] = {
        {Role::Setting, [](Box& box) { box.name = "other"; }},
        {Role::Setting, [](Box& box) { box.bands.emplace_back(); }},
        {Role::Setting, [](Box& box) { box.flags[1] = true; }},
        {Role::Setting, [](Box& box) { box.corner.reset(); }},
        {Role::Setting, [](Box& box) { std::get<Chamfer>(box.edge).depth_mm = 1.0; }},
        {Role::Setting, [](Box& box) { box.curve[0].second = 1.0; }},
        {Role::View, [](Box& box) { box.view.is_open = false; }},
        {Role::Computed, [](Box& box) { box.rows.clear(); }},
        {Role::Computed, [](Box& box) { box.bands[0].order = 9; }},
    };
    const Box original = full_box();
    for (const auto& [changed_role, change] : changes) {
        Box changed = original;
        change(changed);
        for (const Role role : {Role::Setting, Role::View, Role::Computed}) {
            EXPECT_EQ(equal(original, changed, {.roles = role}), role != changed_role);

            Box restored = changed;
            copy(restored, original, role);
            EXPECT_EQ(equal(restored, original), role == changed_role);
        }
    }
}

TEST(Compare, BuffersGoByIdentityAndNanEqualsNothing) {
    Box box = full_box();
    Box other = box;
    other.samples = Samples(std::vector{1.0});
    EXPECT_FALSE(equal(box, other));
    EXPECT_TRUE(equal(box, other, {.buffers_by_content = true}));

    copy(other, box, Role::Setting);
    EXPECT_EQ(other.samples.data(), box.samples.data());

    box.curve[0].first = NAN;
    EXPECT_FALSE(equal(box, box));
    EXPECT_TRUE(equal(box, box, {.nan_equal = true}));
}

} // namespace
} // namespace korvel::records
