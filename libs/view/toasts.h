#pragma once

#include "base/job.h"
#include "base/language.h"
#include "view/id.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::view {

enum class ToastKind { Info, Warning, Error, Success };

inline constexpr std::optional<double> default_toast_seconds = 3.5;
inline constexpr std::optional<double> until_closed;

/// What a toast speaks of: the open project's work, which another project makes void, or Korvel itself (its
/// settings, its updates, the programs it opens), which stays whatever project is open.
enum class ToastScope : std::uint8_t { Project, Application };

/// A short message in a corner of a window.
struct Toast {
    ToastKind kind = ToastKind::Info;
    Phrase words;                                          ///< Given in both languages, it is shown in the one in use.
    std::optional<double> seconds = default_toast_seconds; ///< Counted while it is shown and not pointed at.
    bool closable = true;
    bool progress = false; ///< A bar shows how much of its time has passed, which the pointer then does not stop.
    Id owner;              ///< Lets its owner dismiss it and leave the others.
    ToastScope scope = ToastScope::Project;

    /// Its text in the language in use.
    const std::string& shown_text() const { return tr(words); }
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
    /// Posts toasts of one scope, and of one owner when it has one.
    class Poster {
    public:
        Poster(Toasts& toasts, ToastScope scope, Id owner = {}) : toasts_(toasts), scope_(scope), owner_(owner) {}

        void info(Phrase words, std::optional<double> seconds = default_toast_seconds);
        void warning(Phrase words, std::optional<double> seconds = default_toast_seconds);
        void error(Phrase words, std::optional<double> seconds = default_toast_seconds);
        void success(Phrase words, std::optional<double> seconds = default_toast_seconds);

    private:
        void post(ToastKind kind, Phrase words, std::optional<double> seconds);

        Toasts& toasts_;
        ToastScope scope_;
        Id owner_;
    };

    /// `wake_up` asks for a frame whenever a toast is added.
    explicit Toasts(WakeUp wake_up = {}) : wake_up_(std::move(wake_up)) {}

    /// Toasts that gather what some work would say, for the work to sum up itself: none of them is shown, nor
    /// logged as shown.
    static Toasts gathering();

    void add(Toast toast);
    /// Toasts of the open project.
    void info(Phrase words, std::optional<double> seconds = default_toast_seconds);
    void warning(Phrase words, std::optional<double> seconds = default_toast_seconds);
    void error(Phrase words, std::optional<double> seconds = default_toast_seconds);
    void success(Phrase words, std::optional<double> seconds = default_toast_seconds);
    /// Toasts of Korvel itself, which outlive the project.
    Poster about_korvel() { return {*this, ToastScope::Application}; }
    /// Toasts of the open project that their owner may dismiss.
    Poster owned_by(Id owner) { return {*this, ToastScope::Project, owner}; }

    /// Drops the toasts of the project that is closed.
    void drop_project_toasts();
    void dismiss(Id owner);
    void dismiss(ToastKind kind);

    /// Tells the owner of a toast that the user closed it, which the drawing calls.
    void closed_by_user(Id owner);
    /// Whether the user closed a toast of this owner since it last asked.
    bool take_closed_by_user(Id owner);
    void dismiss_all() { entries_.clear(); }

    /// The toasts that are up, oldest first.
    std::vector<Toast> list() const;

    /// The indices in `shown()` in the order in which the toasts take the corner, from it outwards, those that find no
    /// room waiting: errors before the rest, for a refusal is never to wait behind notices, and within each the newest
    /// first, for what the user just did is what they look for.
    std::vector<std::size_t> showing_order() const;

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
