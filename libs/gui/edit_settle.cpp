#include "gui/edit_settle.h"

#include <utility>

#include "gui/ui.h"

namespace korvel::gui {

void EditSettle::note_edit(Ui& ui, bool changed) {
    if (changed)
        last_edit_s_ = ui.time();
    busy_ |= ui.input().any_down() || ui.has_focus();
}

bool EditSettle::settled(Ui& ui) {
    constexpr double settle_s = 0.3;
    const bool busy = std::exchange(busy_, false);
    if (!last_edit_s_)
        return false;
    if (const double wait_s = *last_edit_s_ + settle_s - ui.time(); busy && wait_s > 1e-6) {
        ui.request_repaint(wait_s);
        return false;
    }
    last_edit_s_.reset();
    return true;
}

} // namespace korvel::gui
