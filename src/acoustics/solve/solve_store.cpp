#include "acoustics/solve/solve_store.h"

#include "acoustics/solve/kept_solves.h"
#include "acoustics/solve/solve_computation.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "base/thread.h"
#include "bem/solver_pool.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace korvel::acoustics {
namespace {

using namespace std::chrono_literals;

constexpr auto settling = 300ms;
constexpr auto longest_frame = 250ms;
constexpr auto passed_over_limit = 2s;
constexpr auto waiting_kept = 2s;
constexpr std::size_t finished_kept = 12;
constexpr auto poll_interval = 10ms;

std::mutex wake_up_mutex;
std::function<void()> wake_up_action;

void wake_up() {
    const std::scoped_lock lock(wake_up_mutex);
    if (wake_up_action)
        wake_up_action();
}

double seconds(SolveClock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

std::string floor_text(const EnclosureSolveDescription& description) {
    return description.floor_mm ? sformat("Some({})", *description.floor_mm) : std::string("None");
}

/// The process's store once something has asked for it.
std::atomic<const EnclosureSolveStore*> process_store = nullptr;

} // namespace

void set_solve_wake_up(std::function<void()> action) {
    const std::scoped_lock lock(wake_up_mutex);
    wake_up_action = std::move(action);
}

EnclosureSolveStore::EnclosureSolveStore(std::optional<std::filesystem::path> kept_folder, SolveComputation compute)
    : kept_folder_(std::move(kept_folder)), compute_(std::move(compute)) {}

EnclosureSolveStore::~EnclosureSolveStore() {
    stop();
}

void EnclosureSolveStore::stop() {
    std::unique_lock lock(mutex_);
    std::erase_if(entries_, [](auto& item) {
        if (const auto* running = std::get_if<Running>(&item.second.state))
            running->stop.raise();
        return std::holds_alternative<Running>(item.second.state) || std::holds_alternative<Waiting>(item.second.state);
    });
    thread_ended_.wait(lock, [&] { return live_threads_ == 0; });
    // Every thread has left the store and only returns: joining them leaves none running once it is gone.
    std::list<std::jthread> threads = std::move(threads_);
    ended_threads_.clear();
    lock.unlock();
    threads.clear();
}

bool EnclosureSolveStore::knows(std::uint64_t id) const {
    const std::scoped_lock lock(mutex_);
    return entries_.contains(id);
}

EnclosureSolveStatus EnclosureSolveStore::request(const EnclosureSolveDescription& description, bool at_once,
                                                  SolveClock::time_point now) {
    const std::uint64_t id = solve_id(description);
    // A kept file is read before the lock is taken, so that a solve that lands meanwhile does not wait for the disk.
    std::optional<EnclosureTransfer> kept;
    if (kept_folder_ && !knows(id))
        kept = read_kept_solve(*kept_folder_, description);
    const std::scoped_lock lock(mutex_);
    SolveClock::duration frame{};
    if (last_request_) {
        frame = now - *last_request_;
        if (frame > longest_frame || frame < SolveClock::duration::zero())
            frame = longest_frame;
    }
    last_request_ = now;
    if (running_ == id)
        passed_over_ = {};
    else if (running_)
        passed_over_ += frame;

    auto found = entries_.find(id);
    if (found == entries_.end()) {
        Entry entry{.state = Waiting{description}, .created = now, .last_requested = now};
        if (kept) {
            entry.state = Solved{std::make_shared<const EnclosureTransfer>(std::move(*kept))};
            ++enclosure_solve_generation;
        }
        found = entries_.emplace(id, std::move(entry)).first;
    }
    Entry& entry = found->second;
    entry.last_requested = now;
    if (at_once && std::holds_alternative<Waiting>(entry.state))
        entry.created = now - settling;

    const EnclosureSolveStatus status =
        std::visit(Overloaded{
                       [](const Waiting&) -> EnclosureSolveStatus {
                           return Solving{0, solve_frequency_count};
                       },
                       [](const Running& running) -> EnclosureSolveStatus {
                           return Solving{running.progress->done.load(),
                                          std::max<std::uint64_t>(running.progress->total.load(), 1)};
                       },
                       [](const Solved& solved) -> EnclosureSolveStatus { return solved; },
                       [](const Failed& failed) -> EnclosureSolveStatus { return EdgeModel{failed.reason}; },
                   },
                   entry.state);
    schedule(now);
    return status;
}

void EnclosureSolveStore::schedule(SolveClock::time_point now) {
    start_next(now);
    // What waits on every curve of the boundary elements (a test, or a user reading the log) learns it here.
    const bool busy = running_ || std::ranges::any_of(entries_, [](const auto& item) {
                          return std::holds_alternative<Waiting>(item.second.state);
                      });
    if (busy == std::exchange(busy_, busy))
        return;
    if (busy)
        log::info("[bem] solves wait or run");
    else
        log::info("[bem] no solve waits or runs");
}

void EnclosureSolveStore::start_next(SolveClock::time_point now) {
    std::erase_if(entries_, [&](const auto& item) {
        return std::holds_alternative<Waiting>(item.second.state) && now - item.second.last_requested > waiting_kept;
    });
    const auto is_finished = [](const auto& item) {
        return std::holds_alternative<Solved>(item.second.state) || std::holds_alternative<Failed>(item.second.state);
    };
    while (std::ranges::count_if(entries_, is_finished) > static_cast<std::ptrdiff_t>(finished_kept)) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (is_finished(*it) &&
                (oldest == entries_.end() || it->second.last_requested < oldest->second.last_requested))
                oldest = it;
        entries_.erase(oldest);
    }

