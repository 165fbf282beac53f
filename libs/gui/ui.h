#pragma once

#include <any>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

#include "gui/layout.h"
#include "gui/response.h"
#include "gui/window.h"

namespace korvel::gui {

class Context;
class Form;

/// What kind of thing a widget is, for those who look for it by its label.
enum class Role { Label, Button, Switch, Choice, Combo, Number, TextField, Progress, Other };

/// What a widget shows, in words.
struct Description {
    Role role = Role::Other;
    std::string_view label;
    std::string_view value;
    bool selected = false;
};

/// The interface while a frame is being built: the current window and the place in it where the next item goes.
/// Containers are members and run their body at once; widgets are functions that take the `Ui` first.
///
/// Whatever depends on a size that is not known yet (a centred row, the columns of a grid) uses the size from the frame
/// before. When that turns out wrong the frame is built again, without the input, before anything is shown.
class Ui {
public:
    explicit Ui(Context& context) : context_(context) {}
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    // ---- The two widgets that every window has (more in widgets/) ----

    /// A text, wrapped to the available width.
    Response label(std::string_view text, const TextStyle& style = {});
    /// A plain button.
    Response button(std::string_view text);

    // ---- Containers ----

    /// Items from left to right, centred vertically.
    Response row(Body body);
    /// Items from the right edge leftwards. As the last item of a row it right-aligns the rest of that row.
    Response row_from_right(Body body);
    /// Items from left to right, continuing on further lines.
    Response wrapping_row(Body body);
    /// Items from top to bottom.
    Response column(Body body);
    /// The general container, of which the others are special cases.
    Response container(const Layout& layout, Body body);
    /// `count` columns of equal width; the body gets the index of each.
    Response columns(std::size_t count, BodyOf<std::size_t> body);
    /// A card as wide as the available width, followed by a gap; an empty title shows no title row.
    Response titled_card(std::string_view title, Body body);
    Response titled_card(Body body) { return titled_card({}, body); }
    /// Rows of a label and a control, aligned in two columns (form.h).
    Response form_grid(Id id, BodyOf<Form&> body);
    /// A table; call `end_row` after the cells of each row.
    Response grid(Id id, const GridOptions& options, Body body);
    Response grid(Id id, Body body) { return grid(id, {}, body); }
    /// Ends the row of a grid or the line of a wrapping row.
    void end_row();
    /// Takes the available space and scrolls what does not fit.
    ScrollResult scroll_area(Id id, const ScrollOptions& options, Body body);
    ScrollResult scroll_area(Id id, Body body) { return scroll_area(id, {}, body); }
    /// Cuts a strip off the available space; panels come before what fills the rest.
    Response panel(Side side, Id id, const PanelOptions& options, Body body);
    /// Lays the body out in `rect` without taking room in the current container.
    Response place(const Rect& rect, const Layout& layout, Body body);
    /// Floats the body above the window's contents.
    Response overlay(Id id, const OverlayOptions& options, Body body);
    /// Keeps the toasts of this pass above `card`, which holds the window's bottom-right corner.
    void keep_toasts_above(const Rect& card);

    // ---- Scopes: they change how items look or are named, not where they go, so they may span cells of a grid ----

    /// Greys the body and makes it inert unless `enabled`.
    void enabled_if(bool enabled, Body body);
    /// The same, and while disabled each control of the body says `why_disabled` under the pointer, unless it gives
    /// a reason of its own.
    void enabled_if(bool enabled, std::string_view why_disabled, Body body);
    /// Multiplies the opacity of the body, which stays usable.
    void faded(float opacity, Body body);
    /// Ties the state of the body's widgets to `id`; for list items that move or come and go.
    void with_id(Id id, Body body);
    /// Hides what the body draws outside `rect`.
    void clipped(const Rect& rect, Body body);

    // ---- Space ----

