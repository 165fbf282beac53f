#pragma once

#include "devices/dsp3/link.h"

#include <map>

/// The state of the "hypex-dsp3" thread; nothing outside it sees it.
namespace korvel::devices::dsp3 {

using WorkerClock = std::chrono::steady_clock;

/// One open module.
struct DeviceSlot {
    std::unique_ptr<Dsp3> client;
    StatusReport last_status;
    Dsp3DeviceInfo info;
    WorkerClock::time_point next_poll;
    WorkerClock::time_point next_drain;
    std::optional<WorkerClock::time_point> last_write;
    std::optional<WorkerClock::time_point> noise_until;
    std::uint32_t missed_scans = 0;
};

struct Dsp3Worker {
    std::shared_ptr<Channel<Dsp3Event>> events;
    std::function<void()> wake_up;
    std::unique_ptr<Dsp3Bus> bus;
    std::vector<Dsp3DeviceInfo> found;
    std::vector<DeviceSlot> devices;
    WorkerClock::time_point next_scan = WorkerClock::now();
    Dsp3Timing client_timing;
    LinkTiming timing;
    /// Modules not to connect by themselves, and from when they may be tried again (none: until they leave the bus).
    std::map<std::string, std::optional<WorkerClock::time_point>> backoff;
    bool active = false;
    bool poll = false;
    bool scan = false;
    bool enumeration_failed = false;

    void emit(Dsp3Event event) const;
    DeviceSlot* slot(const std::string& path);
};

/// Handles one message; false for `Shutdown`.
bool run_dsp3_job(Dsp3Worker& worker, WorkerMessage message);

/// The module's mirror: its identity, status, blocks and project name; only the status is required.
Dsp3Result<Dsp3Device> read_device_blocks(Dsp3& client, const Dsp3DeviceInfo& info);

void hotplug_scan(Dsp3Worker& worker);
void connect_device(Dsp3Worker& worker, Dsp3DeviceInfo info);
void disconnect_device(Dsp3Worker& worker, const std::string& path, DisconnectReason reason);
void disconnect_all(Dsp3Worker& worker, const DisconnectReason& reason);
void fail_device(Dsp3Worker& worker, const std::string& path, LinkError error);
void publish_status(Dsp3Worker& worker, const std::string& path);
void stop_identify_noise(Dsp3Worker& worker, const std::string& path);

/// The found modules to connect: not in boot loader, not backed off, not open.
std::vector<Dsp3DeviceInfo>
select_candidates(const std::vector<Dsp3DeviceInfo>& found,
                  const std::map<std::string, std::optional<WorkerClock::time_point>>& backoff,
                  const std::vector<DeviceSlot>& devices);

/// Drops the back-off entries that are due, and those without an instant whose module left the bus.
void prune_backoff(std::map<std::string, std::optional<WorkerClock::time_point>>& backoff,
                   const std::vector<Dsp3DeviceInfo>& enumerated, WorkerClock::time_point now);

} // namespace korvel::devices::dsp3
