#include "gui/shell.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "base/format.h"
#include "base/log.h"
#include "base/numeric.h"
#include "gui/shell/cursors.h"
#include "gui/shell/native_window.h"
#include "gui/shell/popup_window.h"
#include "gui/shell/renderer.h"
#include "gui/shell/x11.h"

namespace korvel::gui {
namespace {

constexpr double longest_frame_s = 0.5;
constexpr double undrawn_retry_s = 0.25;

void push_wake_event() {
    SDL_Event event{.type = SDL_USEREVENT};
    SDL_PushEvent(&event);
}

// The displays that the environment names, for a failure to reach them.
std::string named_displays() {
    std::string names;
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(variable);
        const std::string shown = value ? sformat("\"{}\"", escape_controls(value)) : std::string("unset");
        sformat_to(names, "{}{} {}", names.empty() ? "" : ", ", variable, shown);
    }
    return names;
}

void set_hints(const std::string& app_id) {
    for (const char* variable : {"SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS"})
        setenv(variable, app_id.c_str(), 0);
    if (std::getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland,x11");
    else
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, "4");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
}

void ask_for_opengl() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    for (const SDL_GLattr channel : {SDL_GL_RED_SIZE, SDL_GL_GREEN_SIZE, SDL_GL_BLUE_SIZE})
        SDL_GL_SetAttribute(channel, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

std::string clipboard_text() {
    const std::unique_ptr<char, decltype(&SDL_free)> text(SDL_GetClipboardText(), SDL_free);
    return text ? text.get() : "";
}

} // namespace

class Shell::Desktop {
public:
    explicit Desktop(const ShellOptions& options) : context_(options.main), icon_(options.icon) {
        context_.read_clipboard = clipboard_text;
        context_.write_clipboard = [](std::string_view text) { SDL_SetClipboardText(std::string(text).c_str()); };
    }

    ~Desktop() {
        set_wake_hook(nullptr);
        renderer_.reset();
        if (gl_)
            SDL_GL_DeleteContext(gl_);
        popups_.clear();
        natives_.clear();
        if (x11_wait_)
            x11_wait_->settle();
        SDL_Quit();
    }

    Status connect(const ShellOptions& options) {
        set_hints(options.app_id);
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return fail("cannot connect to the display ({}): {}", named_displays(), SDL_GetError());
        if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") {
            install_x11_error_handler();
            zoom_ = x11_scale();
            // For the destruction of a window by another program, which SDL does not report.
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        }
        ask_for_opengl();
        auto main = open_native(context_.main(), options.maximized);
        if (!main)
            return main;
        gl_ = SDL_GL_CreateContext(natives_.front()->handle());
        if (!gl_)
            return fail("OpenGL 3.3 is not available: {}", SDL_GetError());
        renderer_.emplace(context_.typesetter.fonts());
        SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
        x11_wait_ = X11EventWait::open(natives_.front()->handle());
        // SDL's own handlers know no SIGHUP, and wake no wait of the loop from another thread: these replace them
        // whatever the back end.
        catch_end_signals(x11_wait_ ? nullptr : push_wake_event);
        set_wake_hook(x11_wait_ ? X11EventWait::wake : push_wake_event);
        return {};
    }

    Status run(const std::function<void(Ui&)>& frame) {
        while (!context_.quit) {
            if (std::optional<std::string> failure = x11_failure())
                return fail("the display failed: {}", *failure);
            wait_for_frame();
            if (take_end_signal())
                context_.main().close_requested = termination_requested = true;
            close_lost_windows();
            take_wake();
            measure_display();
            frame_started_s_ = now_s();
            context_.build_frame(frame_started_s_, frame);
            // Time stands still while a frame waits, as for a file dialog, so that toasts do not expire unseen.
            stalled_s_ += std::max(0.0, now_s() - frame_started_s_ - longest_frame_s);
            if (!context_.quit)
                present();
        }
        return {};
    }

