#include "gui/core/popups.h"

#include "gui/core/context.h"
#include "gui/widgets/containers.h"

namespace korvel::gui {
namespace {

constexpr float popup_margin = 5;
constexpr float popup_distance = 2;
constexpr float widest_popup = 560;

/// The left side of a popup that opens under `beside`: it moves left rather than leave a window that can hold it.
float left_under(const Rect& beside, float width, const Rect& window) {
    const float inside = window.right() - window_margin - width;
    return beside.left() > inside && inside >= window.left() + window_margin ? inside : beside.left();
}

/// The top-left corner for a popup of this size; `room` is where popups may go, `window` their own window.
Vec2 popup_position(PopupKind kind, const Rect& beside, Vec2 size, const Rect& room, const Rect& window) {
    if (kind == PopupKind::Submenu) {
        const float right = beside.right() + popup_margin - 1;
        const bool fits = right + size.x <= room.right();
        return {fits ? right : beside.left() - popup_margin + 1 - size.x, beside.top() - popup_margin};
    }
    return {left_under(beside, size.x, window), top_below_or_above(beside.expanded(popup_distance), size.y, room)};
}

const Popups::Popup* popup_around(Ui& ui) {
    Window& window = ui.context().window();
    return window.scope.popup_depth > 0 ? window.popups.at(window.scope.popup_depth - 1) : nullptr;
}

} // namespace

void Popups::begin_pass(Input& input, const Interaction& interaction) {
    if (input.any_pressed()) {
        // A press on an opener leaves it to the click to close the popup.
        const auto pressed = [&](const Popup& popup) {
            return popup.layer() == interaction.pointer_layer() || popup.opener == interaction.hot();
        };
        while (!chain_.empty() && !pressed(chain_.back()))
            chain_.pop_back();
    }
    if (!chain_.empty() && !interaction.typing() && input.take_key(Key::Escape))
        chain_.pop_back();
    for (Popup& popup : chain_)
        popup.shown = false;
}

void Popups::end_pass() {
    chain_.erase(std::ranges::find(chain_, false, &Popup::shown), chain_.end());
}

void Popups::open(std::size_t depth, const Popup& popup) {
    close(depth);
    chain_.push_back(popup);
}

void Popups::close(std::size_t depth) {
    chain_.resize(std::min(depth, chain_.size()));
}

void Popups::dismiss(std::size_t depth) {
    while (depth > 0 && at(depth) && at(depth)->kind == PopupKind::Submenu)
        --depth;
    close(depth);
}

void open_popup(Ui& ui, Id opener, PopupKind kind) {
    Window& window = ui.context().window();
    window.popups.open(window.scope.popup_depth, {opener, kind, ui.context().frame_number()});
    ui.request_relayout();
}

bool is_popup_open(Ui& ui, Id opener) {
    const Window& window = ui.context().window();
    return window.popups.is_open(window.scope.popup_depth, opener);
}

bool toggle_popup(Ui& ui, const Response& opener, PopupKind kind) {
    Window& window = ui.context().window();
    const bool open = is_popup_open(ui, opener.id);
    const bool stays =
        open && opener.enabled && (!opener.clicked || window.popups.at(window.scope.popup_depth)->by_pointing);
    if (open && !stays)
        window.popups.close(window.scope.popup_depth);
    else if (opener.clicked)
        open_popup(ui, opener.id, kind);
    return is_popup_open(ui, opener.id);
}

void show_popup(Ui& ui, Id opener, const Rect& beside, Body contents, float max_height) {
    Window& window = ui.context().window();
    const std::size_t depth = window.scope.popup_depth;
    if (!window.popups.is_open(depth, opener))
        return;
    window.popups.at(depth)->shown = true;
    const Popups::Popup popup = *window.popups.at(depth);
    const bool panel = popup.kind == PopupKind::Panel;
    const float least_width = popup.kind == PopupKind::Submenu ? 0 : std::min(beside.width(), widest_popup);
    const Vec2 size = window.measure(popup.layer()).size;
    const OverlayOptions options{
        .position = popup_position(popup.kind, beside, size, window.popup_room(), Rect{{}, window.info.size}),
        .level = Level::Popup,
        .layout = {.min_size = {least_width, 0},
                   .max_width = widest_popup,
                   .spacing = Vec2{8, panel ? 4.0f : 2.0f},
                   .frame = popup_frame(ui.themed_text_style(), Margin::all(popup_margin))}};
    const auto entries = [&] {
        window.scope.popup_depth = depth + 1;
        ui.scroll_area("entries", {.max_height = max_height, .shrink = true}, [&] {
            ui.container({.frame = {.margin = Margin::symmetric(popup_inset, panel ? 3 : 0)}}, contents);
        });
    };
    float_layer(ui, popup.layer(), options, entries, Reach::Screen);
}

std::optional<PopupKind> enclosing_popup(Ui& ui) {
    const Popups::Popup* popup = popup_around(ui);
    return popup ? std::optional(popup->kind) : std::nullopt;
}

bool popup_just_opened(Ui& ui) {
    const Popups::Popup* popup = popup_around(ui);
    return popup && popup->opening_frame == ui.context().frame_number();
}

bool Ui::popup_open() const {
    return bool(context_.window().popups.top_layer());
}

void Ui::close_popup() {
    Window& window = context_.window();
    if (window.scope.popup_depth > 0)
        window.popups.dismiss(window.scope.popup_depth - 1);
    request_relayout();
}

bool Response::context_menu(Body entries) const {
    Window& window = ui->context().window();
    const Id opener = id.with("context_menu");
    Vec2& position = window.context_menu_position;
    // The innermost widget asks first.
    if (secondary_clicked && !window.popups.at(window.scope.popup_depth)) {
        position = ui->input().last_pointer;
        open_popup(*ui, opener, PopupKind::Menu);
    }
    show_popup(*ui, opener, {position, position}, entries);
    return is_popup_open(*ui, opener);
}

} // namespace korvel::gui
