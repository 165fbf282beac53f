#include "app/rotation_table/table_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::app {
namespace {

TEST(TableTiming, DeadlinesFollowEachControllersTravel) {
    const project::RotationTableSettings defaults;
    using Kind = project::RotationTableKind;
    const auto deadline = [&](Kind kind, double rotation_deg) {
        return table_timing(kind, defaults).deadline_s(defaults, rotation_deg);
    };
    // The SPL Turntable at 12.5 °/s and 3.1 °/s²: 11.2 s for 90°, plus its margin of 8 s and 3 s.
    EXPECT_NEAR(deadline(Kind::SplTurntable, 90.0), 22.2, 0.05);
    EXPECT_NEAR(deadline(Kind::SplTurntable, 10.0), 14.6, 0.05);
    // The SPL half turn of the assistant's report: 18 s without the margin.
    EXPECT_NEAR(estimate_rotation_time(defaults.rotation_table_spl, 180.0) - 8.0, 18.4, 0.05);
    // A ComXim not timed yet: half as long again as the slowest model's 35 s for 90°, plus its margins of 10 s and 3 s.
    EXPECT_NEAR(deadline(Kind::ComXim, 90.0), 65.5, 1e-9);
    // GRBL turns at 6° a second: a half turn needs more than the 30 s that a short move gets.
    EXPECT_DOUBLE_EQ(deadline(Kind::Grbl, 10.0), 30.0);
    EXPECT_DOUBLE_EQ(deadline(Kind::Grbl, -180.0), 33.0);
    EXPECT_DOUBLE_EQ(deadline(Kind::PololuTic, 180.0), 30.0);
    // A board whose own rate limit is 5 °/s ($110=300), at 10 °/s² ($120): 2.5° of ramps, 35.5 s at full speed
    // and 1 s in the ramps.
    const TableTiming slow_board = table_timing(Kind::Grbl, defaults, devices::Travel{5.0, 10.0});
    EXPECT_DOUBLE_EQ(slow_board.deadline_s(defaults, 180.0), 39.5);
    // Too short to reach full speed, it speeds up for 2 s and brakes for 2 s; the deadline keeps its floor of 30 s.
    EXPECT_DOUBLE_EQ(travel_time_s(40.0, 50.0, 10.0), 4.0);
    EXPECT_DOUBLE_EQ(slow_board.deadline_s(defaults, 40.0), 30.0);
    EXPECT_DOUBLE_EQ(table_timing(Kind::ComXim, defaults).settle_s, 1.0);
    EXPECT_DOUBLE_EQ(table_timing(Kind::SplTurntable, defaults).tolerance_deg, 0.5);
}

TEST(TableSettings, SplSettingsAreBroughtIntoRange) {
    const project::SplTurntableSettings limited = limited_spl_settings(
        {.max_speed = 99.0F, .acceleration = std::nanf(""), .settling_s = 0.0F, .timeout_margin_s = 1.0F});
    EXPECT_EQ(limited.max_speed, 50.0F);
    EXPECT_EQ(limited.acceleration, 3.1F);
    EXPECT_EQ(limited.settling_s, 1.0F);
    EXPECT_EQ(limited.timeout_margin_s, 2.0F);
}

TEST(ComXimAddress, IsNormalisedOrRefused) {
    for (const auto& [text, address] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"", project::comxim_factory_address},
             {" table.local ", "table.local:8181"},
             {"10.0.0.7", "10.0.0.7:8181"},
             {"10.0.0.7:99", "10.0.0.7:99"},
             {"host:+80", "host:80"},
             {"[::1]:8000", "[::1]:8000"},
             {"::1", "[::1]:8181"},
         })
        EXPECT_EQ(normalize_comxim_address(text), address) << text;
    for (const std::string_view wrong : {"host:", "host:-1", "my host", "host:70000", "+"})
        EXPECT_EQ(normalize_comxim_address(wrong),
                  fail(phrase("Not an address: {} (192.168.181.181:8181, for instance)",
                              "Ce n'est pas une adresse\u00a0: {} (192.168.181.181:8181, par exemple)", wrong)));
}

TEST(ComXimLabel, SaysWhatIsKnown) {
    EXPECT_EQ(comxim_firmware_label("MT200W", "V2R03C01"), "ComXim MT200W, firmware V2R03C01");
    EXPECT_EQ(comxim_firmware_label("MT200W", std::nullopt), "ComXim MT200W");
    EXPECT_EQ(comxim_firmware_label(std::nullopt, "V1"), "ComXim turntable, firmware V1");
    EXPECT_EQ(comxim_firmware_label(std::nullopt, std::nullopt), "ComXim turntable");
}

} // namespace
} // namespace korvel::app
