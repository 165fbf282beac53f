#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/id.h"

namespace korvel::gui {

class Ui;

enum class ToastKind { Info, Warning, Error, Success };

inline constexpr std::optional<double> default_toast_seconds = 3.5;
inline constexpr std::optional<double> until_closed;

/// A short message in a corner of a window.
struct Toast {
    ToastKind kind = ToastKind::Info;
    std::string text;
    std::optional<double> seconds = default_toast_seconds; ///< Counted while it is shown and not pointed at.
    bool closable = true;
    bool progress = false; ///< A bar shows how much of its time has passed, which the pointer then does not stop.
    Id owner;              ///< Lets its owner dismiss it and leave the others.
};

/// The toasts of a window. Adding one needs no display.
class Toasts {
public:
    void add(Toast toast);
    void info(std::string text, std::optional<double> seconds = default_toast_seconds);
    void warning(std::string text, std::optional<double> seconds = default_toast_seconds);
    void error(std::string text, std::optional<double> seconds = default_toast_seconds);
    void success(std::string text, std::optional<double> seconds = default_toast_seconds);
    void dismiss(Id owner);
    void dismiss(ToastKind kind);
    void dismiss_all() { entries_.clear(); }

    /// The toasts that are up, oldest first.
    std::vector<Toast> list() const;
    /// Draws them in the bottom right corner of the current window, above its footer, and drops those whose time is
    /// over.
    void show(Ui& ui);
    /// Shows them in this frame where the user works: in the window that has the keyboard, unless that is a dialog,
    /// which leaves the main window's corner in sight, or a window too small to hold them; else in the main window.
    /// Call it in the main window before the others are shown.
    void show_in_front_window(Ui& ui);

private:
    struct Entry {
        Toast toast;
        Id id;
        double elapsed_s = 0;
        std::optional<double> counted_until_s; ///< Absent while its time stands still.
    };
    std::vector<Entry> entries_;
    std::uint64_t added_ = 0;
};

} // namespace korvel::gui
