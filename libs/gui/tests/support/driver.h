#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "gui/widget.h"

namespace korvel::gui {

struct DriverOptions {
    Vec2 size{1200, 900};
    float scale = 1;
    bool dark = true;
};

/// Runs an interface without a display and uses it as a person would. Time passes only as the driver says.
///
/// Widgets are found by their whole label, else by their shown value, else by their tooltip; `nth` picks among equals.
/// The search covers open popups first, then the window in use, then the other windows. Every action scrolls its
/// widget into view, runs the frames that follow from it, and throws, naming what is on screen, if it finds nothing.
class Driver {
public:
    explicit Driver(std::function<void(Ui&)> frame, const DriverOptions& options = {});
    ~Driver();

    /// Builds one frame, and again until its layout is settled.
    void frame();
    /// Lets time pass, building the frames that were asked for meanwhile.
    void advance(double seconds);
    /// Builds frames, in real time, until `done` holds; false after `timeout_s`, a limit for an idle machine and the
    /// release build that the sanitizer and the load stretch. For results of other threads.
    bool run_until(const std::function<bool()>& done, double timeout_s = 20);
    /// Seconds until the next frame that was asked for, if any was.
    std::optional<double> next_frame_in() const;

    std::vector<Widget> widgets() const;
    bool has(std::string_view label) const;
    /// Whether any label or value contains `part`.
    bool shows(std::string_view part) const;
    Widget find(std::string_view label, std::size_t nth = 0) const;
    /// The field, combo box or switch that belongs to a label.
    Widget control(std::string_view label, std::size_t nth = 0) const;

    void click(std::string_view label, std::size_t nth = 0);
    void click(const Widget& widget, MouseButton button = MouseButton::Primary);
    /// Rests the pointer on a widget until its tooltip shows.
    void hover(std::string_view label, std::size_t nth = 0);
    void hover(const Widget& widget);
    /// Replaces the contents of the field that belongs to a label and ends the typing.
    void enter(std::string_view label, std::string_view text, std::size_t nth = 0);
    void enter(const Widget& field, std::string_view text);
    /// As `enter`, one key at a time, each taken in by the window before the next, as a user types.
    void enter_key_by_key(std::string_view label, std::string_view text, std::size_t nth = 0);
    /// Flips the switch that belongs to a label.
    void toggle(std::string_view label, std::size_t nth = 0);
    /// Picks an entry of the combo box that belongs to a label, or shows it.
    void choose(std::string_view label, std::string_view entry, std::size_t nth = 0);
    void drag(const Widget& widget, Vec2 by);

    // Raw input, to the window in use: the one last acted on or opened.
    void move_to(Vec2 position);
    void press(MouseButton button = MouseButton::Primary);
    void release(MouseButton button = MouseButton::Primary);
    void click_at(Vec2 position, MouseButton button = MouseButton::Primary);
    void double_click_at(Vec2 position);
    void drag(Vec2 from, Vec2 to, MouseButton button = MouseButton::Primary);
    /// Turns the wheel by `notches`; positive y is away from the user.
    void wheel(Vec2 notches);
    /// Holds modifiers down during the pointer actions that follow.
    void hold(Modifiers modifiers);
    void key(Key key, Modifiers modifiers = {});
    void type(std::string_view text);
    /// Types one key press for each character of `text`.
    void type_key_by_key(std::string_view text);
    void drop_file(std::string path);

    /// The titles of the open windows, the main one first.
    std::vector<std::string> window_titles() const;
    bool has_window(Id id) const;
    /// Gives the keyboard to a window, by id or title, and makes it the one in use.
    void use_window(Id id);
    void use_window_titled(std::string_view title);
    Id window_in_use() const;
    const WindowOptions& window_options() const;
    Vec2 window_size() const;
    void resize(Vec2 size);
    /// Uses the close button of the window in use.
    void close_window();
    bool quit_requested() const;
    Cursor cursor() const;
    std::string& clipboard();

    /// The labels of the window in use that stick out of it or are cut off sideways.
    std::vector<std::string> clipped_labels() const;
    /// Turns the shapes of the window in use into triangles, as the shell does, and returns the number of vertices.
    std::size_t tessellate();
    /// The window in use as it would look on screen.
    Image render();
    /// Saves that picture as a PNG file.
    void screenshot(const std::filesystem::path& file);

private:
    void enter_text(const Widget& field, std::string_view text, void (Driver::*typing)(std::string_view));

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace korvel::gui
