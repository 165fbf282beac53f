#include "agent/tools/running.h"

#include "acoustics/solve/solve_store.h"
#include "base/format.h"
#include "engine/engine.h"

namespace korvel::agent {

std::string running_computations(const engine::Engine& engine, bool curves_final) {
    std::string text;
    if (acoustics::enclosure_solves_under_way())
        text += "- Running: a boundary-element solve of an enclosure (the curves that it radiates change when it "
                "lands)\n";
    if (const std::optional<engine::RebuildProgress> rebuild = engine.rebuild_progress())
        sformat_to(text, "- Running: rebuilding the measurements ({} of {} done)\n", rebuild->done, rebuild->total);
    if (engine.recompute_busy())
        text += "- Running: computing the drivers' filters and curves\n";
    if (engine.offaxis_in_flight())
        text += "- Running: the off-axis responses and the directivity curves\n";
    if (!engine.auto_eq.running.empty() || !engine.auto_eq.pending.empty())
        sformat_to(text, "- Running: {} Auto EQ run(s), {} waiting\n", engine.auto_eq.running.size(),
                   engine.auto_eq.pending.size());
    if (engine.auto_eq.modal_filters_waiting)
        text += "- Running: the room modes' filters, waiting for the curves\n";
    if (text.empty() && !curves_final)
        text += "- Running: bringing the curves up to date\n";
    return text;
}

} // namespace korvel::agent
