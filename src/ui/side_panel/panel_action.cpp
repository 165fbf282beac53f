#include "ui/side_panel/panel_action.h"

#include "app/driver_list.h"
#include "app/drivers/driver_clipboard.h"
#include "app/drivers/driver_edits.h"
#include "app/korvel_app.h"
#include "base/overloaded.h"
#include "ui/driver_ir/driver_ir_windows.h"
#include "ui/filters/filter_windows.h"

namespace korvel::ui {

void dispatch_panel_action(gui::Ui& ui, app::KorvelApp& app, const PanelAction& action) {
    using namespace panel_action;
    std::visit(Overloaded{
                   [&](AddDriver) { app::add_new_driver(app); },
                   [&](RemoveDriver remove) { app::remove_driver(app, remove.index); },
                   [&](MoveDriver move) { app::move_driver_to(app, move.from, move.to); },
                   [&](CopyDriver copy) { app::copy_driver(app, copy.index); },
                   [&](PasteDriver paste) { app::paste_driver(app, paste.index); },
                   [&](ToggleAutoAlign) { app::toggle_auto_align(app); },
                   [&](ToggleAutoLevel) { app::toggle_auto_level(app); },
                   [&](OpenIrWindow open) { open_ir_window(ui, app, open.index); },
                   [&](OpenFilterWindow open) { open_filter_window(ui, app, open.window); },
               },
               action);
    app.request_frame();
}

} // namespace korvel::ui