    /// Adds empty space along the flow.
    void space(float points);
    /// Makes the distance to the next item exactly `points`.
    void gap(float points = metrics::block_gap);
    /// A thin line across the flow.
    void separator(float spacing = 6);
    /// Where the next item goes, up to the container's limits.
    Rect available_rect() const;
    float available_width() const { return available_rect().width(); }
    float available_height() const { return available_rect().height(); }
    /// The width that a rule should span: the available width, or that of a popup or cell sized by its contents.
    float stretch_width() const;
    /// The flow of the current container; a grid's is `Flow::Right`.
    Flow flow() const;
    /// Scrolls the areas around the caller until `rect` can be seen.
    void scroll_to(const Rect& rect);

    // ---- Making widgets ----

    /// Takes room for an item and returns where it lies.
    Rect allocate(Vec2 size);
    /// Takes room for an item and tells what the user did to it.
    Response allocate(Vec2 size, Sense sense, Id kind = "item");
    /// Tells what the user did to a rectangle.
    Response interact(const Rect& rect, Id id, Sense sense);
    /// An id for the next widget of this kind in the current container.
    Id next_id(Id kind);
    /// Says what a widget shows, so that a test can find it.
    void describe(const Response& response, const Description& description);
    Painter painter() const;
    TextLayoutRef layout_text(std::string_view text, const TextStyle& style = {}, const TextFit& fit = {}) const;
    TextLayoutRef layout_text(std::span<const TextRun> runs, const TextFit& fit = {}) const;
    /// The size of a text without wrapping.
    Vec2 text_size(std::string_view text, const TextStyle& style = {}) const;
    /// A value that the current window keeps under `id` from frame to frame, also while it is closed.
    template <class T>
    T& memory(Id id) {
        std::any& slot = memory_slot(id.at(typeid(T).hash_code()));
        return slot.has_value() ? *std::any_cast<T>(&slot) : slot.emplace<T>();
    }
    /// Eases from 0 to 1 when `on` becomes true and back when it becomes false.
    float animate(Id id, bool on);

    // ---- Look ----

    const ThemePalette& themed_text_style() const;
    /// Changes the theme of all windows.
    void set_theme(bool dark, ColorScheme scheme);
    Style& style();
    bool enabled() const;
    float opacity() const;

    // ---- Input of the current window ----

    Input& input();
    /// Takes the wheel's movement along those of the `wanted` axes that no scroll area around the caller can scroll,
    /// for a view that the wheel moves; along the others the wheel scrolls the window, and a view under the pointer
    /// never stops it.
    Vec2 take_wheel_unscrolled(WheelAxes wanted = {.x = true, .y = true});
    void set_cursor(Cursor shape);
    /// Gives the keyboard to a widget, or with `Id()` to none.
    void set_focus(Id id);
    /// Whether any widget has the keyboard.
    bool has_focus() const;
    /// Whether a text or number is being typed, so that letters are no shortcuts.
    bool editing_text() const;
    /// Whether a menu or the list of a combo box is open.
    bool popup_open() const;
    /// Closes the menu or list that the caller is drawn in.
    void close_popup();
    std::string clipboard() const;
    void set_clipboard(std::string_view text);

    // ---- Frames ----

    /// Seconds since the start, the same throughout a frame.
    double time() const;
    /// Asks for another frame. Without input or such a request none is built.
    void request_repaint(double after_seconds = 0);
    /// Asks for this frame to be built again before it is shown, because a remembered size was wrong.
    void request_relayout();

    // ---- Windows (window_host.h adds closing, undo and the frame of a dialog) ----

    /// Shows a window of the desktop for as long as this is called in every frame. In the body it is the current one.
    void window(Id id, const WindowOptions& options, Body body);
    Id window_id() const;
    const WindowInfo& window_info() const;
    /// The inside of the current window.
    Rect window_rect() const;
    float pixels_per_point() const { return window_info().pixels_per_point; }
    /// Whether the close button of the current window was used. The main window then closes, unless `cancel_close`.
    bool close_requested() const;
    void cancel_close();
    /// Ends the application after this frame.
    void quit();
    /// Brings an open window to the front.
    void focus_window(Id id);

    /// The machinery behind the interface; for the widgets of this library.
    Context& context() const { return context_; }

private:
    std::any& memory_slot(Id key);

    Context& context_;
};

} // namespace korvel::gui
