#include "ui/side_panel/panel_action.h"

#include "app/driver_list.h"
#include "app/drivers/driver_clipboard.h"
#include "app/drivers/driver_edits.h"
#include "app/drivers/kept_tuning.h"
#include "app/filters/target_dsp.h"
#include "app/korvel_app.h"
#include "base/overloaded.h"
#include "ui/driver_ir/driver_ir_windows.h"
#include "ui/filters/filter_windows.h"

namespace korvel::ui {
namespace {

constexpr double short_report_seconds = 5.0;
constexpr double long_report_seconds = 8.0;

/// Switches a tuning on or off; what a tuner that was switched on found comes in a toast.
void toggle_tuning(app::KorvelApp& app, const app::KeptTuning& tuning, double seconds) {
    app::keep_tuned(app.project, app.editing, app.once_computed(), tuning, !(app.project.*tuning.kept),
                    [&app, seconds](const PhraseResult<Phrase>& report) {
                        if (report)
                            app.toasts.info(*report, seconds);
                        else
                            app.toasts.warning(report.error(), short_report_seconds);
                    });
}

} // namespace

void dispatch_panel_action(gui::Ui& ui, app::KorvelApp& app, const PanelAction& action) {
    using namespace panel_action;
    std::visit(
        Overloaded{
            [&](AddDriver) { app.editing.changed |= app::add_new_driver(app.project, app.settings).changed; },
            [&](RemoveDriver remove) { app.editing.changed |= app::remove_driver(app.driver_list(), remove.index); },
            [&](MoveDriver move) { app.editing.changed |= app::move_driver_to(app.driver_list(), move.from, move.to); },
            [&](CopyDriver copy) { app::copy_driver(app.project, copy.index, app.copied_driver); },
            [&](PasteDriver paste) {
                if (app.copied_driver)
                    app.editing.changed |= app::paste_driver(app.project, paste.index, *app.copied_driver);
            },
            [&](SetSampleRate rate) {
                if (const PhraseResult<project::Change> set = app::set_sample_rate(app.project, rate.fs_idx))
                    app.editing.changed |= *set;
                else
                    app.toasts.warning(set.error());
            },
            [&](ToggleAutoAlign) { toggle_tuning(app, app::aligned_delays, short_report_seconds); },
            [&](ToggleAutoLevel) { toggle_tuning(app, app::levelled_gains, long_report_seconds); },
            [&](OpenIrWindow open) { open_ir_window(ui, app.ir_window_context(), open.index); },
            [&](OpenFilterWindow open) { open_filter_window(ui, app.project, app.windows, open.window); },
        },
        action);
    app.request_frame();
}

} // namespace korvel::ui
