#include "agent/tools/running.h"

#include "agent/tools/driver_lookup.h"
#include "base/format.h"
#include "engine/engine.h"

#include <algorithm>

namespace korvel::agent {
namespace {

/// The driver whose splice is being applied, as the assistant names it; it may have gone meanwhile.
std::string spliced_driver(const project::Project& project, std::uint64_t uid) {
    const auto found = std::ranges::find(project.speakers, uid, &project::Driver::uid);
    if (found == project.speakers.end())
        return "a driver that is gone";
    return driver_label(project, static_cast<std::size_t>(found - project.speakers.begin()));
}

} // namespace

std::string running_computations(const project::Project& project, const engine::Engine& engine, bool curves_final) {
    return running_computations(project, engine.work_under_way(), curves_final);
}

std::string running_computations(const project::Project& project, const engine::WorkUnderWay& work, bool curves_final) {
    std::string text;
    for (const std::uint64_t uid : work.splice_applications)
        sformat_to(text, "- Running: applying {}'s near-field splice to its measurements\n",
                   spliced_driver(project, uid));
    if (work.enclosure_solve)
        text += "- Running: a boundary-element solve of an enclosure (the curves that it radiates change when it "
                "lands)\n";
    if (work.solve_landed)
        text += "- Running: taking in a boundary-element solve that has landed (the measurements are rebuilt with "
                "it)\n";
    if (work.rebuild)
        sformat_to(text, "- Running: rebuilding the measurements ({} of {} done)\n", work.rebuild->done,
                   work.rebuild->total);
    if (work.recompute)
        text += "- Running: computing the drivers' filters and curves\n";
    if (work.offaxis)
        text += "- Running: the off-axis responses and the directivity curves\n";
    else if (work.offaxis_requested)
        text += "- Running: the off-axis responses and the directivity curves, asked for and starting shortly\n";
    if (work.clipping_check)
        text += "- Running: checking whether the filters may clip\n";
    if (work.auto_eq_running > 0 || work.auto_eq_waiting > 0)
        sformat_to(text, "- Running: {} Auto EQ run(s), {} waiting\n", work.auto_eq_running, work.auto_eq_waiting);
    else if (work.auto_eq_inputs_changed)
        text += "- Running: the Auto EQ taking in the new curves that it works from\n";
    if (work.modal_filters_waiting)
        text += "- Running: the room modes' filters, waiting for the curves\n";
    if (text.empty() && !curves_final)
        text += "- Running: computing the drivers' filters and curves, asked for by an edit and about to begin\n";
    return text;
}

} // namespace korvel::agent
