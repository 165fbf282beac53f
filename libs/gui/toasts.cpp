#include "gui/toasts.h"

#include "base/language.h"
#include "gui/core/context.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/containers.h"

#include <algorithm>
#include <vector>

namespace korvel::gui {
namespace {

constexpr float corner_distance = 14;
constexpr float widest_text = 380;
constexpr double progress_step_s = 0.05;

struct Look {
    std::string_view icon;
    StatusKind tone;
};

constexpr Look looks[] = {
    {"ℹ", StatusKind::Info}, {"⚠", StatusKind::Warning}, {"❌", StatusKind::Danger}, {"✅", StatusKind::Success}};

/// Returns whether the toast was closed.
bool toast_contents(Ui& ui, const Toast& toast, double elapsed_s) {
    const Look& look = looks[std::size_t(toast.kind)];
    const Color tone = ui.themed_text_style().of(look.tone);
    bool closed = false;
    const Response row = ui.row([&] {
        ui.label(look.icon, {.size = 16, .color = tone});
        ui.container({.max_width = std::min(widest_text, ui.available_width() - 60)},
                     [&] { ui.label(toast.shown_text(), {.color = ui.themed_text_style().text}); });
        if (toast.closable)
            closed = button(ui, "🗙", {.min_size = {20, 20}, .padding = Vec2{}, .flat = true})
                         .tooltip(tr("Dismiss", "Ignorer"));
    });
    if (toast.progress && toast.seconds) {
        const Rect track = ui.allocate({row.rect.width(), 3});
        ui.painter().fill(track, ui.themed_text_style().inactive.fill, 1.5f);
        ui.painter().fill({track.min, track.at({float(elapsed_s / *toast.seconds), 1})}, tone, 1.5f);
        ui.request_repaint(progress_step_s);
    }
    return closed;
}

} // namespace

void show_toasts(Ui& ui, Toasts& toasts) {
    if (ui.window_info().minimized)
        return;
    // Above a footer, so that they leave the window's main buttons free, and above a card in the corner.
    const Rect window = ui.window_rect();
    const Window& shown_in = ui.context().window();
    Vec2 corner = Vec2{window.right(), std::min({window.bottom(), shown_in.footer_top, shown_in.toasts_floor})} -
                  Vec2{corner_distance, corner_distance};
    std::vector<view::ShownToast>& entries = toasts.shown();
    std::vector<Id> gone; // Closed, or over.
    for (const std::size_t index : toasts.showing_order()) {
        view::ShownToast& entry = entries[index];
        // Those that find no room in the lower half wait for their turn, their time standing still: many at once, as
        // a batch import gives, would hide what the window shows, and the controls at its top.
        if (corner.y < window.height() / 2) {
            entry.counted_until_s.reset();
            continue;
        }
        const Toast& toast = entry.toast;
        if (entry.counted_until_s)
            entry.elapsed_s += ui.time() - *entry.counted_until_s;
        if (toast.seconds && entry.elapsed_s >= *toast.seconds - 1e-6) {
            gone.push_back(entry.id);
            continue;
        }
        bool closed_now = false;
        const OverlayOptions options{.position = corner,
                                     .pivot = anchor::bottom_right,
                                     .layout = {.frame = popup_frame(ui.themed_text_style(), {11, 9, 9, 9})}};
        const Response card =
            ui.overlay(entry.id, options, [&] { closed_now = toast_contents(ui, toast, entry.elapsed_s); });
        corner.y -= card.rect.height() + metrics::block_gap;
        const bool paused = card.contains_pointer && !toast.progress;
        entry.counted_until_s = paused ? std::nullopt : std::optional(ui.time());
        if (toast.seconds && !paused)
            ui.request_repaint(*toast.seconds - entry.elapsed_s);
        if (closed_now) {
            toasts.closed_by_user(toast.owner);
            gone.push_back(entry.id);
        }
    }
    std::erase_if(entries,
                  [&](const view::ShownToast& entry) { return std::ranges::find(gone, entry.id) != gone.end(); });
}

void show_toasts_in_front_window(Ui& ui, Toasts& toasts) {
    // In a smaller window they would hide most of what it shows.
    constexpr Vec2 least_window{360, 400};
    ui.context().front_overlay = {least_window, [&toasts](Ui& shown_in) { show_toasts(shown_in, toasts); }};
}

} // namespace korvel::gui
