#include "agent/reading/response.h"

#include "agent/curves/curve_request.h"
#include "agent/curves/curve_words.h"
#include "agent/tools/curve_table.h"
#include "agent/tools/driver_lookup.h"
#include "engine/engine.h"

#include <algorithm>

namespace korvel::agent {
namespace {

struct TitledCurve {
    std::string title;
    project::SharedCurve magnitude;
    std::string_view level; ///< The unit of its values, as `level_note` says it.
};

Result<TitledCurve> driver_curve(const project::Project& project, const Json& params, std::string_view stage) {
    const Result<std::size_t> index = resolve_driver_param(project, params);
    if (!index)
        return fail(index.error());
    const project::Driver& driver = project.drivers()[*index];
    const std::string label = driver_label(project, *index);
    const project::OffAxisMeasurement* measurement = driver.selected();
    if (!measurement)
        return fail("{} has no measurement.", label);
    if (stage == "filtered")
        return TitledCurve{label + ": response with its filters, gain and delay", measurement->filtered_magnitude,
                           level_note(driver, *measurement)};
    if (stage == "measured")
        return TitledCurve{label + ": measured response, before its filters", measurement->raw_magnitude,
                           level_note(driver, *measurement)};
    if (stage == "filters")
        return TitledCurve{label + ": its filters alone (FIR and IIR)", driver.filter_mag_curve, relative_level_note()};
    return fail("Unknown stage {}: filtered, measured or filters.", stage);
}

Result<TitledCurve> chosen_curve(const project::Project& project, const engine::Engine& engine, const Json& params) {
    const std::string_view of = params["of"].string_or("total");
    const std::string_view stage = params["stage"].string_or("filtered");
    if (of == "driver")
        return driver_curve(project, params, stage);
    if (of != "total")
        return fail("Unknown curve {}: total or driver.", of);
    if (const Json& driver = params["driver"]; !driver.is_null())
        return fail(R"(driver {}: the total is no driver's (of "driver" is).)", driver.text());
    if (stage != "filtered")
        return fail("For the total, only the filtered response (stage: filtered) is available.");
    return TitledCurve{"Total response (all drivers, with their filters)", engine.totals().tot_spk.resp_pts,
                       total_level_note(project)};
}

} // namespace

ToolOutcome get_response(const ToolCallOf<ReadingToolsSlice>& call) {
    const Result<TitledCurve> curve = chosen_curve(call.slice.project, call.slice.engine, call.params);
    if (!curve)
        return fail(curve.error());
    const dsp::CurveView magnitude = curve->magnitude;
    if (magnitude.empty())
        return fail("This response is not computed yet: is there a measurement?");
    if (holds_nothing(magnitude))
        return fail(silent_response(curve->title));

    ParamReader read(call.params, wording::curves);
    FrequencyBand band = read_table_band(read);
    if (read.failed())
        return read.refusal();
    band.f_max = std::min(band.f_max, magnitude.back().freq_hz);
    return sformat("# {}\nMagnitude in {}; {:.0} points per octave.\n\n{}", curve->title, curve->level,
                   band.points_per_octave, magnitude_table(magnitude, band.grid()));
}

} // namespace korvel::agent
