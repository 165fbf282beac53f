#pragma once

#include "base/channel.h"
#include "devices/dsp3/link_records.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

/// The one place where Korvel talks to amplifier modules: the interface thread's handle on the "hypex-dsp3" worker.
namespace korvel::devices::dsp3 {

/// What the worker is started with.
struct WorkerBundle {
    std::shared_ptr<Channel<WorkerMessage>> messages;
    std::shared_ptr<Channel<Dsp3Event>> events;
    std::unique_ptr<Dsp3Bus> bus;
    Dsp3Timing client_timing;
    LinkTiming timing;
    std::function<void()> wake_up; ///< Called after each event, so that the interface draws a frame.
};

/// The worker's loop; returns on `Shutdown` or when the message channel closes.
void dsp3_worker_loop(WorkerBundle bundle);

/// The interface thread's side of the link: the channels, and a mirror of what the worker reported.
class Dsp3Link {
public:
    /// Starts the worker on the bus. A worker that cannot start leaves the link stopped.
    static std::unique_ptr<Dsp3Link> start(std::unique_ptr<Dsp3Bus> bus, LinkTiming timing = {},
                                           Dsp3Timing client_timing = {}, std::function<void()> wake_up = {});

    Dsp3Link(const Dsp3Link&) = delete;
    Dsp3Link& operator=(const Dsp3Link&) = delete;
    /// Sends `Shutdown` and does not wait.
    ~Dsp3Link();

    /// Posts a job for a connected module; returns its id.
    std::expected<std::uint64_t, LinkError> submit(const std::string& path, Dsp3Job job);
    void connect(const std::string& path);
    void disconnect(const std::string& path);
    /// Sends the activity flags when they differ from those last sent.
    void set_activity(bool active, bool poll, bool scan);

    /// The events since the last call, each already applied to the mirror. Never waits.
    std::vector<Dsp3Event> poll_events();

    /// Stops the worker, waiting for it at most `limit`; a worker still busy then goes on alone and ends by itself.
    void shutdown(std::chrono::milliseconds limit);

    const std::vector<Dsp3DeviceInfo>& found() const { return found_; }
    const std::vector<Dsp3Device>& devices() const { return devices_; }
    const Dsp3Device* device(const std::string& path) const;
    const std::optional<Dsp3DeviceInfo>& connecting() const { return connecting_; }
    const std::optional<PendingJob>& pending() const { return pending_; }
    const std::optional<std::string>& identifying() const { return identifying_; }
    const std::optional<LinkError>& last_error() const { return last_error_; }
    bool running() const { return running_; }
    /// Whether the worker was last told to be active: to search for modules and keep them open.
    bool active() const { return sent_activity_[0]; }
    /// How many errors the mirror has taken in; a wait can note it and look only at later ones.
    std::uint64_t errors_reported() const { return errors_reported_; }

private:
    Dsp3Link() = default;
    void apply_event(Dsp3Event& event);
    void report_error(LinkError error);
    bool send(WorkerMessage message);

    std::shared_ptr<Channel<WorkerMessage>> jobs_;
    std::shared_ptr<Channel<Dsp3Event>> events_;
    std::jthread worker_;
    std::shared_ptr<std::atomic<bool>> worker_finished_;
    std::vector<Dsp3DeviceInfo> found_;
    std::vector<Dsp3Device> devices_;
    std::optional<Dsp3DeviceInfo> connecting_;
    std::optional<PendingJob> pending_;
    std::optional<std::string> identifying_;
    std::optional<LinkError> last_error_;
    std::uint64_t next_job_id_ = 1;
    std::array<bool, 3> sent_activity_{};
    bool running_ = false;
    std::uint64_t errors_reported_ = 0;
};

} // namespace korvel::devices::dsp3
