#include "gui/core/tooltips.h"

#include "base/language.h"
#include "gui/core/context.h"
#include "gui/widgets/containers.h"

#include <utility>

namespace korvel::gui {
namespace {

constexpr double delay_s = 0.45;
constexpr float distance = 4;
/// The tooltip of a taller widget appears at the pointer.
constexpr float tallest_owner = 60;

/// The description of a widget, for a test to find it by its tooltip; null while the frame is not described.
Widget* description(const Response& widget) {
    Context& context = widget.ui->context();
    if (!context.describing)
        return nullptr;
    std::vector<Widget>& widgets = context.window().widgets;
    if (std::ranges::find(widgets, widget.id, &Widget::id) == widgets.end())
        widget.ui->describe(widget, {});
    return &*std::ranges::find(widgets, widget.id, &Widget::id);
}

void record(const Response& widget, std::string_view text) {
    if (Widget* described = description(widget))
        described->tooltip = text;
}

/// Whether the widget opened a menu or list that is open: its tooltip would cover that.
bool opened_popup(Window& window, Id widget) {
    for (std::size_t depth = 0; const Popups::Popup* popup = window.popups.at(depth); ++depth)
        if (popup->opener == widget)
            return true;
    return false;
}

/// Whether the widget is an entry of an open menu or list, where the entries below it stand in the way.
bool is_popup_entry(Window& window, const Rect& widget) {
    for (std::size_t depth = 0; const Popups::Popup* popup = window.popups.at(depth); ++depth) {
        if (popup->kind == PopupKind::Panel)
            continue;
        const auto end = window.layers.begin() + static_cast<std::ptrdiff_t>(window.layer_count);
        const auto layer = std::ranges::find(window.layers.begin(), end, popup->layer(), &Layer::id);
        if (layer != end && layer->rect.contains(widget.center()))
            return true;
    }
    return false;
}

/// Beside an entry, to the right where the screen leaves room and else to the left, so that no other entry is covered.
Vec2 beside_entry(const Rect& entry, float width, const Rect& room) {
    const float right = entry.right() + distance;
    return {right + width <= room.right() ? right : entry.left() - distance - width, entry.top()};
}

} // namespace

void Tooltips::begin_pass(const Input& input) {
    best_.reset();
    entered_ = shown_ && current_.anchor && input.pointer && !current_.rect.contains(*input.pointer) &&
               area_.expanded(distance + 1).contains(*input.pointer);
    dismissed_ |= !entered_ && (input.any_down() || !input.keys.empty() || input.scroll != Vec2{});
    shown_ &= !dismissed_;
}

void Tooltips::offer(Offer offered) {
    if (best_ && best_->owner == offered.owner) {
        if (offered.overrides || !best_->overrides)
            best_->text = std::move(offered.text);
        if (offered.anchor)
            best_->anchor = std::move(offered.anchor);
        best_->overrides |= offered.overrides;
    } else if (!best_ || offered.rect.area() < best_->rect.area()) {
        best_ = std::move(offered);
    }
}

void Tooltips::offer_contents(Ui& ui, const Response& widget, Body contents) {
    offer({.owner = widget.id, .rect = widget.rect});
    if (shown_ && current_.owner == widget.id && current_.text.empty())
        draw(ui, contents);
}

void Tooltips::end_pass(Ui& ui) {
    const Input& input = ui.input();
    Offer chosen = best_.value_or(Offer{});
    if (chosen.owner != current_.owner) {
        if (shown_)
            ui.request_relayout();
        shown_ = false;
        dismissed_ = input.any_down();
        rests_since_s_ = ui.time();
    }
    current_ = std::move(chosen);
    covered_ &= input.pointer_delta == Vec2{};
    if (!current_.owner || dismissed_ || covered_)
        return;
    if (opened_popup(ui.context().window(), current_.owner)) {
        if (std::exchange(shown_, false))
            ui.request_relayout();
        return;
    }
    if (input.pointer_delta != Vec2{})
        rests_since_s_ = ui.time();
    if (!shown_) {
        const double wait_s = rests_since_s_ + delay_s - ui.time();
        if (wait_s > 0.001)
            return ui.request_repaint(wait_s);
        shown_ = true;
        beside_ =
            current_.rect.height() > tallest_owner ? Rect::from_size(input.last_pointer, {16, 16}) : current_.rect;
        beside_.min.x = std::max(beside_.min.x, input.last_pointer.x - 80);
        beside_entries_ = is_popup_entry(ui.context().window(), current_.rect);
        if (beside_entries_)
            beside_ = current_.rect;
        ui.request_relayout();
    }
    if (!current_.text.empty())
        draw(ui, [&] { draw_text(ui); });
}

void Tooltips::draw(Ui& ui, Body contents) {
    const Id layer = current_.owner.with("tooltip");
    const Rect window = ui.window_rect();
    const Vec2 size = ui.context().window().measure(layer).size;
    // Like the menu it explains, the tooltip of an entry may leave a small window.
    const Rect room = ui.context().window().popup_room();
    const OverlayOptions options{
        .position = beside_entries_
                        ? beside_entry(beside_, size.x, room)
                        : Vec2{beside_.left(), top_below_or_above(beside_.expanded(distance), size.y, window)},
        .level = Level::Tooltip,
        .interactive = current_.anchor.has_value(),
        .layout = {.max_width = std::clamp(window.width() - 32, 160.0f, 500.0f),
                   .frame = popup_frame(ui.themed_text_style(), Margin::symmetric(9, 7))}};
    area_ = float_layer(ui, layer, options, contents, beside_entries_ ? Reach::Screen : Reach::Window).rect;
}

void Tooltips::draw_text(Ui& ui) {
    ui.label(current_.text, {.color = ui.themed_text_style().inactive.text});
    if (!current_.anchor)
        return;
    ui.space(4);
    ui.row([&] {
        if (ui.button(tr("Documentation", "Documentation"))) {
            ui.context().help_opener(*current_.anchor);
            dismissed_ = true;
        }
        ui.label("F1", {.color = ui.themed_text_style().text_muted});
    });
}

Response Response::tooltip(std::string_view text) const {
    if (text.empty())
        return *this;
    record(*this, text);
    Tooltips& tooltips = ui->context().window().tooltips;
    if (tooltips.concerns(*this))
        tooltips.offer({id, rect, std::string(text)});
    return *this;
}

Response Response::tooltip(Body contents) const {
    Tooltips& tooltips = ui->context().window().tooltips;
    if (tooltips.concerns(*this))
        tooltips.offer_contents(*ui, *this, contents);
    return *this;
}

Response Response::on_hover_help(std::string_view text, std::string_view anchor) const {
    Context& context = ui->context();
    if (!context.help_opener)
        return tooltip(text);
    record(*this, text);
    Tooltips& tooltips = context.window().tooltips;
    if (!tooltips.concerns(*this))
        return *this;
    if (ui->input().take_key(Key::F1, Chord::NoCtrl))
        context.help_opener(anchor);
    tooltips.offer({id, rect, std::string(text), std::string(anchor)});
    return *this;
}

Response Response::disabled_tooltip(std::string_view reason, std::string_view anchor) const {
    if (enabled || reason.empty())
        return *this;
    if (Widget* described = description(*this))
        described->tooltip = described->disabled_reason = reason;
    Context& context = ui->context();
    Tooltips& tooltips = context.window().tooltips;
    if (!tooltips.concerns(*this))
        return *this;
    const bool with_help = !anchor.empty() && context.help_opener;
    if (with_help && ui->input().take_key(Key::F1, Chord::NoCtrl))
        context.help_opener(anchor);
    tooltips.offer({.owner = id,
                    .rect = rect,
                    .text = std::string(reason),
                    .anchor = with_help ? std::optional<std::string>(anchor) : std::nullopt,
                    .overrides = true});
    return *this;
}

} // namespace korvel::gui
