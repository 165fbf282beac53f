#include "view/toasts.h"

#include "base/format.h"
#include "base/log.h"

#include <algorithm>

namespace korvel::view {
namespace {

std::string_view kind_name(ToastKind kind) {
    switch (kind) {
    case ToastKind::Info: return "info";
    case ToastKind::Warning: return "warning";
    case ToastKind::Error: return "error";
    case ToastKind::Success: return "success";
    }
    return "info";
}

} // namespace

Toasts Toasts::gathering() {
    Toasts gathered;
    gathered.shown_ = false;
    return gathered;
}

void Toasts::add(Toast toast) {
    // A toast may quote a file's or a client's text, whose controls and bidirectional characters are written out.
    toast.text = escape_message(toast.text);
    // What the user was told, for a report of what happened and for the tests that drive the real window.
    if (shown_)
        log::debug("[Toast] {}: {}", kind_name(toast.kind), toast.text);
    entries_.push_back({.toast = std::move(toast), .id = Id("toast").at(added_++)});
    if (wake_up_)
        wake_up_();
}

void Toasts::info(std::string text, std::optional<double> seconds) {
    add({ToastKind::Info, std::move(text), seconds});
}

void Toasts::warning(std::string text, std::optional<double> seconds) {
    add({ToastKind::Warning, std::move(text), seconds});
}

void Toasts::error(std::string text, std::optional<double> seconds) {
    add({ToastKind::Error, std::move(text), seconds});
}

void Toasts::success(std::string text, std::optional<double> seconds) {
    add({ToastKind::Success, std::move(text), seconds});
}

void Toasts::dismiss(Id owner) {
    std::erase_if(entries_, [&](const ShownToast& entry) { return entry.toast.owner == owner; });
}

void Toasts::dismiss(ToastKind kind) {
    std::erase_if(entries_, [&](const ShownToast& entry) { return entry.toast.kind == kind; });
}

void Toasts::closed_by_user(Id owner) {
    if (owner && std::ranges::find(closed_by_user_, owner) == closed_by_user_.end())
        closed_by_user_.push_back(owner);
}

bool Toasts::take_closed_by_user(Id owner) {
    return std::erase(closed_by_user_, owner) > 0;
}

std::vector<Toast> Toasts::list() const {
    std::vector<Toast> toasts;
    for (const ShownToast& entry : entries_)
        toasts.push_back(entry.toast);
    return toasts;
}

} // namespace korvel::view