    /// Closes each window that another program destroyed as if its user had closed it; the main window as a signal
    /// ends the program, for no question can be shown in it.
    void close_lost_windows() {
        for (const auto& native : natives_) {
            if (native->lost() || !x11_window_lost(native->handle()))
                continue;
            native->lose();
            if (&native->window() == &context_.main())
                termination_requested = true;
        }
        // A popup closes with the others of its window, as when the user leaves them for another window.
        for (const auto& popup : popups_)
            if (x11_window_lost(popup->handle()))
                popup->owner().window().popups.close(0);
    }

    /// Answers the desktop while a frame waits: drops the input, keeps the window events for after the frame, and shows
    /// a window that was uncovered or resized meanwhile with its last frame again.
    void stay_responsive() {
        SDL_PumpEvents();
        for (const SDL_EventType type :
             {SDL_KEYDOWN, SDL_TEXTINPUT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEMOTION, SDL_MOUSEWHEEL})
            SDL_FlushEvent(type);
        for (SDL_Event event; SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT) == 1;)
            note_x11_event(*event.syswm.msg);
        std::vector<std::uint32_t> stale;
        for (SDL_Event event; SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) == 1;) {
            waiting_.push_back(event);
            if (const std::uint8_t change = event.window.event; change == SDL_WINDOWEVENT_EXPOSED ||
                                                                change == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                                                change == SDL_WINDOWEVENT_RESTORED)
                stale.push_back(event.window.windowID);
        }
        for (const auto& native : natives_) {
            const std::uint32_t id = SDL_GetWindowID(native->handle());
            if (std::ranges::find(stale, id) == stale.end() || x11_window_lost(native->handle()) ||
                !native->make_current(gl_))
                continue;
            SDL_GL_SetSwapInterval(0);
            if (renderer_->redraw(id, native->size_px(), context_.theme.panel_fill))
                show_drawn(native->handle());
        }
    }

    std::string portal_window_handle() const {
        const std::optional<std::string> id = x11_window_id(natives_.front()->handle());
        return id ? "x11:" + *id : "";
    }

    bool termination_requested = false;

