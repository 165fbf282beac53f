#include "gui/tests/support/driver.h"

#include <stdexcept>
#include <thread>
#include <utility>

#include <imgui.h>
#include <stb/stb_image_write.h>

#include "base/clock.h"
#include "base/format.h"
#include "base/tests/support/wait_limit.h"
#include "gui/core/context.h"
#include "gui/render/tessellator.h"
#include "gui/tests/support/rasteriser.h"
#include "gui/widgets/labels.h"

namespace korvel::gui {
namespace {

constexpr double frame_s = 1.0 / 60;
constexpr double tooltip_wait_s = 0.5;

bool is_control(const Widget& widget) {
    return widget.role == Role::Switch || widget.role == Role::Combo || widget.role == Role::Number ||
           widget.role == Role::TextField;
}

bool is_field(const Widget& widget) {
    return widget.role == Role::Number || widget.role == Role::TextField;
}
bool is_switch(const Widget& widget) {
    return widget.role == Role::Switch;
}
bool is_combo(const Widget& widget) {
    return widget.role == Role::Combo;
}

bool share_a_row(const Widget& a, const Widget& b) {
    return a.window == b.window && a.level == b.level && a.rect.top() < b.rect.bottom() &&
           b.rect.top() < a.rect.bottom();
}

[[noreturn]] void report_missing(std::string_view what, std::string_view label, const std::vector<Widget>& widgets) {
    std::string text = sformat("no {} {:?} among:", what, label);
    for (const Widget& widget : widgets)
        if (!widget.label.empty() || !widget.value.empty())
            sformat_to(text, " [{}]", widget.label.empty() ? widget.value : widget.label);
    throw std::runtime_error(text);
}

/// The positions of the widgets that a text names, by the first way of naming that any of them has.
std::vector<std::size_t> named(const std::vector<Widget>& widgets, std::string_view name) {
    std::vector<std::size_t> found;
    for (const auto text : {&Widget::label, &Widget::value, &Widget::tooltip}) {
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            const std::string& own = widgets[i].*text;
            if (own == name || (!own.empty() && trim_label_end(own) == trim_label_end(name)))
                found.push_back(i);
        }
        if (!found.empty())
            break;
    }
    return found;
}

/// The control of a label: the widget itself, else the nearest one on its row, else the one that follows it.
const Widget* control_of(const std::vector<Widget>& widgets, std::size_t label, bool (*wanted)(const Widget&)) {
    const Widget& name = widgets[label];
    if (wanted(name))
        return &name;
    if (label > 0 && is_switch(widgets[label - 1]) && wanted(widgets[label - 1]) &&
        share_a_row(name, widgets[label - 1]) && std::abs(name.rect.left() - widgets[label - 1].rect.right()) < 10)
        return &widgets[label - 1];
    const Widget* nearest = nullptr;
    const auto distance = [&](const Widget& other) {
        const float ahead = other.rect.left() - name.rect.left();
        return ahead >= 0 ? ahead : 1e4f - ahead;
    };
    for (const Widget& other : widgets)
        if (wanted(other) && share_a_row(name, other) && (!nearest || distance(other) < distance(*nearest)))
            nearest = &other;
    if (nearest)
        return nearest;
    const auto next = std::ranges::find_if(widgets.begin() + std::ptrdiff_t(label) + 1, widgets.end(),
                                           [](const Widget& other) { return other.role != Role::Other; });
    return next != widgets.end() && wanted(*next) ? &*next : nullptr;
}

Widget find_control(const std::vector<Widget>& widgets, std::string_view label, std::size_t nth,
                    bool (*wanted)(const Widget&)) {
    for (const std::size_t index : named(widgets, label))
        if (const Widget* control = control_of(widgets, index, wanted); control && nth-- == 0)
            return *control;
    report_missing("such control for", label, widgets);
}

} // namespace

struct Driver::State {
    State(std::function<void(Ui&)> body, const DriverOptions& options)
        : frame(std::move(body)), context({.size = options.size}), tessellator(context.typesetter.fonts()) {
        context.describing = true;
        context.animated = false;
        context.theme = theme_style(options.dark);
        context.main().info.pixels_per_point = options.scale;
        context.main().info.focused = true;
        context.read_clipboard = [this] { return clipboard; };
        context.write_clipboard = [this](std::string_view text) { clipboard = text; };
    }

    Window& window() { return *context.find(in_use); }

    void use(Id id) {
        if (id != in_use)
            if (Window* left = context.find(in_use); left && left->open)
                let_go(*left);
        in_use = id;
        for (Window& each : context.windows)
            each.info.focused = each.id == id;
    }

    void build() {
        take_wake();
        context.build_frame(time_s, frame);
        std::erase_if(known, [&](Id id) { return !context.find(id)->open; });
        if (!window().open)
            use(known.back());
        for (Window& each : context.windows) {
            const bool opened = each.open && std::ranges::find(known, each.id) == known.end();
            if (opened)
                known.push_back(each.id);
            if (std::exchange(each.focus_requested, false) || opened)
                use(each.id);
        }
    }