    const auto someone_waits = [&] {
        return std::ranges::any_of(entries_,
                                   [](const auto& item) { return std::holds_alternative<Waiting>(item.second.state); });
    };
    if (running_) {
        const auto found = entries_.find(*running_);
        if (found == entries_.end())
            return;
        const auto* running = std::get_if<Running>(&found->second.state);
        if (running && someone_waits() && passed_over_ > passed_over_limit && !running->stop.is_raised()) {
            log::info("[bem] solve {:016x} stopped: passed over for {:.1} s of frames while another waits", *running_,
                      seconds(passed_over_));
            running->stop.raise();
        }
        return;
    }
    auto next = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (std::holds_alternative<Waiting>(it->second.state) && now - it->second.created >= settling &&
            (next == entries_.end() || it->second.last_requested > next->second.last_requested))
            next = it;
    if (next != entries_.end())
        start(next->first, next->second);
}

void EnclosureSolveStore::start(std::uint64_t id, Entry& entry) {
    EnclosureSolveDescription description = std::get<Waiting>(entry.state).description;
    const auto progress = std::make_shared<SolveProgress>();
    const StopToken stop;
    const auto& box = description.box_mm;
    log::info("[bem] solve {:016x} started: {} elements, a box {:.0} × {:.0} × {:.0} mm, floor {}", id,
              description.elements.size(), box[0], box[1], box[2], floor_text(description));
    std::erase_if(threads_, [&](std::jthread& thread) {
        if (std::ranges::find(ended_threads_, thread.get_id()) == ended_threads_.end())
            return false;
        thread.join();
        return true;
    });
    ended_threads_.clear();
    entry.state = Running{progress, stop};
    running_ = id;
    passed_over_ = {};
    auto thread = start_thread("splice-bem", [this, description = std::move(description), id, progress, stop] {
        run(description, id, progress, stop);
    });
    if (!thread) {
        running_.reset();
        entry.state = Failed{Layout{"no thread for the solve"}};
        return;
    }
    ++live_threads_;
    threads_.push_back(std::move(*thread));
}

