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
    toast.words = Phrase(escape_message(toast.words.en), escape_message(toast.words.fr));
    // What the user was told, for a report of what happened and for the tests that drive the real window.
    if (shown_)
        log::debug("[Toast] {}: {}", kind_name(toast.kind), toast.shown_text());
    entries_.push_back({.toast = std::move(toast), .id = Id("toast").at(added_++)});
    if (wake_up_)
        wake_up_();
}

void Toasts::Poster::post(ToastKind kind, Phrase words, std::optional<double> seconds) {
    toasts_.add({.kind = kind, .words = std::move(words), .seconds = seconds, .owner = owner_, .scope = scope_});
}

void Toasts::Poster::info(Phrase words, std::optional<double> seconds) {
    post(ToastKind::Info, std::move(words), seconds);
}

void Toasts::Poster::warning(Phrase words, std::optional<double> seconds) {
    post(ToastKind::Warning, std::move(words), seconds);
}

void Toasts::Poster::error(Phrase words, std::optional<double> seconds) {
    post(ToastKind::Error, std::move(words), seconds);
}

void Toasts::Poster::success(Phrase words, std::optional<double> seconds) {
    post(ToastKind::Success, std::move(words), seconds);
}

void Toasts::info(Phrase words, std::optional<double> seconds) {
    Poster(*this, ToastScope::Project).info(std::move(words), seconds);
}

void Toasts::warning(Phrase words, std::optional<double> seconds) {
    Poster(*this, ToastScope::Project).warning(std::move(words), seconds);
}

void Toasts::error(Phrase words, std::optional<double> seconds) {
    Poster(*this, ToastScope::Project).error(std::move(words), seconds);
}

void Toasts::success(Phrase words, std::optional<double> seconds) {
    Poster(*this, ToastScope::Project).success(std::move(words), seconds);
}

void Toasts::drop_project_toasts() {
    std::erase_if(entries_, [](const ShownToast& entry) { return entry.toast.scope == ToastScope::Project; });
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

std::vector<std::size_t> Toasts::showing_order() const {
    std::vector<std::size_t> order;
    for (std::size_t index = entries_.size(); index-- > 0;)
        order.push_back(index);
    std::ranges::stable_partition(order,
                                  [&](std::size_t index) { return entries_[index].toast.kind == ToastKind::Error; });
    return order;
}

std::vector<Toast> Toasts::list() const {
    std::vector<Toast> toasts;
    for (const ShownToast& entry : entries_)
        toasts.push_back(entry.toast);
    return toasts;
}

} // namespace korvel::view