private:
    double now_s() const { return clock_.seconds() - stalled_s_; }

    Status open_native(Window& window, bool maximized) {
        measure_display();
        window.info.size = context_.size_on_screen(window, window.info.size);
        auto native =
            NativeWindow::create(window, zoom_, natives_.empty() ? nullptr : natives_.front().get(), icon_, maximized);
        if (!native)
            return fail(native.error());
        natives_.push_back(std::move(*native));
        return {};
    }

    void measure_display() {
        if (!display_moved_)
            return;
        display_moved_ = false;
        const int display = natives_.empty() ? 0 : std::max(SDL_GetWindowDisplayIndex(natives_.front()->handle()), 0);
        if (SDL_Rect usable{}; SDL_GetDisplayUsableBounds(display, &usable) == 0) {
            context_.widest_window = float(usable.w) / zoom_ - frame_width;
            context_.tallest_window = float(usable.h) / zoom_ - title_bar_height;
        }
        SDL_DisplayMode mode{};
        SDL_GetCurrentDisplayMode(display, &mode);
        refresh_s_ = 1.0 / (mode.refresh_rate > 0 ? mode.refresh_rate : 60);
    }

    /// Returns whether the event calls for a frame.
    bool dispatch(const SDL_Event& event) {
        // A signal asks for the end as the main window's close button does.
        if (event.type == SDL_QUIT)
            context_.main().close_requested = termination_requested = true;
        display_moved_ |= event.type == SDL_DISPLAYEVENT ||
                          (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED);
        const std::uint32_t id = addressee(event);
        for (const auto& native : natives_)
            if (SDL_GetWindowID(native->handle()) == id)
                native->receive(event);
        for (const auto& popup : popups_)
            if (SDL_GetWindowID(popup->handle()) == id)
                popup->forward(event);
        if (event.type == SDL_DROPFILE)
            SDL_free(event.drop.file);
        if (event.type == SDL_SYSWMEVENT)
            return note_x11_event(*event.syswm.msg);
        return id != 0 || event.type == SDL_QUIT || event.type == SDL_USEREVENT;
    }

    /// Sleeps until there is an event or a frame is due, but never lets frames come faster than the display shows them.
    void wait_for_frame() {
        bool called = false;
        for (const SDL_Event& waited : std::exchange(waiting_, {}))
            called |= dispatch(waited);
        SDL_Event event;
        while (!called) {
            const std::optional<double> due_s = context_.next_frame_s();
            const int wait_ms = due_s ? saturate_cast<int>(std::ceil(1000 * (*due_s - now_s()))) : -1;
            called = (due_s && wait_ms <= 0) || wait_for_events(wait_ms);
        }
        constexpr double early_s = 0.001; // So that the display, where it can, sets the pace.
        std::this_thread::sleep_for(from_seconds(frame_started_s_ + refresh_s_ - early_s - now_s()));
        while (SDL_PollEvent(&event))
            dispatch(event);
    }

    /// Waits for events, for `wake` or for `wait_ms` to pass (-1: no limit), and returns whether they call for a frame.
    bool wait_for_events(int wait_ms) {
        SDL_Event event;
        if (!x11_wait_)
            return SDL_WaitEventTimeout(&event, wait_ms) && dispatch(event);
        bool called = false;
        while (SDL_PollEvent(&event))
            called |= dispatch(event);
        if (!called)
            called = x11_wait_->wait(wait_ms);
        while (SDL_PollEvent(&event))
            called |= dispatch(event);
        return called;
    }

    void match_windows() {
        // The context must not stay current on a window that goes.
        SDL_GL_MakeCurrent(natives_.front()->handle(), gl_);
        std::erase_if(popups_, [this](const auto& popup) {
            const bool gone = !popup->owner().window().open;
            if (gone)
                renderer_->forget(SDL_GetWindowID(popup->handle()));
            return gone;
        });
        // A window that another program destroyed was asked to close in this frame: one that is still open, as one
        // shown again at once, opens anew. The main one stays as long as the program.
        std::erase_if(natives_, [this](const auto& native) {
            const bool gone = !native->window().open || (native->lost() && &native->window() != &context_.main());
            if (gone)
                renderer_->forget(SDL_GetWindowID(native->handle()));
            return gone;
        });
        for (Window& window : context_.windows) {
            if (!window.open ||
                std::ranges::any_of(natives_, [&](const auto& native) { return &native->window() == &window; }))
                continue;
            if (const Status opened = open_native(window, false); !opened) {
                log::error("[Shell] {}", opened.error());
                window.close_requested = true;
            }
        }
    }

    void present() {
        // Nothing more is asked of a display that failed: the loop ends.
        if (x11_failure())
            return;
        match_windows();
        for (const auto& native : natives_) {
            const Window& window = native->window();
            native->apply_changes(context_.size_on_screen(window, window.options.min_size));
            if (SDL_GetMouseFocus() == native->handle())
                cursors_.show(window.cursor, zoom_);
            // A window that another program destroyed is not drawn again: it closes, or opens anew.
            if (window.info.minimized || x11_window_lost(native->handle()))
                continue;
            // A frame that could not be drawn is owed: another soon shows the window as it is now, where it would
            // otherwise keep an older one until the next event.
            if (!native->make_current(gl_)) {
                context_.request_repaint(undrawn_retry_s);
                continue;
            }
            // Only the last window waits for the display, and only on X11: Wayland shows whole frames anyway, and
            // would keep a covered window waiting.
            SDL_GL_SetSwapInterval(native == natives_.back() && window.info.position ? 1 : 0);
            renderer_->draw(SDL_GetWindowID(native->handle()), window.painted(), native->size_px(),
                            window.info.pixels_per_point, context_.theme.panel_fill);
            show_drawn(native->handle());
        }
        match_popups();
        for (const auto& popup : popups_)
            present(*popup);
    }

    /// Gives each popup that reaches beyond its window a window of its own, where it lies now, and closes the others.
    void match_popups() {
        std::vector<std::unique_ptr<PopupWindow>> kept;
        std::vector<std::pair<NativeWindow*, const Layer*>> opening;
        for (const auto& native : natives_) {
            const Window& window = native->window();
            if (window.info.minimized)
                continue;
            const Rect inside{{}, window.info.size};
            for (std::size_t i = 0; i < window.layer_count; ++i) {
                const Layer& layer = window.layers[i];
                if (!layer.on_screen || layer.rect.empty() ||
                    (inside.contains(layer.rect.min) && inside.contains(layer.rect.max)))
                    continue;
                const auto found = std::ranges::find_if(popups_, [&](const auto& popup) {
                    return popup && &popup->owner() == native.get() && popup->layer() == layer.id;
                });
                if (found != popups_.end()) {
                    (*found)->place(layer.rect);
                    kept.push_back(std::move(*found));
                } else {
                    opening.emplace_back(native.get(), &layer);
                }
            }
        }
        bool closed_some = false;
        for (const auto& closed : popups_)
            if (closed) {
                renderer_->forget(SDL_GetWindowID(closed->handle()));
                closed_some = true;
            }
        popups_ = std::move(kept);
        // The desktop under a popup that just closed shows it until the programs beneath draw again.
        const float reach = shadow_reach(context_.theme.popup_shadow);
        for (const auto& [native, layer] : opening) {
            if (auto opened = PopupWindow::create(*native, layer->id, layer->rect, zoom_, reach, !closed_some))
                popups_.push_back(std::move(*opened));
            else
                log::error("[Shell] {}", opened.error());
        }
    }

    /// Draws a popup in its own window, with its shadow over copies of what the owner and the desktop show there, and
    /// under what the owner shows above it.
    void present(PopupWindow& popup) {
        const Window& window = popup.owner().window();
        if (x11_window_lost(popup.handle()))
            return;
        if (!popup.make_current(gl_)) {
            context_.request_repaint(undrawn_retry_s);
            return;
        }
        std::vector<const ShapeList*> layers = window.painted();
        if (const ShapeList* desktop = popup.desktop())
            layers.insert(layers.begin(), desktop);
        if (SDL_GetMouseFocus() == popup.handle())
            cursors_.show(window.cursor, zoom_);
        SDL_GL_SetSwapInterval(0);
        SDL_Point size{};
        SDL_GL_GetDrawableSize(popup.handle(), &size.x, &size.y);
        const float scale = window.info.pixels_per_point;
        renderer_->draw(SDL_GetWindowID(popup.handle()), layers, {float(size.x), float(size.y)}, scale,
                        context_.theme.window_fill, popup.rect().min * scale);
        show_drawn(popup.handle());
    }

    Context context_;
    Texture icon_;
    std::vector<std::unique_ptr<NativeWindow>> natives_; ///< The main one first.
    std::vector<std::unique_ptr<PopupWindow>> popups_;   ///< Those that reach beyond their windows.
    SDL_GLContext gl_ = nullptr;
    std::optional<Renderer> renderer_;
    std::optional<X11EventWait> x11_wait_; ///< Where the program is on X11.
    Cursors cursors_;
    Stopwatch clock_;
    float zoom_ = 1;
    double refresh_s_ = 0;
    double stalled_s_ = 0;
    double frame_started_s_ = -1;
    bool display_moved_ = true;
    std::vector<SDL_Event> waiting_; ///< Window events that came while a frame waited, for the next one.
};

Result<Shell> Shell::open(const ShellOptions& options) {
    auto desktop = std::make_unique<Desktop>(options);
    if (const Status connected = desktop->connect(options); !connected)
        return fail(connected.error());
    return Shell(std::move(desktop));
}

Shell::Shell(std::unique_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
Shell::Shell(Shell&&) noexcept = default;
Shell::~Shell() = default;

Status Shell::run(const std::function<void(Ui&)>& frame) {
    return desktop_->run(frame);
}

bool Shell::take_termination_request() {
    return std::exchange(desktop_->termination_requested, false);
}

void Shell::on_display_lost(std::function<void()> save) {
    on_lost_x11_connection(std::move(save));
}

void Shell::stay_responsive() {
    desktop_->stay_responsive();
}

std::string Shell::portal_window_handle() const {
    return desktop_->portal_window_handle();
}

} // namespace korvel::gui