    /// What the desktop does for a window that loses the focus: it never hears of the keys and buttons let go
    /// elsewhere.
    static void let_go(Window& window) {
        window.events.push(Modifiers{});
        for (const MouseButton button : {MouseButton::Primary, MouseButton::Secondary, MouseButton::Middle})
            if (window.input.button(button).down)
                window.events.push(event::Button{button, false});
    }

    /// Sends an event to the window in use and builds the frames that it takes.
    void send(Event event) {
        Window& target = window();
        target.events.push(std::move(event));
        do
            build();
        while (target.open && !target.events.empty());
    }

    /// Scrolls a widget into view and gives the middle of what can be seen of it.
    Vec2 reach(const Widget& widget) {
        use(widget.window);
        if (widget.level != Level::Tooltip) {
            window().events.push(event::PointerLeft{});
            if (widget.rect.intersection(widget.clip) != widget.rect)
                window().interaction.reveal = widget.id;
            build();
            use(widget.window);
        }
        const auto now = std::ranges::find(window().widgets, widget.id, &Widget::id);
        const Widget& found = now == window().widgets.end() ? widget : *now;
        const Rect visible = found.rect.intersection(found.clip);
        if (visible.empty())
            throw std::runtime_error(sformat("{:?} is out of sight", found.label + found.value));
        return visible.center();
    }

    ImDrawList& tessellate() {
        return tessellator.tessellate(window().painted(), window().info.size, window().info.pixels_per_point);
    }

    std::function<void(Ui&)> frame;
    Context context;
    Tessellator tessellator;
    std::vector<Id> known;
    Id in_use = main_window;
    Modifiers held;
    std::string clipboard;
    double time_s = 0;
};

Driver::Driver(std::function<void(Ui&)> body, const DriverOptions& options)
    : state_(std::make_unique<State>(std::move(body), options)) {
    frame();
}

Driver::~Driver() = default;

void Driver::frame() {
    state_->build();
}

void Driver::advance(double seconds) {
    const double end_s = state_->time_s + seconds;
    if (take_wake())
        frame();
    while (state_->time_s < end_s) {
        const std::optional<double> due_s = state_->context.next_frame_s();
        state_->time_s = std::min(end_s, std::max(due_s.value_or(end_s), state_->time_s + frame_s));
        if (due_s && *due_s <= end_s + 1e-9)
            frame();
    }
}