void EnclosureSolveStore::run(EnclosureSolveDescription description, std::uint64_t id,
                              std::shared_ptr<SolveProgress> progress, StopToken stop) {
    const Stopwatch watch;
    make_background_thread();
    std::expected<EnclosureTransfer, EdgeModelReason> result = std::unexpected(Layout{"the solve failed"});
    try {
        result = with_stop_token(stop, [&] { return compute_(description, *progress); });
    } catch (const std::exception& error) {
        log::error("[bem] solve {:016x} threw: {}", id, error.what());
        result = std::unexpected(Layout{"the solve failed"});
    }
    if (result && kept_folder_ && !stop.is_raised())
        write_kept_solve(*kept_folder_, description, *result);
    {
        const std::scoped_lock lock(mutex_);
        running_.reset();
        passed_over_ = {};
        const auto found = entries_.find(id);
        if (stop.is_raised()) {
            log::info("[bem] solve {:016x} given up after {:.1} s", id, watch.seconds());
            if (found != entries_.end())
                entries_.erase(found);
        } else if (!result) {
            log::warn("[bem] solve {:016x} failed: {}", id, reason_log_text(result.error()));
            if (found != entries_.end())
                found->second.state = Failed{result.error()};
        } else {
            log::info("[bem] solve {:016x} landed after {:.1} s ({} triangles, on the {})", id, watch.seconds(),
                      result->triangles_solved, result->on_gpu ? "GPU" : "CPU");
            if (found != entries_.end())
                found->second.state = Solved{std::make_shared<const EnclosureTransfer>(std::move(*result))};
        }
        schedule(SolveClock::now());
    }
    ++enclosure_solve_generation;
    wake_up();
    const std::scoped_lock lock(mutex_);
    --live_threads_;
    ended_threads_.push_back(std::this_thread::get_id());
    thread_ended_.notify_all();
}

bool EnclosureSolveStore::under_way(SolveClock::time_point now) const {
    const std::scoped_lock lock(mutex_);
    return running_ || std::ranges::any_of(entries_, [&](const auto& item) {
               return std::holds_alternative<Waiting>(item.second.state) &&
                      now - item.second.last_requested <= waiting_kept;
           });
}

EnclosureSolveStore& enclosure_solve_store() {
    // The solver's pool must outlive the store, whose destructor waits for a running solve that still works on it:
    // statics go in the reverse order of their making.
    [[maybe_unused]] static const bool pool_made = (bem::run_on_solver_pool([] {}), true);
    static EnclosureSolveStore store(kept_solves_dir(), [](const auto& description, SolveProgress& progress) {
        return compute_enclosure_solve(description, bem_cpu_forced(), progress);
    });
    process_store = &store;
    return store;
}

bool enclosure_solves_under_way() {
    const EnclosureSolveStore* store = process_store;
    return store && store->under_way();
}

void stop_enclosure_solves() {
    enclosure_solve_store().stop();
}

EnclosureSolveStatus request_enclosure_solve(const EnclosureSolveDescription& description, bool at_once) {
    return enclosure_solve_store().request(description, at_once);
}

std::optional<SharedTransfer> finished_enclosure_solve(const EnclosureSolveDescription& description) {
    if (!boundary_elements_enabled)
        return std::nullopt;
    const EnclosureSolveStatus status = request_enclosure_solve(description, false);
    if (const auto* solved = std::get_if<Solved>(&status))
        return solved->transfer;
    return std::nullopt;
}

std::optional<SharedTransfer> wait_for_enclosure_solve(const EnclosureSolveDescription& description) {
    for (;;) {
        const EnclosureSolveStatus status = request_enclosure_solve(description, true);
        if (const auto* solved = std::get_if<Solved>(&status))
            return solved->transfer;
        if (!std::holds_alternative<Solving>(status))
            return std::nullopt;
        std::this_thread::sleep_for(poll_interval);
    }
}

} // namespace korvel::acoustics
