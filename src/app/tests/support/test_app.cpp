#include "app/tests/support/test_app.h"

#include "app/commit.h"
#include "app/lifecycle.h"
#include "app/tests/support/project_in_place.h"
#include "project/file/project_paths.h"
#include "tests/support/threads.h"

#include <stdexcept>
#include <thread>

namespace korvel::app {

std::vector<std::string> TestDesktop::opened() const {
    const std::scoped_lock lock(mutex_);
    return opened_;
}

Host TestDesktop::host(WakeUp wake_up) {
    return {time, dialogs, wake_up ? std::move(wake_up) : WakeUp([] {}),
            [this](std::string_view target) -> Status {
                if (browser_missing)
                    return fail("no launcher was found: install xdg-utils");
                const std::scoped_lock lock(mutex_);
                opened_.emplace_back(target);
                return Status();
            },
            sound};
}

TestApp::TestApp(std::optional<std::filesystem::path> state_file, unsigned failed_starts, WakeUp wake_up)
    : KorvelApp(host(std::move(wake_up)), StateFile(state_file.value_or(folder / "app.ron"))) {
    // A first start finds no unsaved session, whatever an earlier test of the same process left behind.
    if (!state_file)
        if (const std::optional<std::filesystem::path> recovery = project::recovered_session_path()) {
            std::error_code ignored;
            std::filesystem::remove(*recovery, ignored);
        }
    start(*this, failed_starts);
    run_until_at_rest();
}

void TestApp::frame(FunctionRef<void()> draw, FunctionRef<void()> after_commit) {
    begin_frame(*this);
    draw();
    const engine::StepAsk asked = commit_frame(commit_context());
    land_computed_work(commit_context(), engine.step(asked));
    after_commit();
    end_frame(*this);
}

void TestApp::frame(FunctionRef<void()> draw) {
    frame(draw, [] {});
}

void TestApp::frame() {
    frame([] {});
}

void TestApp::run_until_at_rest() {
    repeat_until([&] {
        frame();
        if (const std::optional<Instant> deadline = engine.next_deadline(); deadline && !engine.recompute_busy())
            time.advance(std::max(Duration(), *deadline - time.now()));
        return at_rest(*this) && audio.initialization_state() != capture::InitializationState::InProgress &&
               !(frames.next && *frames.next <= time.now());
    });
}

void TestApp::advance(Duration duration) {
    const Instant end = time.now() + duration;
    while (frames.next && *frames.next <= end) {
        time.advance(std::max(Duration(), *frames.next - time.now()));
        frame();
    }
    time.advance(end - time.now());
}

void TestApp::open(project::Project opened) {
    apply_project_data(project_replacement(), std::move(opened));
    run_until_at_rest();
}

void TestApp::edit(FunctionRef<void(project::Project&)> change) {
    frame([&] {
        change(project);
        project.need_update = true;
    });
    run_until_at_rest();
}

std::vector<std::string> TestApp::toast_texts() const {
    std::vector<std::string> texts;
    for (const view::Toast& toast : toasts.list())
        texts.push_back(toast.shown_text());
    return texts;
}

} // namespace korvel::app
