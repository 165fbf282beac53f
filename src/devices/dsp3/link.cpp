#include "devices/dsp3/link.h"

#include "base/log.h"
#include "base/thread.h"

#include <algorithm>

namespace korvel::devices::dsp3 {

namespace {

bool device_order(const Dsp3Device& a, const Dsp3Device& b) {
    return std::tie(a.info.serial, a.info.path) < std::tie(b.info.serial, b.info.path);
}

void update_entry(Dsp3Device& entry, JobOutput& output) {
    std::visit(
        [&]<class O>(O& result) {
            if constexpr (std::is_same_v<O, output::Blocks> || std::is_same_v<O, output::Restored>)
                entry = *result.device;
            else if constexpr (std::is_same_v<O, output::Status> || std::is_same_v<O, output::Unlocked> ||
                               std::is_same_v<O, output::Protection> || std::is_same_v<O, output::Reset>)
                entry.status = *result.status;
            else if constexpr (std::is_same_v<O, output::InputEqWritten>)
                entry.status = result.result->status;
            else if constexpr (std::is_same_v<O, output::Settings>)
                entry.status = result.settings->second;
            else if constexpr (std::is_same_v<O, output::Limiter>)
                entry.hardware = result.block;
            else if constexpr (std::is_same_v<O, output::Routing>)
                entry.routing = result.block;
        },
        output);
}

} // namespace

std::unique_ptr<Dsp3Link> Dsp3Link::start(std::unique_ptr<Dsp3Bus> bus, LinkTiming timing, Dsp3Timing client_timing,
                                          std::function<void()> wake_up) {
    std::unique_ptr<Dsp3Link> link(new Dsp3Link);
    link->jobs_ = std::make_shared<Channel<WorkerMessage>>();
    link->events_ = std::make_shared<Channel<Dsp3Event>>();
    link->worker_finished_ = std::make_shared<std::atomic<bool>>(false);
    WorkerBundle bundle{link->jobs_, link->events_, std::move(bus), client_timing, timing, std::move(wake_up)};
    try {
        link->worker_ = std::jthread([bundle = std::move(bundle), finished = link->worker_finished_]() mutable {
            set_thread_name("hypex-dsp3");
            const auto events = bundle.events;
            // The worker owns its channels, so it may outlive a link whose shutdown stopped waiting for it.
            (void)run_guarded("[dsp3] worker", [&] { dsp3_worker_loop(std::move(bundle)); });
            events->close();
            finished->store(true);
        });
        link->running_ = true;
    } catch (const std::system_error& error) {
        log::error("[dsp3] cannot start the worker thread: {}", error.what());
    }
    return link;
}

Dsp3Link::~Dsp3Link() {
    if (jobs_)
        jobs_->send(message::Shutdown{});
    if (worker_.joinable())
        worker_.detach();
}

bool Dsp3Link::send(WorkerMessage message) {
    if (!jobs_->send(std::move(message))) {
        running_ = false;
        return false;
    }
    return true;
}

const Dsp3Device* Dsp3Link::device(const std::string& path) const {
    const auto found = std::ranges::find(devices_, path, [](const Dsp3Device& d) { return d.info.path; });
    return found == devices_.end() ? nullptr : &*found;
}

std::expected<std::uint64_t, LinkError> Dsp3Link::submit(const std::string& path, Dsp3Job job) {
    if (device(path) == nullptr)
        return std::unexpected(LinkError{LinkErrorKind::NotConnected, "the device is not connected"});
    if (pending_)
        return std::unexpected(
            LinkError{LinkErrorKind::Busy, sformat("{} is still running", job_kind_name(pending_->kind))});
    const std::uint64_t id = next_job_id_++;
    pending_ = PendingJob{path, std::chrono::steady_clock::now(), id, std::nullopt, kind_of(job)};
    if (!send(message::Job{std::move(job), path, id}) || !running_) {
        pending_.reset();
        return std::unexpected(LinkError{LinkErrorKind::Other, "the DSP3 worker stopped"});
    }
    return id;
}

void Dsp3Link::connect(const std::string& path) {
    send(message::Connect{path});
}

void Dsp3Link::disconnect(const std::string& path) {
    send(message::Disconnect{path});
}

void Dsp3Link::set_activity(bool active, bool poll, bool scan) {
    const std::array<bool, 3> wanted{active, poll, scan};
    if (wanted == sent_activity_)
        return;
    sent_activity_ = wanted;
    send(message::SetActivity{active, poll, scan});
}

std::vector<Dsp3Event> Dsp3Link::poll_events() {
    std::vector<Dsp3Event> received;
    while (auto event = events_->try_receive()) {
        apply_event(*event);
        received.push_back(std::move(*event));
    }
    if (events_->exhausted() && running_) {
        log::error("[dsp3] the worker thread stopped");
        running_ = false;
        devices_.clear();
        connecting_.reset();
        pending_.reset();
        report_error(LinkError{LinkErrorKind::Other, "the DSP3 worker stopped"});
    }
    return received;
}

void Dsp3Link::report_error(LinkError error) {
    last_error_ = std::move(error);
    ++errors_reported_;
}

void Dsp3Link::apply_event(Dsp3Event& any) {
    std::visit(
        [&]<class E>(E& event) {
            if constexpr (std::is_same_v<E, event::Devices>) {
                found_ = event.devices;
            } else if constexpr (std::is_same_v<E, event::Failure>) {
                report_error(event.error);
            } else if constexpr (std::is_same_v<E, event::Connecting>) {
                connecting_ = event.info;
            } else if constexpr (std::is_same_v<E, event::Connected>) {
                connecting_.reset();
                const auto known = std::ranges::find(devices_, event.device->info.path,
                                                     [](const Dsp3Device& d) { return d.info.path; });
                if (known != devices_.end()) {
                    *known = *event.device;
                } else {
                    devices_.push_back(*event.device);
                    std::ranges::stable_sort(devices_, device_order);
                }
                last_error_.reset();
            } else if constexpr (std::is_same_v<E, event::ConnectFailed>) {
                connecting_.reset();
                report_error(event.error);
            } else if constexpr (std::is_same_v<E, event::Closed>) {
                std::erase_if(devices_, [&](const Dsp3Device& d) { return d.info.path == event.info.path; });
                if (pending_ && pending_->path == event.info.path)
                    pending_.reset();
                if (identifying_ == event.info.path)
                    identifying_.reset();
                if (event.reason.kind == DisconnectReason::Kind::Lost && event.reason.error)
                    report_error(*event.reason.error);
            } else if constexpr (std::is_same_v<E, event::Status>) {
                for (Dsp3Device& entry : devices_)
                    if (entry.info.path == event.path)
                        entry.status = *event.status;
            } else if constexpr (std::is_same_v<E, event::Progress>) {
                if (pending_ && pending_->id == event.id)
                    pending_->progress = event.progress;
            } else if constexpr (std::is_same_v<E, event::JobDone>) {
                if (pending_ && pending_->id == event.id)
                    pending_.reset();
                if (!event.outcome) {
                    report_error(event.outcome.error());
                } else {
                    for (Dsp3Device& entry : devices_)
                        if (entry.info.path == event.path)
                            update_entry(entry, *event.outcome);
                }
            } else if constexpr (std::is_same_v<E, event::Identifying>) {
                if (event.active)
                    identifying_ = event.path;
                else if (identifying_ == event.path)
                    identifying_.reset();
            }
        },
        any);
}

void Dsp3Link::shutdown(std::chrono::milliseconds limit) {
    if (jobs_)
        jobs_->send(message::Shutdown{});
    if (!worker_.joinable())
        return;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!worker_finished_->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (worker_finished_->load())
        worker_.join();
    else
        worker_.detach();
    running_ = false;
}

} // namespace korvel::devices::dsp3
