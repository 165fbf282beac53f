#include "agent/devices/tests/support/table_scan.h"

#include "app/measurements/auto_scan.h"
#include "app/measurements/ir_window.h"
#include "tests/support/threads.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace korvel::agent::table_testing {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

std::vector<std::int32_t> ScanSpan::angles() const {
    std::vector<std::int32_t> angles;
    for (std::int32_t angle_deg = min_deg; angle_deg <= max_deg; angle_deg += step_deg)
        angles.push_back(angle_deg);
    return angles;
}

const std::vector<std::int32_t> every_angle = ScanSpan{}.angles();

ScanOutcome scan(TableAssistant& assistant, const std::function<void()>& meanwhile,
                 const std::function<double()>& table_deg, ScanSpan span) {
    std::map<std::int32_t, double> stood_at_deg;
    std::optional<std::int32_t> followed_deg; ///< The angle of the capture followed, while there is one.
    ScanOutcome outcome;
    const Reply asked =
        assistant.call("measure_turntable", sformat(R"({{"driver": 1, "min_angle": {}, "max_angle": {}, "step": {}}})",
                                                    span.min_deg, span.max_deg, span.step_deg));
    EXPECT_THAT(text_of(asked), ::testing::StartsWith("asked: "));
    if (!assistant.allow())
        return outcome;
    assistant.while_waiting = [&] {
        if (meanwhile)
            meanwhile();
        // Where the table stood through each capture, the last one at an angle (taken again when the table arrived
        // late): a table that moved under the capture stood nowhere.
        const auto* measuring = std::get_if<app::scan_state::Measuring>(&assistant.ir_sessions[0].scan.state);
        const std::optional<std::int32_t> capturing_deg =
            measuring ? std::optional(measuring->angle_deg) : std::optional<std::int32_t>();
        if (table_deg && capturing_deg) {
            const double now_deg = table_deg();
            if (std::exchange(followed_deg, capturing_deg) != capturing_deg)
                stood_at_deg[*capturing_deg] = now_deg;
            else if (std::abs(stood_at_deg[*capturing_deg] - now_deg) > 0.05)
                stood_at_deg[*capturing_deg] = std::numeric_limits<double>::infinity();
        }
        followed_deg = capturing_deg;
        if (!assistant.ir_sessions[0].scan.active && !outcome.ended)
            outcome.ended = std::chrono::steady_clock::now();
    };
    while (outcome.progress.empty() || outcome.progress.contains(" runs: "))
        outcome.progress = assistant.ok("wait_for_scan", R"({"max_wait_s": 240})");
    assistant.while_waiting = {};
    for (const project::OffAxisMeasurement& measurement : assistant.project.speakers[0].measurements) {
        EXPECT_FALSE(measurement.raw_spk_ir.empty());
        EXPECT_NEAR(measurement.measured_angle_deg.value_or(1e9), measurement.horizontal_angle, 0.05);
        if (table_deg) {
            const auto stood = stood_at_deg.find(measurement.horizontal_angle);
            if (stood == stood_at_deg.end())
                ADD_FAILURE() << "the measurement at " << measurement.horizontal_angle
                              << "° was stored with no capture seen there";
            else
                EXPECT_NEAR(stood->second, measurement.horizontal_angle, 0.05)
                    << "captured where the table never was, or while it turned";
        }
        outcome.kept.push_back(measurement.horizontal_angle);
    }
    std::ranges::sort(outcome.kept);
    return outcome;
}

void expect_ended_early(const ScanOutcome& outcome, std::string_view why, std::optional<Instant> table_event) {
    EXPECT_THAT(outcome.progress, HasSubstr("ended early"));
    EXPECT_THAT(outcome.progress, HasSubstr(why));
    EXPECT_THAT(outcome.progress, Not(HasSubstr(".."))) << "a reason that ends twice";
    EXPECT_THAT(outcome.progress, Not(HasSubstr("did not reach")));
    ASSERT_TRUE(outcome.ended && table_event);
    EXPECT_LE(*table_event, *outcome.ended);
}

void expect_whole_or_ended_by(const ScanOutcome& outcome, std::string_view fault_has) {
    if (fault_has.empty()) {
        EXPECT_THAT(outcome.progress, Not(HasSubstr("ended early")));
        EXPECT_EQ(outcome.kept, every_angle);
        return;
    }
    EXPECT_THAT(outcome.progress, HasSubstr("ended early"));
    EXPECT_THAT(outcome.progress, HasSubstr(fault_has));
    EXPECT_THAT(outcome.progress, Not(HasSubstr("did not reach")));
}

void expect_angle_true_or_unknown(TableAssistant& assistant, const std::function<double()>& table_deg,
                                  const std::function<bool()>& table_moving) {
    assistant.let_reports_land();
    const app::RotationTableState& tab = assistant.rotation_table;
    const testing_support::WaitLimit limit(10s);
    app::repeat_until([&] {
        assistant.frame();
        return !tab.position_known || !tab.connected() ||
               (!table_moving() && std::abs(tab.position_deg - table_deg()) <= 0.1) || limit.passed();
    });
    const std::string report = assistant.ok("get_turntable");
    if (!tab.connected() || !tab.position_known) {
        if (tab.connected()) {
            EXPECT_THAT(report, HasSubstr(unknown_angle_text));
        }
        return;
    }
    EXPECT_NEAR(tab.position_deg, table_deg(), 0.1);
    EXPECT_THAT(report, HasSubstr(sformat("at {:+.1}°", tab.position_deg)));
}

} // namespace korvel::agent::table_testing
