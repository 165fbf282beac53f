#include "project/linking.h"
#include "project/tests/support/sample_projects.h"

#include <gmock/gmock.h>

namespace korvel::project {
namespace {

using enum CrossoverSide;
using Slots = std::vector<CrossoverSlot>;

/// Four drivers, the low-pass of the first linked to the high-pass of the second.
struct Linking : testing::Test {
    Linking() {
        project.speakers[0].lp.freq = 2000.0;
        link_crossover_filters(project, {0, Lp}, {1, Hp});
    }

    Project project = project_of(4);
    std::vector<Driver>& drivers = project.speakers;
};

TEST_F(Linking, TheSecondFilterTakesTheValuesAndIsSwitchedOn) {
    link_crossover_filters(project, {0, Lp}, {2, Hp});
    EXPECT_EQ(linked_crossover_filters(project, {2, Hp}), (Slots{{0, Lp}, {1, Hp}}));
    for (const std::size_t i : {1U, 2U}) {
        EXPECT_EQ(drivers[i].hp.freq, 2000.0);
        EXPECT_TRUE(drivers[i].has_hp_filter);
    }
    EXPECT_FALSE(drivers[0].has_lp_filter);
}

TEST_F(Linking, AnUnlinkedFirstFilterJoinsTheSecond) {
    link_crossover_filters(project, {3, Lp}, {1, Hp});
    EXPECT_EQ(project.crossover_links.size(), 1U);
    EXPECT_EQ(drivers[3].lp.freq, 2000.0);
    EXPECT_FALSE(drivers[3].has_lp_filter);
}

TEST_F(Linking, AFilterMovesOutOfALinkThatThenDisappears) {
    link_crossover_filters(project, {2, Lp}, {3, Hp});
    link_crossover_filters(project, {2, Lp}, {1, Hp});
    EXPECT_EQ(project.crossover_links.size(), 1U);
    EXPECT_EQ(linked_crossover_filters(project, {2, Lp}), (Slots{{1, Hp}, {3, Hp}}));
    EXPECT_EQ(drivers[1].hp.freq, 3000.0);
}

TEST_F(Linking, RefusesBothSidesOfOneDriverAndUnknownDrivers) {
    link_crossover_filters(project, {2, Lp}, {1, Hp});
    const auto before = project.crossover_links;
    EXPECT_TRUE(crossover_link_mixes_sides(project, {0, Lp}, {2, Hp}));
    EXPECT_TRUE(crossover_link_mixes_sides(project, {2, Hp}, {0, Lp}));
    link_crossover_filters(project, {0, Lp}, {2, Hp});
    link_crossover_filters(project, {3, Lp}, {3, Hp});
    link_crossover_filters(project, {0, Lp}, {9, Hp});
    EXPECT_EQ(project.crossover_links, before);
}

TEST_F(Linking, UnlinkingKeepsTheRestOfTheLinkWhole) {
    link_crossover_filters(project, {0, Lp}, {2, Hp});
    unlink_crossover_filters(project, {1, Hp}, {0, Lp});
    EXPECT_EQ(linked_crossover_filters(project, {0, Lp}), (Slots{{2, Hp}}));
    unlink_crossover_filters(project, {0, Lp}, {2, Hp});
    EXPECT_TRUE(project.crossover_links.empty());
}

TEST_F(Linking, UpkeepSpreadsSharedSettingsOnly) {
    share_crossover_link_setting(project, {0, Lp}, LinkSetting::Causality, false);
    drivers[1].hp.freq = 2500.0;
    drivers[1].hp.causality = 1.0;
    drivers[0].lp.order = 8;
    drivers[1].hp.order = 2;
    update_crossover_links(project);
    EXPECT_EQ(drivers[0].lp.freq, 2500.0);
    EXPECT_EQ(drivers[0].lp.causality, 0.0);
    EXPECT_EQ(drivers[1].hp.order, 8U);

    share_crossover_link_setting(project, {1, Hp}, LinkSetting::Causality, true);
    EXPECT_EQ(drivers[0].lp.causality, 1.0);
}

TEST_F(Linking, UpkeepDropsRepeatedAndDeletedMembers) {
    project.crossover_links.push_back({.filters = {{1, Lp}, {3, Lp}, {4, Hp}, {4, Hp}}});
    update_crossover_links(project);
    EXPECT_EQ(project.crossover_links.at(1).filters, (std::vector<CrossoverFilter>{{3, Lp}, {4, Hp}}));

    drivers.erase(drivers.begin() + 1);
    update_crossover_links(project);
    EXPECT_EQ(find_crossover_link(project, {0, Lp}), nullptr);
    EXPECT_EQ(project.crossover_links.size(), 1U);
}

} // namespace
} // namespace korvel::project
