#include "app/measurements/driver_capture.h"
#include "app/measurements/ir_window.h"
#include "app/rotation_table/table_state.h"
#include "app/tests/support/test_app.h"

#include <gtest/gtest.h>

namespace korvel::app {
namespace {

TEST(TablePorts, AreListedAgainAfterTwoSecondsButNeverWhileACaptureRuns) {
    TestApp app;
    int listings = 0;
    app.table_hardware.list_ports = [&] {
        ++listings;
        return std::vector<devices::TablePort>{{"board", "/dev/ttyACM0", devices::PortKind::Serial}};
    };
    const PortListing listing{app.table_hardware, app.clock, app.project, app.ir_sessions};
    open_driver_ir_window(app.ir_window_context(), 0);
    start_measurement({app.ir_window_context(), 0});
    ASSERT_TRUE(app.ir_sessions[0].capture.measuring());
    // Not even the first time: the panel shows no port until the capture has ended.
    EXPECT_TRUE(rotation_table_ports(app.rotation_table, listing).empty());
    EXPECT_EQ(listings, 0);

    repeat_until([&] {
        app.advance(std::chrono::milliseconds(20));
        app.frame();
        return !app.ir_sessions[0].capture.measuring();
    });
    EXPECT_EQ(rotation_table_ports(app.rotation_table, listing).size(), 1U);
    app.advance(std::chrono::seconds(1));
    rotation_table_ports(app.rotation_table, listing);
    EXPECT_EQ(listings, 1);
    app.advance(std::chrono::seconds(1));
    rotation_table_ports(app.rotation_table, listing);
    EXPECT_EQ(listings, 2);
}

} // namespace
} // namespace korvel::app
