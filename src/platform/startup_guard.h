#pragma once

#include "base/clock.h"
#include "base/descriptor.h"

#include <filesystem>
#include <optional>

namespace korvel::platform {

/// Counts the starts in a row that did not reach a running window, so that whatever broke them can be left out.
class StartupGuard {
public:
    /// A start has succeeded at the latest once its window has run for this long, even if it is still busy.
    static constexpr Duration probation = std::chrono::seconds(10);

    /// A guard that counts nothing.
    StartupGuard() = default;

    /// Reads the count from "startup_attempts" and records one more attempt.
    static StartupGuard begin();

    /// Starts the watcher, which relaunches the window if this process ends before `stop`. A relaunched window, which
    /// has KORVEL_RESTARTED set, gets none.
    void start_watcher();

    /// How many starts in a row failed before this one.
    unsigned failed_starts() const { return failed_starts_; }

    /// Call it at the start of every frame, with whether the work that the start set off (the project that it opened,
    /// the curves of that) is done. The start has reached a running window, and the guard stops, once a frame has been
    /// shown after that work was done, or once the probation is over; until then it tells when it wants the next frame.
    std::optional<Instant> frame_step(Instant now, bool started_work_done);

    /// Clears the record of failed starts and dismisses the watcher: for a start that reached a running window, and
    /// for one that ended in order, however early (a signal, the display lost), for neither failed.
    void stop();

private:
    unsigned failed_starts_ = 0;
    std::optional<std::filesystem::path> record_;
    std::optional<Instant> first_frame_;
    bool work_done_shown_ = false; ///< A frame began with the start's work done, and has been shown since.
    Descriptor watcher_;
};

/// The command-line argument that selects `run_start_watcher`.
inline constexpr std::string_view watch_start_argument = "--watch-start";

/// The watcher process. It waits on its standard input, and returns its exit status.
int run_start_watcher();

} // namespace korvel::platform
