#pragma once

#include "app/korvel_app.h"
#include "app/tests/support/repeat_until.h"
#include "audio/tests/support/virtual_backend.h"
#include "base/function_ref.h"
#include "base/tests/support/test_clocks.h"
#include "platform/tests/support/scripted_dialogs.h"
#include "tests/support/sandbox.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::app {

/// The desktop of a test: a clock that stands still, dialogs with prepared answers, and a browser that only takes
/// notes.
struct TestDesktop {
    ManualClock time;
    platform::ScriptedDialogs dialogs;
    /// An interface with both channels looped back; `with_rig` rewires it.
    std::shared_ptr<audio::VirtualBackend> sound = std::make_shared<audio::VirtualBackend>();
    TemporaryFolder folder; ///< For the test's files; it also holds the state file.

    /// The addresses and files that were opened, oldest first.
    std::vector<std::string> opened() const;
    /// Nothing opens, as on a desktop without a launcher.
    std::atomic<bool> browser_missing = false;

protected:
    /// With `wake_up`, a worker that asks for a frame reaches whatever builds the frames, as on a desktop.
    Host host(WakeUp wake_up);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

/// A whole application without windows, started with a new project and at rest. It converts to `KorvelApp&`.
/// Starting applies the stored language, so a test that wants French sets it afterwards.
struct TestApp : TestDesktop, KorvelApp {
    /// With a `state_file` that an earlier one left by on_exit(), this is the next start of the same installation.
    /// `wake_up` is what a worker calls to ask for a frame; without it, only the frames that a test builds happen.
    explicit TestApp(std::optional<std::filesystem::path> state_file = {}, unsigned failed_starts = 0,
                     WakeUp wake_up = {});

    /// Runs one frame; `draw` stands for the windows, and may edit the project and report drags or typing;
    /// `after_commit` for what goes on once the commit and the engine's step have landed, as the assistant's jobs do.
    void frame(FunctionRef<void()> draw, FunctionRef<void()> after_commit);
    void frame(FunctionRef<void()> draw);
    void frame();

    /// Runs frames until every edit is committed, every curve final and every save answered. Time passes only to reach
    /// the engine's own short deadlines. Throws if that takes a real minute.
    void run_until_at_rest();

    /// Lets time pass, with the frames that were asked for meanwhile and no others.
    void advance(Duration duration);

    /// Makes this the open project, untitled and with an empty history, and runs until at rest.
    void open(project::Project opened);

    /// Changes the project as a control would, and runs until that is one undo step.
    void edit(FunctionRef<void(project::Project&)> change);

    /// The texts of the toasts that are up, oldest first.
    std::vector<std::string> toast_texts() const;
};

} // namespace korvel::app
