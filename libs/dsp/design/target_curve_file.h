#pragma once

#include "dsp/design/iir_filter.h"
#include "dsp/signal/types.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A target as text: two columns of points, then "#filter" lines, which readers of plain columns take for comments.

namespace korvel::dsp {

/// What a target file holds.
struct TargetCurveFile {
    Curve points;
    std::vector<IIRFilter> filters;

    bool operator==(const TargetCurveFile&) const = default;
};

/// Why a text is not a target: a curve needs two points.
struct TooFewTargetPoints {
    std::size_t count = 0;
};

/// The text of a magnitude target.
std::string format_target_curve_body(CurveView points, std::span<const IIRFilter> filters);

/// The text of a phase target.
std::string format_phase_target_body(CurveView points, std::span<const IIRFilter> filters);

/// The line of one filter, without its line feed; all-passes have none.
std::optional<std::string> format_target_filter_line(const IIRFilter& filter);

/// Reads a target of either kind, skipping bad lines; a text of filters alone gets flat points.
std::expected<TargetCurveFile, TooFewTargetPoints> parse_target_curve_file(std::string_view text);

/// Reads the points of a text and sorts them by frequency.
std::expected<Curve, TooFewTargetPoints> parse_target_points(std::string_view text);

/// Reads a "#filter" line; nothing when it is another line or lacks a known type or a positive frequency.
std::optional<IIRFilter> parse_target_filter_line(std::string_view line);

} // namespace korvel::dsp
