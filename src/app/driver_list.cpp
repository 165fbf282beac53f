#include "app/driver_list.h"

#include "app/korvel_app.h"
#include "app/measurements/auto_scan.h"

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

void note_rearrangement(KorvelApp& app) {
    engine::reset_auto_eq_jobs(app.engine.auto_eq);
    app.graphs.focused_filter_window.reset();
    app.graphs.focused_target_window.reset();
    app.graphs.ir_window_highlight.reset();
    app.project.need_update = true;
    app.project.need_offaxis_update = true;
}

} // namespace

void remove_driver(KorvelApp& app, std::size_t index) {
    std::vector<project::Driver>& drivers = app.project.speakers;
    if (index >= drivers.size())
        return;
    stop_driver_measurement(app, index);
    drivers.erase(drivers.begin() + static_cast<std::ptrdiff_t>(index));
    app.project.n_speakers = static_cast<std::uint32_t>(drivers.size());

    for_each_driver_list(app.windows, [&](auto& list) { remove_position(list, index); });
    for (DriverCompanion* companion : app.driver_companions)
        companion->driver_removed(index);
    note_rearrangement(app);
}

void swap_drivers(KorvelApp& app, std::size_t first, std::size_t second) {
    std::vector<project::Driver>& drivers = app.project.speakers;
    if (first == second || std::max(first, second) >= drivers.size())
        return;
    std::swap(drivers[first], drivers[second]);

    for_each_driver_list(app.windows, [&](auto& list) { std::swap(list.at(first), list.at(second)); });
    for (DriverCompanion* companion : app.driver_companions)
        companion->drivers_swapped(first, second);
    note_rearrangement(app);
}

void move_driver_to(KorvelApp& app, std::size_t from, std::size_t to) {
    if (std::max(from, to) >= app.project.speakers.size())
        return;
    for (; from < to; ++from)
        swap_drivers(app, from, from + 1);
    for (; from > to; --from)
        swap_drivers(app, from - 1, from);
}

void stop_driver_measurement(KorvelApp& app, std::size_t index) {
    if (index >= project::max_drivers)
        return;
    // The table goes home even though the scan's driver is gone.
    drop_auto_scan(app.ir_window_context(), index);
    for (DriverCompanion* companion : app.driver_companions)
        companion->stop_driver_measurement(index);
}

} // namespace korvel::app
