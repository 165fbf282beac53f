#include "gui/core/context.h"

#include <atomic>
#include <utility>

#include "base/numeric.h"
#include "base/scope_exit.h"

namespace korvel::gui {
namespace {

constexpr int max_passes = 5;
/// A layout that never settles is left as it is after this many frames, so that it cannot keep the processor busy.
constexpr int max_unsettled_frames = 3;
/// How often the sizes of containers that are no longer drawn are forgotten.
constexpr std::uint64_t passes_between_sweeps = 1024;

std::atomic<bool> woken;
std::atomic<void (*)()> wake_hook;

/// Whether the input may have changed something that was drawn before the widget that took it.
bool acts(const Input& input) {
    const auto changed = [](const ButtonState& button) { return button.pressed || button.released; };
    return !input.keys.empty() || !input.dropped_files.empty() || std::ranges::any_of(input.buttons, changed);
}

void forget_interaction(Window& window) {
    window.events = {};
    window.input = {};
    window.interaction = {};
    window.popups = {};
    window.tooltips = {};
    window.layers.clear();
    window.widgets.clear();
    window.layer_count = 0;
    window.open = window.info.focused = false;
}

} // namespace

void wake() {
    if (woken.exchange(true))
        return;
    if (const auto hook = wake_hook.load())
        hook();
}

void set_wake_hook(void (*hook)()) {
    wake_hook = hook;
}

bool take_wake() {
    return woken.exchange(false);
}

Style default_style(const ThemePalette& theme) {
    return {.text_color = theme.noninteractive.text,
            .selection_fill = theme.accent_fill,
            .selection_text = theme.on_accent};
}

Measure& Window::measure(Id container) {
    Measure& found = measures[container];
    found.last_pass = pass;
    return found;
}

Layer& Window::add_layer(Id layer_id, Level level) {
    if (layer_count == layers.size())
        layers.emplace_back();
    Layer& layer = layers[layer_count++];
    layer.id = layer_id;
    layer.level = level;
    layer.rect = {};
    layer.on_screen = false;
    layer.shapes.shapes.clear();
    layer.shapes.points.clear();
    return layer;
}

std::vector<const ShapeList*> Window::painted() const {
    std::vector<const ShapeList*> lists;
    for (const Level level : {Level::Base, Level::Floating, Level::Popup, Level::Tooltip, Level::Dragged})
        for (std::size_t i = 0; i < layer_count; ++i)
            if (layers[i].level == level)
                lists.push_back(&layers[i].shapes);
    return lists;
}

Context::Context(const WindowOptions& main) {
    Window& first = windows.emplace_back();
    first.id = main_window;
    adopt_options(first, main);
}

Window* Context::find(Id id) {
    const auto found = std::ranges::find(windows, id, &Window::id);
    return found == windows.end() ? nullptr : &*found;
}

void Context::build_frame(double time_s, const std::function<void(Ui&)>& frame) {
    time_s_ = time_s;
    ++frame_number_;
    repaint_s_.reset();
    for (int pass = 0; pass == 0 || (relayout_ && pass < max_passes && !quit); ++pass) {
        first_pass_ = pass == 0;
        run_pass(frame);
    }
    front_overlay.reset();
    unsettled_frames_ = relayout_ ? unsettled_frames_ + 1 : 0;
    if (relayout_ && unsettled_frames_ <= max_unsettled_frames)
        request_repaint(0);
    typesetter.forget_unused();
}

void Context::run_pass(const std::function<void(Ui&)>& frame) {
    ++pass_;
    relayout_ = false;
    front_overlay_drawn_ = false;
    show(main_window, main().options, [&] { frame(ui_); });
    for (Window& each : windows) {
        if (!each.open || each.pass == pass_)
            continue;
        if (each.options.centered)
            forget_pointer_of_main();
        forget_interaction(each);
    }
}

void Context::forget_pointer_of_main() {
    // What the pointer showed in the main window was under the dialog, or belongs to before it; where the pointer
    // goes next is news. The events already on their way still come first, so that no click is lost.
    main().events.push(event::PointerForgotten{});
}

Id Context::front_window(Vec2 least_size) const {
    // A dialog opens over the middle of the main window, and leaves its corners in sight.
    const auto found = std::ranges::find_if(windows, [&](const Window& each) {
        return each.open && each.info.focused && !each.info.minimized && !each.options.centered &&
               each.info.size.x >= least_size.x && each.info.size.y >= least_size.y;
    });
    return found == windows.end() ? main_window : found->id;
}

std::optional<double> Context::next_frame_s() const {
    const bool waiting = std::ranges::any_of(
        windows, [](const Window& each) { return each.open && (!each.events.empty() || each.close_requested); });
    return waiting ? time_s_ : repaint_s_;
}

void Context::request_repaint(double after_s) {
    const double due_s = time_s_ + max_of(after_s, 0.0);
    repaint_s_ = std::min(repaint_s_.value_or(due_s), due_s);
}

void Context::adopt_options(Window& shown, const WindowOptions& options) {
    const bool resized = !shown.open || options.size != shown.options.size;
    shown.options = options;
    if (!shown.open) {
        shown.info.pixels_per_point = main().info.pixels_per_point;
        scroll_to_start(shown);
        if (options.centered)
            forget_pointer_of_main();
        // A tooltip of another window would stay over the one that opens, its pointer resting where it was, and come
        // back where it was as soon as the pointer came back to it.
        for (Window& each : windows)
            if (&each != &shown && each.open)
                each.tooltips.hide();
        request_relayout();
    }
    shown.open = true;
    if (!resized)
        return;
    shown.info.size = size_on_screen(shown, options.size);
    fit_height(shown);
}

void Context::fit_height(Window& fitted) {
    if (!fitted.options.fit_height || !fitted.content_height)
        return;
    fitted.info.size = size_on_screen(fitted, {fitted.info.size.x, std::ceil(*fitted.content_height)});
    request_relayout();
}

Vec2 Context::size_on_screen(const Window& window, Vec2 size) const {
    const Vec2 within = Rect{window.options.min_size, window.options.max_size}.clamp(size);
    return Rect{{}, {widest_window, tallest_window}}.clamp(within);
}

void Context::show(Id id, const WindowOptions& options, Body body) {
    Window* shown = find(id);
    if (!shown)
        (shown = &windows.emplace_back())->id = id;
    if (shown->pass == pass_)
        return;
    const ScopeExit restore([this, outer = current_] { current_ = outer; });
    current_ = shown;
    adopt_options(*shown, options);
    begin_window(*shown);

    const Measure none;
    Region root({}, {shown->scope.clip, shown->info.size.x}, default_style(theme), none, nullptr);
    shown->scope.region = &root;
    ui_.painter().fill(shown->scope.clip, theme.panel_fill);
    body();
    // The main window ends last, and takes the overlay when the window in front was not shown.
    if (front_overlay && !front_overlay_drawn_ &&
        (id == main_window || id == front_window(front_overlay->least_size))) {
        front_overlay_drawn_ = true;
        front_overlay->draw(ui_);
    }
    shown->tooltips.end_pass(ui_);
    end_window(*shown);
}

void Context::begin_window(Window& shown) {
    shown.pass = pass_;
    shown.layer_count = 0;
    shown.id_counts.clear();
    shown.widgets.clear();
    shown.scroll_target.reset();
    shown.footer_top = unbounded;
    shown.toasts_floor = unbounded;
    shown.cursor = Cursor::Arrow;
    shown.scope = {.id = shown.id, .layer = &shown.add_layer({}, Level::Base), .clip = {{}, shown.info.size}};

    Input& input = shown.input;
    forget_events(input);
    if (first_pass_ && shown.events.deliver(input))
        shown.close_requested = true;
    if (acts(input) || shown.close_requested)
        request_relayout();
    else if (input.dragging ? input.pointer_delta != Vec2{} : input.scroll != Vec2{} || input.zoom != 1)
        request_repaint(0);
    shown.interaction.begin_pass(input);
    if (std::exchange(shown.had_focus, shown.info.focused) && !shown.info.focused)
        shown.tooltips.hide();
    shown.tooltips.begin_pass(input);
    shown.popups.begin_pass(input, shown.interaction);
    shown.interaction.navigate(input, shown.popups.top_layer());
}

void Context::end_window(Window& shown) {
    shown.popups.end_pass();
    if (shown.interaction.end_pass(shown.input))
        request_relayout();
    quit |= std::exchange(shown.close_requested, false) && shown.id == main_window;
    shown.layers.resize(shown.layer_count);
    if (pass_ % passes_between_sweeps == 0)
        std::erase_if(shown.measures, [&](const auto& entry) { return entry.second.last_pass != pass_; });
}

} // namespace korvel::gui
