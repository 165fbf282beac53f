#pragma once

#include <optional>

namespace korvel::gui {

class Ui;

/// Holds an expensive reaction back until a burst of edits is over: at once when the user has let go, and otherwise
/// 300 ms after the last edit.
class EditSettle {
public:
    /// Call in every frame, in the window of the edited widgets and after them.
    void note_edit(Ui& ui, bool changed);
    /// True once when the pending edits should be acted on.
    bool settled(Ui& ui);
    bool pending() const { return last_edit_s_.has_value(); }

private:
    std::optional<double> last_edit_s_;
    bool busy_ = false;
};

} // namespace korvel::gui
