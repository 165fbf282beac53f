#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>

#include "gui/core/input_queue.h"
#include "gui/core/interaction.h"
#include "gui/core/popups.h"
#include "gui/core/region.h"
#include "gui/core/tooltips.h"
#include "gui/render/shapes.h"
#include "gui/text/typesetter.h"
#include "gui/widget.h"
#include "gui/window_host.h"

namespace korvel::gui {

/// The base of a window, or something that floats above it.
struct Layer {
    Id id;
    Level level = Level::Base;
    ShapeList shapes;
    Rect rect;              ///< What a floating layer covers.
    bool on_screen = false; ///< The layer may reach beyond the window.
};

/// Where and how the next widget is drawn.
struct Scope {
    Id id;
    Region* region = nullptr;
    Layer* layer = nullptr;
    Rect clip;
    float opacity = 1;
    bool enabled = true;
    std::string_view
        why_disabled;     ///< What the widgets of a disabled scope say under the pointer, unless they say more.
    bool scrolls = false; ///< Inside a scroll area, where the available height is no limit.
    WheelAxes scrolled_by_wheel{}; ///< Along which a scroll area around the widget scrolls, and so takes the wheel.
    bool in_menu_bar = false;
    std::size_t popup_depth = 0;
};

/// Everything about one window, kept also while it is closed.
struct Window {
    // Shared with the desktop.
    Id id;
    WindowOptions options;
    WindowInfo info;
    InputQueue events;
    Cursor cursor = Cursor::Arrow;
    bool open = false;
    bool close_requested = false;
    bool focus_requested = false;
    bool had_focus = false; ///< In the pass before: a window that loses the focus hides its tooltip.
    /// The screen that the window is on, in its own points; unknown where the desktop does not say where windows are.
    std::optional<Rect> screen;

    // Kept from pass to pass.
    Input input;
    Interaction interaction;
    Popups popups;
    Tooltips tooltips;
    Vec2 context_menu_position;
    std::optional<float> content_height;
    std::unordered_map<Id, std::any> memory;
    std::unordered_map<Id, Measure> measures;
    std::uint64_t pass = 0;           ///< The last one that showed the window.
    std::uint64_t submitted_pass = 0; ///< The last one in which Enter ended the typing in a field.

    // Made anew in each pass.
    Scope scope;
    std::deque<Layer> layers;
    std::size_t layer_count = 0;
    std::unordered_map<Id, std::uint64_t> id_counts;
    std::vector<Widget> widgets;
    std::optional<Rect> scroll_target;
    float hidden_height = 0; ///< What a scrolling body lacks to show everything; negative when it has room to spare.
    float footer_top = unbounded;   ///< The top of the panels along its bottom edge, which hold its main buttons.
    float toasts_floor = unbounded; ///< The top of a card that holds its bottom-right corner, above which toasts go.

    /// What the container of this id measured in its last pass.
    Measure& measure(Id container);
    /// Where the popups of the window may go: anywhere on its screen, or else inside the window.
    Rect popup_room() const { return screen.value_or(Rect{{}, info.size}); }
    Layer& add_layer(Id layer_id, Level level);
    /// What was painted, back to front.
    std::vector<const ShapeList*> painted() const;
};

/// Changes the scope of a window until the end of a block.
class ScopeChange {
public:
    explicit ScopeChange(Window& window) : window_(window), saved_(window.scope) {}
    ScopeChange(const ScopeChange&) = delete;
    ~ScopeChange() { window_.scope = saved_; }
    Scope* operator->() const { return &window_.scope; }

private:
    Window& window_;
    Scope saved_;
};

/// The state of the whole interface. A shell feeds events to its windows, has it build frames and shows the result.
class Context {
public:
    explicit Context(const WindowOptions& main);

    /// Builds a frame, in as many passes as it takes for the layout to settle.
    void build_frame(double time_s, const std::function<void(Ui&)>& frame);
    /// When the next frame is due, if one is.
    std::optional<double> next_frame_s() const;

