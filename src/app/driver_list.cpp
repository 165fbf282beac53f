#include "app/driver_list.h"

#include "app/graph_view.h"
#include "app/state/window_state.h"
#include "engine/engine.h"
#include "project/project.h"

namespace korvel::app {
namespace {

/// Every list of the stored window state that is kept by driver position.
template <class Change>
void for_each_driver_list(WindowState& windows, Change change) {
    TargetCurveWindows& targets = windows.target_curve_windows;
    for (DriverFlags* flags :
         {&windows.iir_wins_open, &windows.lp_wins_open, &windows.hp_wins_open, &windows.corr_wins_open,
          &targets.driver_fir_correction_open, &targets.driver_auto_eq_open, &targets.driver_phase_open})
        change(*flags);
    change(windows.speaker_ir_windows);
    for (std::size_t index = 0; index < windows.speaker_ir_windows.size(); ++index)
        windows.speaker_ir_windows[index].driver_index = index;
}

project::Change note_rearrangement(const DriverList& drivers) {
    drivers.graphs.focused_filter_window.reset();
    drivers.graphs.focused_target_window.reset();
    drivers.graphs.ir_window_highlight.reset();
    // The Auto EQ's runs are kept by driver position, which has changed.
    return project::Change::Drivers | project::Change::auto_eq({.kind = project::AutoEqAsk::Kind::Reset});
}

} // namespace

project::Change remove_driver(const DriverList& drivers, std::size_t index) {
    std::vector<project::Driver>& speakers = drivers.project.speakers;
    if (index >= speakers.size())
        return project::Change::None;
    stop_driver_measurement(drivers, index);
    speakers.erase(speakers.begin() + static_cast<std::ptrdiff_t>(index));
    drivers.project.n_speakers = static_cast<std::uint32_t>(speakers.size());

    for_each_driver_list(drivers.windows, [&](auto& list) { remove_position(list, index); });
    for (DriverCompanion* companion : drivers.companions)
        companion->driver_removed(index);
    return note_rearrangement(drivers);
}

project::Change swap_drivers(const DriverList& drivers, std::size_t first, std::size_t second) {
    std::vector<project::Driver>& speakers = drivers.project.speakers;
    if (first == second || std::max(first, second) >= speakers.size())
        return project::Change::None;
    std::swap(speakers[first], speakers[second]);

    for_each_driver_list(drivers.windows, [&](auto& list) { std::swap(list.at(first), list.at(second)); });
    for (DriverCompanion* companion : drivers.companions)
        companion->drivers_swapped(first, second);
    return note_rearrangement(drivers);
}

project::Change move_driver_to(const DriverList& drivers, std::size_t from, std::size_t to) {
    project::Change changed = project::Change::None;
    if (std::max(from, to) >= drivers.project.speakers.size())
        return changed;
    for (; from < to; ++from)
        changed |= swap_drivers(drivers, from, from + 1);
    for (; from > to; --from)
        changed |= swap_drivers(drivers, from - 1, from);
    return changed;
}

void stop_driver_measurement(const DriverList& drivers, std::size_t index) {
    if (index >= project::max_drivers)
        return;
    // The table goes home even though the scan's driver is gone.
    drivers.drop_scan(index);
    for (DriverCompanion* companion : drivers.companions)
        companion->stop_driver_measurement(index);
}

} // namespace korvel::app
