#include "view/toasts.h"

namespace korvel::view {

void Toasts::add(Toast toast) {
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

std::vector<Toast> Toasts::list() const {
    std::vector<Toast> toasts;
    for (const ShownToast& entry : entries_)
        toasts.push_back(entry.toast);
    return toasts;
}

} // namespace korvel::view