    /// Runs one pass of a window.
    void show(Id id, const WindowOptions& options, Body body);
    /// The window that is being drawn.
    Window& window() const { return *current_; }
    Window& main() { return windows.front(); }
    Window* find(Id id);
    /// Gives a window whose height follows its contents that height.
    void fit_height(Window& fitted);
    /// A size for a window within its limits and within the room that the desktop has: a window larger than that
    /// could not be seen whole, so the room wins over the least size of any window, the main one too.
    Vec2 size_on_screen(const Window& window, Vec2 size) const;

    double time_s() const { return time_s_; }
    std::uint64_t frame_number() const { return frame_number_; }
    void request_repaint(double after_s);
    void request_relayout() { relayout_ = true; }

    std::deque<Window> windows;
    Typesetter typesetter;
    ThemePalette theme = theme_style(true);
    float widest_window = unbounded;  ///< What the desktop has room for.
    float tallest_window = unbounded; ///< The same, below a window's title bar.
    std::function<std::string()> read_clipboard;
    std::function<void(std::string_view)> write_clipboard;
    std::function<void(std::string_view)> help_opener;
    std::optional<HistoryRequest> history_request;
    /// Drawn last in the window that the user works in, above all else there. It lasts one frame.
    struct FrontOverlay {
        Vec2 least_size; ///< Of a window that is to hold it; the main window holds it anyway.
        std::function<void(Ui&)> draw;
    };
    std::optional<FrontOverlay> front_overlay;
    bool describing = false; ///< Keep a `Widget` for everything that is drawn.
    bool animated = true;    ///< Switches and arrows take a moment to move.
    bool quit = false;

private:
    /// The window that has the keyboard, unless it is a dialog or smaller than `least_size`; else the main window.
    Id front_window(Vec2 least_size) const;
    void run_pass(const std::function<void(Ui&)>& frame);
    void adopt_options(Window& shown, const WindowOptions& options);
    /// When a dialog opens or closes: the main window shows nothing more for where its pointer was.
    void forget_pointer_of_main();
    void begin_window(Window& shown);
    void end_window(Window& shown);

    Ui ui_{*this};
    Window* current_ = nullptr;
    bool front_overlay_drawn_ = false; ///< In this pass.
    double time_s_ = 0;
    std::optional<double> repaint_s_ = 0;
    std::uint64_t frame_number_ = 0;
    std::uint64_t pass_ = 1;
    int unsettled_frames_ = 0;
    bool relayout_ = false;
    bool first_pass_ = false;
};

/// Sets the function that `wake` calls, or none.
void set_wake_hook(void (*hook)());
/// Whether `wake` was called since the last time.
bool take_wake();

/// The size that a container took.
struct Filled {
    Rect rect;
    float natural_width = 0;
};

/// Runs a body in a new region, in a frame.
Filled fill_region(Ui& ui, Id id, const Layout& layout, const Room& room, Body body, const GridOptions* grid = nullptr);
/// `Ui::container` with an id that the caller made.
Response add_container(Ui& ui, Id id, const Layout& layout, Body body, const GridOptions* grid = nullptr);
/// How far a floating layer may reach.
enum class Reach {
    Window,
    Screen, ///< Anywhere on the window's screen, as a desktop's menus do.
};
/// What a floating layer keeps from the edges of its window.
inline constexpr float window_margin = 4;
/// `Ui::overlay` with an id that the caller made.
Response float_layer(Ui& ui, Id id, const OverlayOptions& options, Body body, Reach reach = Reach::Window);
/// Shows the contents of every scroll area of a window from their start again, as in a window that opens anew.
void scroll_to_start(Window& window);
/// Takes room for an item that in a column stretches to its edge, and that needs `size`.
Rect allocate_stretched(Ui& ui, Vec2 size);
/// The top of something that goes under `beside`, or over it when only there is room.
float top_below_or_above(const Rect& beside, float height, const Rect& window);
/// The style that a window or a floating layer starts with.
Style default_style(const ThemePalette& theme);

} // namespace korvel::gui
