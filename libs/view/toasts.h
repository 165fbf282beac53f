#pragma once

#include "base/job.h"
#include "view/id.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::view {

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

/// A toast that is up, with the time that it has been shown.
struct ShownToast {
    Toast toast;
    Id id;
    double elapsed_s = 0;
    std::optional<double> counted_until_s; ///< Absent while its time stands still.
};

/// The toasts of a window, as data: "gui/toasts.h" draws them.
class Toasts {
public:
    /// `wake_up` asks for a frame whenever a toast is added.
    explicit Toasts(WakeUp wake_up = {}) : wake_up_(std::move(wake_up)) {}

    /// Toasts that gather what some work would say, for the work to sum up itself: none of them is shown, nor
    /// logged as shown.
    static Toasts gathering();

    void add(Toast toast);
    void info(std::string text, std::optional<double> seconds = default_toast_seconds);
    void warning(std::string text, std::optional<double> seconds = default_toast_seconds);
    void error(std::string text, std::optional<double> seconds = default_toast_seconds);
    void success(std::string text, std::optional<double> seconds = default_toast_seconds);
    void dismiss(Id owner);
    void dismiss(ToastKind kind);

    /// Tells the owner of a toast that the user closed it, which the drawing calls.
    void closed_by_user(Id owner);
    /// Whether the user closed a toast of this owner since it last asked.
    bool take_closed_by_user(Id owner);
    void dismiss_all() { entries_.clear(); }

    /// The toasts that are up, oldest first.
    std::vector<Toast> list() const;

    /// The toasts that are up with their times, for the drawing, which also drops those whose time is over.
    std::vector<ShownToast>& shown() { return entries_; }

private:
    std::vector<ShownToast> entries_;
    std::vector<Id> closed_by_user_;
    std::uint64_t added_ = 0;
    WakeUp wake_up_;
    bool shown_ = true;
};

} // namespace korvel::view
