#include "agent/editing/target_params.h"

#include "agent/editing/edit_params.h"
#include "agent/tools/filter_params.h"
#include "app/filters/iir_filter_fields.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {
namespace {

using app::TargetRole;
using dsp::IIRFilter;

Result<dsp::CurvePoint> parse_point(const Json& given, TargetRole role) {
    const std::span<const Json> pair = given.items();
    if (pair.size() != 2 || !pair[0].number() || !pair[1].number())
        return fail("point {}: [frequency Hz, gain dB].", given.text());
    const bool phase = app::is_phase(role);
    const Result<double> freq_hz =
        check_param_range("a point's frequency", *pair[0].number(), app::target_frequency_range, " Hz");
    const Result<double> value = check_param_range(phase ? "a point's phase" : "a point's gain", *pair[1].number(),
                                                   app::target_value_range(role), phase ? "°" : " dB");
    if (!freq_hz || !value)
        return fail((freq_hz ? value : freq_hz).error());
    return dsp::CurvePoint{std::round(*freq_hz), std::round(*value * 10) / 10};
}

Result<dsp::FilterType> read_type(ParamReader& read, std::size_t number, TargetRole role) {
    const std::optional<std::string> name = read.text("type");
    if (!name)
        return fail("filter {}: its type.", number);
    Result<dsp::FilterType> type = parse_iir_type(*name);
    if (!type || std::ranges::count(app::target_filter_types(role), *type) > 0)
        return type;
    if (app::is_phase(role))
        return fail("filter {}: a phase target takes the passes (butterworth, linkwitz_riley, bessel) and the "
                    "all-passes (allpass1, allpass2).",
                    number);
    return fail(
        "filter {}: an all-pass leaves the level as it is; a target takes the passes, the PEQs and the shelves.",
        number);
}

std::optional<dsp::PassType> param_target_pass(ParamReader& read, std::size_t number) {
    const std::string word = param_word(read, "pass").value_or("");
    if (const auto side = parse_side(is_one_of(word, {"low", "high"}) ? word + "pass" : word))
        return pass_of(*side);
    return read.refuse(fail("filter {}: pass, high_pass or low_pass.", number));
}

Result<IIRFilter> parse_filter(const Json& given, std::size_t number, TargetRole role,
                               const project::Project& project) {
    ParamReader read(given, wording::editing);
    const Result<dsp::FilterType> type = read_type(read, number, role);
    if (!type)
        return fail(type.error());
    if (!read.given("freq_hz"))
        return fail("filter {}: freq_hz.", number);
    const std::string which = sformat("filter {}: ", number);
    refuse_what_the_type_leaves_out(read, *type, which);
    // The phase of a pass is the same on either side.
    if (app::is_phase(role))
        read.refuse_unused({"pass"}, which + "a phase target's pass has no side.");
    if (dsp::is_asym_shelf(*type) && !read.given("freq2_hz"))
        read.refuse(fail("filter {}: freq2_hz, the poles' frequency.", number));

    IIRFilter filter = app::default_iir_filter;
    filter.filter_type = *type;
    app::mend_pass_type(filter);
    if (dsp::is_pass(*type))
        assign_given(filter.pass_type, app::is_phase(role) ? dsp::PassType::HighPass : param_target_pass(read, number));
    // Each number that the type takes, within the range of a target's filters, through the functions that the
    // target's window calls too.
    for (const app::IirNumber& row : app::iir_numbers()) {
        if (!app::iir_type_takes(*type, row.key))
            continue;
        const app::ValueRange range = row.target_range(filter, project);
        if (const std::optional<double> value = param_row_number(read, row.key, range, row.unit, row.whole))
            row.apply(filter, *value, dsp::QConvention::Cookbook);
    }
    assign_given(filter.enabled, read.flag("enabled"));
    if (read.failed())
        return read.refusal();
    return filter;
}

} // namespace

Result<dsp::Curve> parse_target_points(const Json& list, TargetRole role) {
    if (!list.array())
        return fail("points: a list of [frequency Hz, gain dB] pairs, e.g. [[20, 3], [200, 0], [20000, -2]].");
    dsp::Curve points;
    for (const Json& given : list.items()) {
        const Result<dsp::CurvePoint> point = parse_point(given, role);
        if (!point)
            return fail(point.error());
        points.push_back(*point);
    }
    if (points.size() < app::min_target_points)
        return fail("A target curve has at least {} points.", app::min_target_points);
    total_sort(points, &dsp::CurvePoint::freq_hz);
    return points;
}

Result<std::vector<IIRFilter>> parse_target_filters(const Json& list, TargetRole role,
                                                    const project::Project& project) {
    if (!list.array())
        return fail(
            R"(filters: a list, e.g. [{"type": "butterworth", "pass": "high_pass", "freq_hz": 45, "order": 2}]; )"
            "[] removes them.");
    std::vector<IIRFilter> filters;
    for (const Json& given : list.items()) {
        const Result<IIRFilter> filter = parse_filter(given, filters.size() + 1, role, project);
        if (!filter)
            return fail(filter.error());
        filters.push_back(*filter);
    }
    return filters;
}

} // namespace korvel::agent
