#include "agent/reading/reading_tools.h"

#include "agent/descriptions/project_description.h"
#include "agent/tools/driver_lookup.h"
#include "app/korvel_app.h"

namespace korvel::agent {
namespace {

ToolOutcome get_driver(const ToolCall& call) {
    const Result<std::size_t> index = resolve_driver_param(call.app.project, call.params);
    if (!index)
        return fail(index.error());
    return describe_driver(call.app, *index);
}

} // namespace

std::vector<Tool> reading_tools() {
    return {
        {.name = "get_driver",
         .title = "Driver",
         .hints = Hints::Read,
         .description =
             "Everything about one driver: crossover filters, FIR correction (magnitude and phase, ranges, Kaiser β, phase guard), IIR filters, Auto EQ, gain, delay, polarity, FIR length (taps) and final window, measurements and IR window",
         .fields = {{"driver", kind::any, "The driver: its number from 1 (as in Korvel), or its name",
                     Presence::Required}},
         .handler = get_driver},
    };
}

} // namespace korvel::agent
