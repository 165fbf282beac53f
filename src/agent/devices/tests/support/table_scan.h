#pragma once

#include "agent/devices/tests/support/table_assistant.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// An auto-scan from -30° to 30° by 10°, run through measure_turntable and wait_for_scan, and what is checked of it.
namespace korvel::agent::table_testing {

/// What a scan came to.
struct ScanOutcome {
    std::string progress;
    std::optional<Instant> ended;   ///< When the scan stopped, on the machine's clock.
    std::vector<std::int32_t> kept; ///< The angles measured, in order.
};

/// The angles a scan measures: from `min_deg` to `max_deg` by `step_deg`.
struct ScanSpan {
    std::int32_t min_deg = -30;
    std::int32_t max_deg = 30;
    std::int32_t step_deg = 10;

    /// Every angle of the scan, in order.
    [[nodiscard]] std::vector<std::int32_t> angles() const;
};

/// Every angle of the usual scan, from -30° to 30° by 10°.
extern const std::vector<std::int32_t> every_angle;

/// Runs the scan with `meanwhile` called after each frame while it runs. Every measurement kept must be whole, and
/// taken where Korvel said. When `table_deg` reads where the table stands, every one must also have been taken where
/// the table stood indeed as its capture began: the assistant must be fresh, so that each was measured by this scan.
ScanOutcome scan(TableAssistant& assistant, const std::function<void()>& meanwhile = {},
                 const std::function<double()>& table_deg = {}, ScanSpan span = {});

/// A scan that ended on the table's fault, once the table had done what the fault says, and not on a deadline.
void expect_ended_early(const ScanOutcome& outcome, std::string_view why, std::optional<Instant> table_event);

/// What a scan that meets a mishap comes to: whole, or ended early by the table's own fault, which it names.
void expect_whole_or_ended_by(const ScanOutcome& outcome, std::string_view fault_has);

/// Once a move or a scan is over: the tab, and get_turntable's reply, tell the table's true angle (within 0.1°) once it
/// stands, or that it is unknown.
void expect_angle_true_or_unknown(TableAssistant& assistant, const std::function<double()>& table_deg,
                                  const std::function<bool()>& table_moving);

} // namespace korvel::agent::table_testing
