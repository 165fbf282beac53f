#include "app/measurements/driver_capture.h"
#include "app/measurements/ir_window.h"
#include "app/rotation_table/table_state.h"
#include "app/tests/support/ir_window_parts.h"
#include "app/tests/support/repeat_until.h"

#include <gtest/gtest.h>

namespace korvel::app {
namespace {

TEST(TablePorts, AreListedAgainAfterTwoSecondsButNeverWhileACaptureRuns) {
    CaptureRig rig;
    int listings = 0;
    devices::TableHardware hardware;
    hardware.list_ports = [&] {
        ++listings;
        return std::vector<devices::TablePort>{{"board", "/dev/ttyACM0", devices::PortKind::Serial}};
    };
    RotationTableState& table = rig.parts.rotation_table;
    const PortListing listing{hardware, rig.clock, rig.project, rig.parts.ir_sessions};
    open_driver_ir_window(rig.parts.context(), 0);
    start_measurement({rig.parts.context(), 0});
    ASSERT_TRUE(rig.parts.ir_sessions[0].capture.measuring());
    // Not even the first time: the panel shows no port until the capture has ended.
    EXPECT_TRUE(rotation_table_ports(table, listing).empty());
    EXPECT_EQ(listings, 0);

    repeat_until([&] {
        rig.clock.advance(std::chrono::milliseconds(20));
        rig.frame();
        return !rig.parts.ir_sessions[0].capture.measuring();
    });
    EXPECT_EQ(rotation_table_ports(table, listing).size(), 1U);
    rig.clock.advance(std::chrono::seconds(1));
    rotation_table_ports(table, listing);
    EXPECT_EQ(listings, 1);
    rig.clock.advance(std::chrono::seconds(1));
    rotation_table_ports(table, listing);
    EXPECT_EQ(listings, 2);
}

} // namespace
} // namespace korvel::app
