#include "gui/ui.h"

#include "base/format.h"
#include "gui/core/context.h"

#include <utility>

namespace korvel::gui {
namespace {

constexpr float disabled_opacity = 0.5f;
constexpr double animation_s = 0.12;

struct Animation {
    bool on;
    double switched_s;
    float from;
};

} // namespace

void Ui::enabled_if(bool enabled, Body body) {
    enabled_if(enabled, {}, body);
}

void Ui::enabled_if(bool enabled, std::string_view why_disabled, Body body) {
    const ScopeChange scope(context_.window());
    if (scope->enabled && !enabled) {
        scope->opacity *= disabled_opacity;
        scope->why_disabled = why_disabled;
    }
    scope->enabled &= enabled;
    body();
}

void Ui::faded(float opacity, Body body) {
    const ScopeChange scope(context_.window());
    scope->opacity *= opacity;
    body();
}

void Ui::with_id(Id id, Body body) {
    const ScopeChange scope(context_.window());
    scope->id = scope->id.with(id);
    body();
}

void Ui::clipped(const Rect& rect, Body body) {
    const ScopeChange scope(context_.window());
    scope->clip = scope->clip.intersection(rect);
    body();
}

Response Ui::allocate(Vec2 size, Sense sense, Id kind) {
    return interact(allocate(size), next_id(kind), sense);
}

Response Ui::interact(const Rect& rect, Id id, Sense sense) {
    Window& window = context_.window();
    const Scope& scope = window.scope;
    const Target target{id, scope.layer->id, rect.intersection(scope.clip), sense, scope.enabled};
    Response response = window.interaction.interact(window.input, target, rect);
    response.ui = this;
    if (id && window.interaction.reveal == id) {
        window.interaction.reveal = {};
        scroll_to(rect);
    }
    return response;
}

Id Ui::next_id(Id kind) {
    Window& window = context_.window();
    const Id family = window.scope.id.with(kind);
    return family.at(window.id_counts[family]++);
}

void Ui::describe(const Response& response, const Description& description) {
    Window& window = context_.window();
    const bool explained = !response.enabled && !window.scope.why_disabled.empty() && description.role != Role::Label;
    if (explained && window.tooltips.concerns(response))
        window.tooltips.offer({.owner = response.id,
                               .rect = response.rect,
                               .text = std::string(window.scope.why_disabled),
                               .overrides = true});
    if (!context_.describing)
        return;
    window.widgets.push_back({.id = response.id,
                              .window = window.id,
                              .role = description.role,
                              // As the window shows them (see the typesetter).
                              .label = escape_message(description.label),
                              .value = escape_message(description.value),
                              .rect = response.rect,
                              .clip = window.scope.clip,
                              .level = window.scope.layer->level,
                              .enabled = response.enabled,
                              .selected = description.selected,
                              .scrolls = window.scope.scrolls});
    if (explained)
        window.widgets.back().tooltip = window.widgets.back().disabled_reason = window.scope.why_disabled;
}

Painter Ui::painter() const {
    const Scope& scope = context_.window().scope;
    return {scope.layer->shapes, context_.typesetter, scope.clip, scope.region->style.text_color, scope.opacity};
}

TextLayoutRef Ui::layout_text(std::string_view text, const TextStyle& style, const TextFit& fit) const {
    return context_.typesetter.layout(text, style, fit);
}

TextLayoutRef Ui::layout_text(std::span<const TextRun> runs, const TextFit& fit) const {
    return context_.typesetter.layout(runs, fit);
}

Vec2 Ui::text_size(std::string_view text, const TextStyle& style) const {
    return layout_text(text, style)->size;
}

std::any& Ui::memory_slot(Id key) {
    return context_.window().memory[key];
}

float Ui::animate(Id id, bool on) {
    if (!context_.animated)
        return on ? 1 : 0;
    auto& state = memory<std::optional<Animation>>(id);
    if (!state)
        state = {on, time(), on ? 1.0f : 0.0f};
    const auto travelled = float((time() - state->switched_s) / animation_s);
    const float linear = std::clamp(state->from + (state->on ? travelled : -travelled), 0.0f, 1.0f);
    if (state->on != on)
        state = {on, time(), linear};
    if (linear != (on ? 1 : 0))
        request_repaint();
    const float rest = on ? 1 - linear : linear;
    return on ? 1 - rest * rest * rest : rest * rest * rest;
}

const ThemePalette& Ui::themed_text_style() const {
    return context_.theme;
}

void Ui::set_theme(bool dark, ColorScheme scheme) {
    const ThemePalette palette = theme_style(dark, scheme);
    if (palette.dark == themed_text_style().dark && palette.accent == themed_text_style().accent)
        return;
    context_.theme = palette;
    request_relayout();
}

Style& Ui::style() {
    return context_.window().scope.region->style;
}

bool Ui::enabled() const {
    return context_.window().scope.enabled;
}

float Ui::opacity() const {
    return context_.window().scope.opacity;
}

Input& Ui::input() {
    return context_.window().input;
}

Vec2 Ui::take_wheel_unscrolled(WheelAxes wanted) {
    const WheelAxes& scrolled = context_.window().scope.scrolled_by_wheel;
    Vec2& wheel = input().scroll;
    return {wanted.x && !scrolled.x ? std::exchange(wheel.x, 0) : 0,
            wanted.y && !scrolled.y ? std::exchange(wheel.y, 0) : 0};
}

void Ui::set_cursor(Cursor shape) {
    context_.window().cursor = shape;
}

void Ui::set_focus(Id id) {
    Interaction& interaction = context_.window().interaction;
    if (interaction.focus() != id)
        request_relayout();
    interaction.set_focus(id);
}

bool Ui::has_focus() const {
    return bool(context_.window().interaction.focus());
}

bool Ui::editing_text() const {
    return context_.window().interaction.typing();
}

std::string Ui::clipboard() const {
    return context_.read_clipboard();
}

void Ui::set_clipboard(std::string_view text) {
    context_.write_clipboard(text);
}

double Ui::time() const {
    return context_.time_s();
}

void Ui::request_repaint(double after_seconds) {
    context_.request_repaint(after_seconds);
}

void Ui::request_relayout() {
    context_.request_relayout();
}

void Ui::window(Id id, const WindowOptions& options, Body body) {
    context_.show(id, options, body);
}

Id Ui::window_id() const {
    return context_.window().id;
}

const WindowInfo& Ui::window_info() const {
    return context_.window().info;
}

Rect Ui::window_rect() const {
    return {{}, window_info().size};
}

bool Ui::close_requested() const {
    return context_.window().close_requested;
}

void Ui::cancel_close() {
    context_.window().close_requested = false;
}

void Ui::quit() {
    context_.quit = true;
}

void Ui::focus_window(Id id) {
    if (Window* found = context_.find(id); found && found->open)
        found->focus_requested = true;
}

Response Response::cursor(Cursor shape) const {
    if (enabled && (hovered || dragged))
        ui->set_cursor(shape);
    return *this;
}

} // namespace korvel::gui