bool Driver::run_until(const std::function<bool()>& done, double timeout_s) {
    for (const testing_support::WaitLimit limit(from_seconds(timeout_s)); frame(), !done(); state_->time_s += frame_s) {
        if (limit.passed())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::optional<double> Driver::next_frame_in() const {
    const std::optional<double> due_s = state_->context.next_frame_s();
    return due_s ? std::optional(std::max(0.0, *due_s - state_->time_s)) : std::nullopt;
}

std::vector<Widget> Driver::widgets() const {
    std::vector<Widget> all;
    for (const Window& each : state_->context.windows)
        all.insert(all.end(), each.widgets.begin(), each.widgets.end());
    std::ranges::stable_sort(all, {}, [&](const Widget& widget) {
        return std::pair{widget.level != Level::Popup, widget.window != state_->in_use};
    });
    return all;
}

bool Driver::has(std::string_view label) const {
    return !named(widgets(), label).empty();
}

bool Driver::shows(std::string_view part) const {
    return std::ranges::any_of(
        widgets(), [&](const Widget& widget) { return widget.label.contains(part) || widget.value.contains(part); });
}

Widget Driver::find(std::string_view label, std::size_t nth) const {
    const std::vector<Widget> all = widgets();
    const std::vector<std::size_t> found = named(all, label);
    if (nth >= found.size())
        report_missing("widget", label, all);
    return all[found[nth]];
}

Widget Driver::control(std::string_view label, std::size_t nth) const {
    return find_control(widgets(), label, nth, is_control);
}

void Driver::click(std::string_view label, std::size_t nth) {
    // A heading often has the words of the button under it.
    const std::vector<Widget> all = widgets();
    std::vector<std::size_t> found = named(all, label);
    std::ranges::stable_partition(found, [&](std::size_t i) { return all[i].role != Role::Label; });
    if (nth >= found.size())
        report_missing("widget", label, all);
    click(all[found[nth]]);
}

void Driver::click(const Widget& widget, MouseButton button) {
    click_at(state_->reach(widget), button);
}

void Driver::hover(std::string_view label, std::size_t nth) {
    hover(find(label, nth));
}

void Driver::hover(const Widget& widget) {
    move_to(state_->reach(widget));
    advance(tooltip_wait_s);
}

void Driver::enter(std::string_view label, std::string_view text, std::size_t nth) {
    enter(find_control(widgets(), label, nth, is_field), text);
}

void Driver::enter(const Widget& field, std::string_view text) {
    enter_text(field, text, &Driver::type);
}

void Driver::enter_key_by_key(std::string_view label, std::string_view text, std::size_t nth) {
    enter_text(find_control(widgets(), label, nth, is_field), text, &Driver::type_key_by_key);
}

void Driver::enter_text(const Widget& field, std::string_view text, void (Driver::*typing)(std::string_view)) {
    click(field);
    if (!state_->window().interaction.typing())
        return;
    key(Key::A, {.ctrl = true});
    text.empty() ? key(Key::Backspace) : (this->*typing)(text);
    state_->window().interaction.set_focus({});
    frame();
    frame();
}

void Driver::toggle(std::string_view label, std::size_t nth) {
    click(find_control(widgets(), label, nth, is_switch));
}

void Driver::choose(std::string_view label, std::string_view entry, std::size_t nth) {
    if (const Widget combo = find_control(widgets(), label, nth, is_combo); !combo.selected)
        click(combo);
    click(entry);
}

void Driver::drag(const Widget& widget, Vec2 by) {
    const Vec2 from = state_->reach(widget);
    drag(from, from + by);
}

void Driver::move_to(Vec2 position) {
    state_->send(event::PointerMoved{position});
}

void Driver::press(MouseButton button) {
    state_->send(event::Button{button, true});
}

void Driver::release(MouseButton button) {
    state_->send(event::Button{button, false});
}

void Driver::click_at(Vec2 position, MouseButton button) {
    move_to(position);
    press(button);
    release(button);
}

void Driver::double_click_at(Vec2 position) {
    click_at(position);
    state_->send(event::Button{MouseButton::Primary, true, 2});
    release();
}

void Driver::drag(Vec2 from, Vec2 to, MouseButton button) {
    move_to(from);
    press(button);
    move_to((from + to) / 2);
    move_to(to);
    release(button);
}

void Driver::wheel(Vec2 notches) {
    state_->send(event::Wheel{notches});
    frame();
}

void Driver::hold(Modifiers modifiers) {
    state_->send(state_->held = modifiers);
}

void Driver::key(Key key, Modifiers modifiers) {
    Window& target = state_->window();
    target.events.push(modifiers);
    state_->send(KeyPress{key, modifiers});
    target.input.modifiers = state_->held;
}

void Driver::type(std::string_view text) {
    state_->send(KeyPress{.text = std::string(text)});
}

void Driver::type_key_by_key(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1; // a UTF-8 character whole
        while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
            ++length;
        type(text.substr(at, length));
        at += length;
    }
}

void Driver::drop_file(std::string path) {
    state_->send(event::FileDropped{std::move(path)});
}

std::vector<std::string> Driver::window_titles() const {
    std::vector<std::string> titles;
    for (const Id id : state_->known)
        titles.push_back(state_->context.find(id)->options.title);
    return titles;
}

bool Driver::has_window(Id id) const {
    return std::ranges::find(state_->known, id) != state_->known.end();
}

void Driver::use_window(Id id) {
    if (!has_window(id))
        throw std::runtime_error("no such window among: " + join(window_titles(), ", "));
    state_->use(id);
    frame();
}

void Driver::use_window_titled(std::string_view title) {
    const auto found =
        std::ranges::find(state_->known, title, [&](Id id) { return state_->context.find(id)->options.title; });
    use_window(found == state_->known.end() ? Id() : *found);
}

Id Driver::window_in_use() const {
    return state_->in_use;
}

const WindowOptions& Driver::window_options() const {
    return state_->window().options;
}

Vec2 Driver::window_size() const {
    return state_->window().info.size;
}

void Driver::resize(Vec2 size) {
    state_->window().info.size = Rect{window_options().min_size, window_options().max_size}.clamp(size);
    frame();
}

void Driver::close_window() {
    state_->send(event::CloseRequested{});
}

bool Driver::quit_requested() const {
    return state_->context.quit;
}

Cursor Driver::cursor() const {
    return state_->window().cursor;
}

std::string& Driver::clipboard() {
    return state_->clipboard;
}

std::vector<std::string> Driver::clipped_labels() const {
    std::vector<std::string> labels;
    const Window& window = state_->window();
    for (const Widget& widget : window.widgets) {
        const Rect room = widget.clip.expanded(1);
        const bool sideways = widget.rect.left() < room.left() || widget.rect.right() > room.right();
        if (widget.role != Role::Other && (sideways || (!widget.scrolls && widget.rect.bottom() > room.bottom())))
            labels.push_back(widget.label.empty() ? widget.value : widget.label);
    }
    return labels;
}

std::size_t Driver::tessellate() {
    return std::size_t(state_->tessellate().VtxBuffer.Size);
}

Image Driver::render() {
    const Vec2 size = window_size() * state_->window().info.pixels_per_point;
    Image picture{.width = int(std::lround(size.x)), .height = int(std::lround(size.y))};
    picture.pixels.assign(std::size_t(picture.width * picture.height), black);
    rasterise(state_->tessellate(), picture);
    return picture;
}

void Driver::screenshot(const std::filesystem::path& file) {
    const Image picture = render();
    if (!stbi_write_png(file.c_str(), picture.width, picture.height, sizeof(Color), picture.pixels.data(), 0))
        throw std::runtime_error(sformat("cannot write {}", file));
}

} // namespace korvel::gui
