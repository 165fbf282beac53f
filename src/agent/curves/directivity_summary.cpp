#include "agent/curves/directivity_summary.h"

#include "agent/curves/curve_words.h"
#include "agent/curves/directivity.h"
#include "agent/curves/measured_angles.h"
#include "agent/tools/curve_table.h"
#include "base/format.h"
#include "base/numeric.h"
#include "dsp/signal/curve.h"

#include <cmath>

namespace korvel::agent {
namespace {

using engine::AnglePair;

constexpr double beam_edge_db = -6.0;
constexpr FrequencyBand slope_band{100.0, 10'000.0, 6.0};
constexpr FrequencyBand mean_index_band{1'000.0, 10'000.0, 6.0};
constexpr FrequencyBand gap_band{300.0, 10'000.0, 12.0};

/// All in dB, and empty when it cannot be computed.
struct SummaryCurves {
    explicit SummaryCurves(const DirectivitySubject& subject);

    dsp::Curve on_axis, window, power, in_room, in_room_revised, index, reflections_index;
};

SummaryCurves::SummaryCurves(const DirectivitySubject& subject)
    : window(compute_directivity_curve(subject, DirectivityCurve::ListeningWindow)),
      power(compute_directivity_curve(subject, DirectivityCurve::SoundPower)),
      in_room(compute_directivity_curve(subject, DirectivityCurve::PredictedInRoom)),
      in_room_revised(compute_directivity_curve(subject, DirectivityCurve::PredictedInRoomRevised)),
      index(compute_directivity_curve(subject, DirectivityCurve::DirectivityIndex)),
      reflections_index(compute_directivity_curve(subject, DirectivityCurve::EarlyReflectionsDi)) {
    const auto found = std::ranges::find(subject.curves, AnglePair{}, &engine::AngleCurve::angles);
    if (found != subject.curves.end())
        on_axis = levels_db(found->magnitude_curve);
}

/// The curve at those frequencies of the band where it has a value.
dsp::Curve sampled(dsp::CurveView curve, const FrequencyBand& band) {
    dsp::Curve points;
    for (const double freq_hz : band.grid()) {
        if (const std::optional<double> value = curve_value_at(curve, freq_hz))
            points.push_back({freq_hz, *value});
    }
    return points;
}

std::optional<double> curve_slope_per_octave(dsp::CurveView curve_db) {
    dsp::Curve points = sampled(curve_db, slope_band);
    if (points.size() < 3)
        return std::nullopt;
    for (dsp::CurvePoint& point : points)
        point.freq_hz = std::log2(point.freq_hz);
    return dsp::least_squares_slope(points);
}

std::optional<double> mean_index_db(dsp::CurveView index) {
    const dsp::Curve points = sampled(index, mean_index_band);
    double sum = 0.0;
    for (const dsp::CurvePoint& point : points)
        sum += point.value;
    return points.empty() ? std::nullopt : std::optional(sum / static_cast<double>(points.size()));
}

std::optional<double> curve_difference_at(dsp::CurveView curve, dsp::CurveView reference, double freq_hz) {
    const std::optional<double> value = curve_value_at(curve, freq_hz);
    const std::optional<double> reference_value = curve_value_at(reference, freq_hz);
    return value && reference_value ? std::optional(*value - *reference_value) : std::nullopt;
}

std::optional<dsp::CurvePoint> largest_curve_gap(dsp::CurveView curve, dsp::CurveView reference) {
    std::optional<dsp::CurvePoint> largest;
    for (const double freq_hz : gap_band.grid()) {
        const std::optional<double> gap = curve_difference_at(curve, reference, freq_hz);
        if (gap && (!largest || std::abs(*gap) >= std::abs(largest->value)))
            largest = {freq_hz, *gap};
    }
    return largest;
}

/// A level relative to the axis, so many degrees away from it.
struct PolarPoint {
    double angle_deg = 0.0;
    double level_db = 0.0;
};

/// One side of an orbit at one frequency, from the axis outward; `side` is the direction one degree along it.
std::vector<PolarPoint> polar_side(engine::SourceCurves source, AnglePair side, double reference_db, double freq_hz) {
    std::vector<PolarPoint> points;
    for (const auto& [angles, magnitude] : source) {
        const double angle_deg = side.horizontal * static_cast<double>(angles.horizontal) +
                                 side.vertical * static_cast<double>(angles.vertical);
        const bool on_side = (angles.horizontal == 0 || angles.vertical == 0) && angle_deg > 0.0 && angle_deg <= 180.0;
        if (const std::optional<double> level_db = curve_level_db_at(magnitude, freq_hz); on_side && level_db)
            points.push_back({angle_deg, *level_db - reference_db});
    }
    total_sort(points, &PolarPoint::angle_deg);
    return points;
}

/// Where a side first falls to the edge of the beam; nothing when it stays above.
std::optional<double> beam_edge_deg(std::span<const PolarPoint> side) {
    PolarPoint before;
    for (const PolarPoint& point : side) {
        if (point.level_db <= beam_edge_db)
            return std::lerp(before.angle_deg, point.angle_deg,
                             (before.level_db - beam_edge_db) / (before.level_db - point.level_db));
        before = point;
    }
    return std::nullopt;
}

/// `plane` is the direction one degree along the orbit.
std::string beamwidth_text(engine::SourceCurves source, AnglePair plane, double reference_db, double freq_hz) {
    double total_deg = 0.0;
    int sides = 0;
    bool wider = false;
    for (const AnglePair direction : {plane, AnglePair{-plane.horizontal, -plane.vertical}}) {
        const std::vector<PolarPoint> side = polar_side(source, direction, reference_db, freq_hz);
        if (side.empty())
            continue;
        const std::optional<double> edge_deg = beam_edge_deg(side);
        total_deg += edge_deg.value_or(side.back().angle_deg);
        wider |= !edge_deg;
        ++sides;
    }
    if (sides == 0)
        return no_value;
    return sformat("{}{:.0}°{}", wider ? ">" : "", total_deg * 2.0 / sides, sides == 1 ? " (sym.)" : "");
}

std::string what_is_missing(const DirectivitySubject& subject, const SummaryCurves& curves) {
    std::string text;
    if (!subject.has_vertical())
        text += "- No vertical measurement: Sound Power, Early Reflections and PIR take the vertical orbit as the "
                "horizontal one, and there is no vertical beamwidth.\n";
    if (curves.on_axis.empty())
        text += "- No on-axis measurement: no beamwidth, no LW − on-axis.\n";
    const auto need = [&](const dsp::Curve& curve, std::string_view name) {
        if (curve.empty())
            sformat_to(text, "- {}: not computable with these measurements.\n", name);
    };
    need(curves.window, "Listening Window");
    need(curves.power, "Sound Power");
    need(curves.in_room, "Predicted In-Room Response");
    need(curves.reflections_index, "Early Reflections DI");
    return text;
}

std::string overall_figures(const SummaryCurves& curves) {
    std::string text;
    const auto add_slope = [&](const dsp::Curve& curve, std::string_view name) {
        if (const std::optional<double> slope = curve_slope_per_octave(curve))
            sformat_to(text, "- {} slope 100 Hz–10 kHz: {:+.2} dB/octave\n", name, *slope);
    };
    add_slope(curves.in_room, "PIR");
    add_slope(curves.in_room_revised, "PIR-R (revised, 0.1 LW + 0.9 SP)");
    add_slope(curves.power, "Sound Power");
    if (const std::optional<double> mean_db = mean_index_db(curves.index))
        sformat_to(text, "- mean DI 1–10 kHz: {:.1} dB\n", *mean_db);
    if (const std::optional<dsp::CurvePoint> gap = largest_curve_gap(curves.window, curves.on_axis))
        sformat_to(text, "- Listening Window vs on-axis, 300 Hz–10 kHz: largest gap {:+.1} dB at {} Hz\n", gap->value,
                   frequency_label(gap->freq_hz));
    return text;
}

std::string band_row(const DirectivitySubject& subject, const SummaryCurves& curves, const RowLabels& labels,
                     double freq_hz) {
    const auto index_cell = [&](dsp::CurveView index) {
        const std::optional<double> value = curve_value_at(index, freq_hz);
        return value ? format_decimals(1, *value) : no_value;
    };
    const std::optional<double> on_axis_db = curve_value_at(curves.on_axis, freq_hz);
    const auto beamwidth_cell = [&](AnglePair plane) {
        return on_axis_db ? beamwidth_text(subject.curves, plane, *on_axis_db, freq_hz) : no_value;
    };
    const std::optional<double> gap_db = curve_difference_at(curves.window, curves.on_axis, freq_hz);
    const auto reader = [](dsp::CurveView curve) {
        return [curve](double at_hz) { return curve_value_at(curve, at_hz); };
    };
    const std::string label =
        labels(freq_hz, {reader(curves.index), reader(curves.reflections_index),
                         [&](double at_hz) { return curve_difference_at(curves.window, curves.on_axis, at_hz); }});
    return table_row({label, index_cell(curves.index), index_cell(curves.reflections_index),
                      beamwidth_cell({.horizontal = 1}), beamwidth_cell({.vertical = 1}),
                      gap_db ? sformat("{:+.1}", *gap_db) : no_value});
}

} // namespace

Reply build_directivity_summary(const CurveToolsSlice& slice, const DirectivityRequest& request) {
    const Result<DirectivitySubject> subject = directivity_subject(slice, request.driver);
    if (!subject)
        return fail(subject.error());
    const SummaryCurves curves(*subject);
    std::string text = sformat("# Directivity: {}\n- Measured: {}\n{}{}", subject->label,
                               describe_measured_angles(subject->directions), what_is_missing(*subject, curves),
                               overall_figures(curves));
    text += "\nPer band: DI and ERDI in dB (CTA-2034-A); −6 dB beamwidth, total angle between the −6 dB points of each "
            "plane, relative to on-axis (\"sym.\": one side measured, taken as symmetric; \">\": still above −6 dB at "
            "the widest angle measured); LW − on-axis in dB.\n\n";
    text += table_header({"Hz", "DI dB", "ERDI dB", "H −6 dB", "V −6 dB", "LW − on dB"});
    const std::vector<double> grid_hz = request.band.grid();
    const RowLabels labels(grid_hz);
    for (const double freq_hz : grid_hz)
        text += band_row(*subject, curves, labels, freq_hz);
    return text;
}

} // namespace korvel::agent
