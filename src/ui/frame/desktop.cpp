#include "ui/frame/desktop.h"

#include "app/commit.h"
#include "app/lifecycle.h"
#include "app/notices.h"
#include "app/state/window_placement.h"
#include "base/log.h"
#include "base/scope_exit.h"
#include "base/thread.h"
#include "gui/shell.h"
#include "platform/launcher.h"
#include "ui/frame/main_window.h"
#include "ui/hosting/logo.h"

namespace korvel::ui {
namespace {

constexpr int icon_pixels = 128;
constexpr gui::Vec2 default_size{1200, 900};
constexpr gui::Vec2 least_size{1000, 700};

gui::ShellOptions shell_options(const std::optional<app::WindowPlacement>& placement) {
    gui::ShellOptions options{.app_id = "org.korvel.Korvel",
                              .main = {.title = "Korvel", .size = default_size, .min_size = least_size},
                              .icon = application_icon(icon_pixels)};
    if (placement) {
        options.main.size = {std::max(placement->size.x, least_size.x), std::max(placement->size.y, least_size.y)};
        options.main.position = placement->position;
        options.maximized = placement->maximized;
    }
    return options;
}

void remember_placement(app::StateFile& file, const gui::WindowInfo& window) {
    if (window.minimized)
        return;
    app::WindowPlacement placement{window.size, window.position};
    if (window.maximized) {
        placement = app::read_window_placement(file).value_or(app::WindowPlacement{default_size});
        placement.maximized = true;
    }
    app::write_window_placement(file, placement);
}

void take_hand_over(gui::Ui& ui, app::KorvelApp& app, platform::SingleInstance& instance) {
    if (instance.take_window_raise_request())
        ui.focus_window(gui::main_window);
    if (const std::optional<std::filesystem::path> file = instance.poll_file_open_events())
        app::open_handed_project(app.project_replacement(), *file);
}

void tell_unopened_targets(app::KorvelApp& app, platform::DesktopLauncher& launcher) {
    for (const std::string& target : launcher.take_unopened())
        app::tell_unopened_address(app.toasts, target);
}

} // namespace

AssistantLink open_assistant_link() {
    AssistantLink link;
    link.listener = agent::start_assistant_link(link.inbox, gui::wake);
    return link;
}

int run_on_desktop(platform::StartupGuard& guard, platform::SingleInstance& instance, const AssistantLink& link,
                   const std::optional<std::filesystem::path>& file, const PrepareApp& prepare,
                   const EachFrame& each_frame) {
    app::StateFile state_file = app::StateFile::open();
    // Where the window was is left out after a failed start, in case that was the cause.
    Result<gui::Shell> shell = gui::Shell::open(
        shell_options(guard.failed_starts() == 0 ? app::read_window_placement(state_file) : std::nullopt));
    if (!shell) {
        log::error("[startup] cannot open the window: {}", shell.error());
        guard.stop();
        return 1;
    }

    platform::DesktopFileDialogs dialogs(gui::wake);
    dialogs.parent_window = shell->portal_window_handle();
    platform::DesktopLauncher launcher(gui::wake);
    const auto open_on_desktop = [&](std::string_view target) { return launcher.open(target); };
    app::KorvelApp app({.clock = real_clock(),
                        .file_dialogs = dialogs,
                        .wake_up = gui::wake,
                        .open_on_desktop = open_on_desktop,
                        .start_updater = platform::start_update_check},
                       std::move(state_file));
    if (prepare)
        prepare(app);
    dialogs.on_failure = [&](Phrase advice) { app.toasts.about_korvel().error(std::move(advice), view::until_closed); };
    instance.set_wake_up(gui::wake);
    const ScopeExit stop_waking([&] { instance.set_wake_up({}); });
    app::start(app, guard.failed_starts());
    // With the service of the restored settings: reports that could not be sent go out now and every five minutes.
    app::start_bug_report_queue(app.settings);
    if (file)
        app::request_action(app.project_replacement(), app::OpenPath{*file});

    app.assistant.listening = link.listener != nullptr;
    MainWindow window(app, link.inbox);
    const auto frame = [&](gui::Ui& ui) {
        if (const std::optional<Instant> next = guard.frame_step(app.clock.now(), app::at_rest(app)))
            ui.request_repaint(to_seconds(*next - app.clock.now()));
        if (!app.guard.exit_confirmed)
            remember_placement(app.store.file, ui.window_info());
        take_hand_over(ui, app, instance);
        tell_unopened_targets(app, launcher);
        // Nobody may be there to answer a question: the work goes to its file or to the recovery file at once.
        if (shell->take_termination_request())
            app.guard.exit_confirmed = app.guard.ended_unasked = true;
        if (each_frame)
            each_frame(app);
        window.update(ui);
    };
    // Even a frame that breaks down, or a display that fails, must not cost the user's work: it is saved as when a
    // signal ends the program.
    // Nothing may be thrown back through the X library, which calls this.
    shell->on_display_lost([&] {
        static_cast<void>(run_guarded("exit", [&] {
            // An end that the system brought is no failed start, however early it came.
            guard.stop();
            app.guard.ended_unasked = true;
            static_cast<void>(app::on_exit(app));
        }));
    });
    Status shown;
    const Status ended = run_guarded("interface", [&] { shown = shell->run(frame); });
    shell->on_display_lost({});
    if (!shown)
        log::error("[startup] the window ends: {}", shown.error());
    // A display that failed is no fault of the start; a frame that broke down is, and may break the next one too.
    if (ended)
        guard.stop();
    // Either way no question can be shown any more.
    app.guard.ended_unasked |= !(ended && shown);
    const PhraseStatus saved = app::on_exit(app);
    return ended && shown && saved ? 0 : 1;
}

} // namespace korvel::ui
