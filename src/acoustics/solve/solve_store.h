#pragma once

#include "acoustics/solve/solve_records.h"
#include "base/stop_token.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The front door of the boundary-element solves. Callers describe the enclosure they want solved and ask, usually once
// per frame, where it stands; the asking keeps the solve wanted. One solve runs at a time, on its own thread, starting
// with the most recently wanted one once it has been asked for 0.3 s; a solve that nobody asks for while another waits
// is stopped after 2 s of frames. Results are kept in memory (the 12 latest) and on disk.

namespace korvel::acoustics {

using SolveClock = std::chrono::steady_clock;

/// Raised by one whenever a solve lands, fails, is read from disk or the boundary-element setting changes, so that
/// curves computed from solves know to be computed again.
inline std::atomic<std::uint64_t> enclosure_solve_generation = 0;

/// Whether the boundary elements are on (the settings' switch); when off, callers use the simpler models.
inline std::atomic<bool> boundary_elements_enabled = true;

/// Registers what asks the interface for a new frame; called whenever a solve ends. Replaces the previous one.
void set_solve_wake_up(std::function<void()> wake_up);

/// What a solve thread computes.
using SolveComputation =
    std::function<std::expected<EnclosureTransfer, EdgeModelReason>(const EnclosureSolveDescription&, SolveProgress&)>;

/// The solves of a process, and the scheduling of the one that runs.
class EnclosureSolveStore {
public:
    /// A store that keeps solves in `kept_folder` and computes them with `compute`.
    EnclosureSolveStore(std::optional<std::filesystem::path> kept_folder, SolveComputation compute);
    EnclosureSolveStore(const EnclosureSolveStore&) = delete;
    EnclosureSolveStore& operator=(const EnclosureSolveStore&) = delete;
    /// Stops the running solve and waits for its thread.
    ~EnclosureSolveStore();

    /// Stops the running solve, forgets those waiting and waits for the solve's thread; the finished ones stay.
    void stop();

    /// Asks for a solve and answers where it stands; `at_once` skips the settling delay.
    EnclosureSolveStatus request(const EnclosureSolveDescription& description, bool at_once,
                                 SolveClock::time_point now = SolveClock::now());

    /// Whether a solve runs, or waits and is still asked for: a curve made from the solves will change when it lands.
    bool under_way(SolveClock::time_point now = SolveClock::now()) const;

private:
    struct Waiting {
        EnclosureSolveDescription description;
    };
    struct Running {
        std::shared_ptr<SolveProgress> progress;
        StopToken stop;
    };
    struct Failed {
        EdgeModelReason reason;
    };
    struct Entry {
        std::variant<Waiting, Running, Solved, Failed> state;
        SolveClock::time_point created;
        SolveClock::time_point last_requested;
    };

    bool knows(std::uint64_t id) const;
    void schedule(SolveClock::time_point now);
    void start_next(SolveClock::time_point now);
    void start(std::uint64_t id, Entry& entry);
    void run(EnclosureSolveDescription description, std::uint64_t id, std::shared_ptr<SolveProgress> progress,
             StopToken stop);

    const std::optional<std::filesystem::path> kept_folder_;
    const SolveComputation compute_;
    mutable std::mutex mutex_;
    std::condition_variable thread_ended_;
    std::size_t live_threads_ = 0;
    /// The solve threads, and those of them that have left the store and only return; the store joins every one.
    std::list<std::jthread> threads_;
    std::vector<std::thread::id> ended_threads_;
    std::optional<std::uint64_t> running_;
    SolveClock::duration passed_over_{};
    std::optional<SolveClock::time_point> last_request_;
    std::map<std::uint64_t, Entry> entries_;
    bool busy_ = false; ///< Whether a solve waited or ran when the store last scheduled.
};

/// The process's store, which keeps solves in the user's cache folder.
EnclosureSolveStore& enclosure_solve_store();

/// Stops the process's running solve and waits for it, so that none runs once what asked for it is gone.
void stop_enclosure_solves();

/// Whether a solve of the process's store is under way; false while nothing has asked for one.
bool enclosure_solves_under_way();

/// Asks the process's store for a solve.
EnclosureSolveStatus request_enclosure_solve(const EnclosureSolveDescription& description, bool at_once);

/// The solved enclosure if it is solved already; never waits. Nothing while the boundary elements are off.
std::optional<SharedTransfer> finished_enclosure_solve(const EnclosureSolveDescription& description);

/// Asks at once, and waits while the solve runs; the solved enclosure, or nothing when it failed or does not apply.
std::optional<SharedTransfer> wait_for_enclosure_solve(const EnclosureSolveDescription& description);

} // namespace korvel::acoustics
