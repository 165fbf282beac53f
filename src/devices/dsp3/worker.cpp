#include "devices/dsp3/worker.h"

#include "base/log.h"

#include <algorithm>
#include <thread>

namespace korvel::devices::dsp3 {

void Dsp3Worker::emit(Dsp3Event event) const {
    // The interface may have let the link go; the worker carries on until it is told to stop.
    if (events->send(std::move(event)) && wake_up)
        wake_up();
}

DeviceSlot* Dsp3Worker::slot(const std::string& path) {
    const auto found = std::ranges::find(devices, path, [](const DeviceSlot& s) { return s.info.path; });
    return found == devices.end() ? nullptr : &*found;
}

Dsp3Result<Dsp3Device> read_device_blocks(Dsp3& client, const Dsp3DeviceInfo& info) {
    Dsp3Device device{.info = info, .identity = client.identity()};
    auto status = client.read_status();
    if (!status)
        return fail(status.error());
    device.status = *status;

    // The blocks are optional: a module whose block cannot be read is still usable, unless it is gone.
    const auto optional_read = [&]<class T>(Dsp3Result<T> read, std::string_view what,
                                            std::optional<T>& into) -> Dsp3Status {
        if (read) {
            into = std::move(*read);
            return {};
        }
        if (loses_module(read.error()))
            return fail(read.error());
        log::warn("[dsp3] cannot read the {}: {}", what, read.error().fmt());
        return {};
    };
    if (auto read = optional_read(client.read_hardware_block(), "hardware block", device.hardware); !read)
        return fail(read.error());
    if (auto read = optional_read(client.read_routing_block(), "routing block", device.routing); !read)
        return fail(read.error());
    if (auto read = optional_read(client.read_project_name(), "project name", device.project_name); !read)
        return fail(read.error());
    return device;
}

std::vector<Dsp3DeviceInfo>
select_candidates(const std::vector<Dsp3DeviceInfo>& found,
                  const std::map<std::string, std::optional<WorkerClock::time_point>>& backoff,
                  const std::vector<DeviceSlot>& devices) {
    std::vector<Dsp3DeviceInfo> candidates;
    for (const Dsp3DeviceInfo& info : found) {
        const bool open = std::ranges::any_of(devices, [&](const DeviceSlot& s) { return s.info.path == info.path; });
        if (!info.bootloader && !backoff.contains(info.path) && !open)
            candidates.push_back(info);
    }
    return candidates;
}

void prune_backoff(std::map<std::string, std::optional<WorkerClock::time_point>>& backoff,
                   const std::vector<Dsp3DeviceInfo>& enumerated, WorkerClock::time_point now) {
    std::erase_if(backoff, [&](const auto& entry) {
        const auto& [path, retry] = entry;
        if (retry)
            return now >= *retry;
        return std::ranges::none_of(enumerated, [&](const Dsp3DeviceInfo& info) { return info.path == path; });
    });
}

void hotplug_scan(Dsp3Worker& worker) {
    auto listed = worker.bus->enumerate_devices();
    if (!listed) {
        if (!worker.enumeration_failed) {
            log::warn("[dsp3] enumeration failed: {}", listed.error().fmt());
            worker.enumeration_failed = true;
            worker.emit(event::Failure{LinkError::from_client(listed.error())});
        }
        return;
    }
    std::vector<Dsp3DeviceInfo> modules = std::move(*listed);
    std::ranges::sort(
        modules, [](const auto& a, const auto& b) { return std::tie(a.serial, a.path) < std::tie(b.serial, b.path); });
    worker.enumeration_failed = false;
    prune_backoff(worker.backoff, modules, WorkerClock::now());
    if (modules != worker.found) {
        worker.found = modules;
        worker.emit(event::Devices{modules});
    }
    std::vector<std::string> missing;
    for (DeviceSlot& slot : worker.devices) {
        const bool listed_now =
            std::ranges::any_of(modules, [&](const Dsp3DeviceInfo& info) { return info.path == slot.info.path; });
        if (listed_now)
            slot.missed_scans = 0;
        else if (++slot.missed_scans >= 2)
            missing.push_back(slot.info.path);
    }
    for (const std::string& path : missing)
        fail_device(worker, path, {LinkErrorKind::Disconnected, "the device is no longer attached"});
}

void connect_device(Dsp3Worker& worker, Dsp3DeviceInfo info) {
    const std::string path = info.path;
    worker.emit(event::Connecting{info});
    if (info.bootloader) {
        worker.backoff[path] = std::nullopt;
        worker.emit(event::ConnectFailed{path, LinkError::from_client(Dsp3Error::bootloader())});
        return;
    }
    auto transport = worker.bus->open_device(info);
    if (!transport) {
        log::warn("[dsp3] cannot open {}: {}", path, transport.error().fmt());
        worker.backoff[path] = std::nullopt;
        LinkError error = LinkError::from_client(transport.error());
        if (transport.error().kind == Dsp3Error::Kind::Transport)
            error.kind = LinkErrorKind::OpenFailed;
        worker.emit(event::ConnectFailed{path, std::move(error)});
        return;
    }
    auto attached = worker.bus->attach(std::move(*transport), info.model, worker.client_timing);
    Dsp3Result<Dsp3Device> device = attached ? read_device_blocks(**attached, info) : fail(attached.error());
    if (!device) {
        log::warn("[dsp3] cannot attach {}: {}", path, device.error().fmt());
        const bool gone = device.error().kind == Dsp3Error::Kind::Disconnected;
        worker.backoff[path] = gone ? std::optional(WorkerClock::now() + worker.timing.retry_delay) : std::nullopt;
        worker.emit(event::ConnectFailed{path, LinkError::from_client(device.error())});
        return;
    }
    std::unique_ptr<Dsp3> client = std::move(*attached);
    log::info("[dsp3] connected to {} ({}, serial {}, firmware {})", device->name(), model_name(info.model),
              device->identity.serial, version_text(device->identity.firmware));
    (void)client->take_status_changes();
    const auto now = WorkerClock::now();
    worker.devices.push_back({.client = std::move(client),
                              .last_status = device->status,
                              .info = std::move(info),
                              .next_poll = now + worker.timing.poll_period,
                              .next_drain = now + worker.timing.drain_period});
    worker.emit(event::Connected{std::make_unique<Dsp3Device>(std::move(*device))});
}

void stop_identify_noise(Dsp3Worker& worker, const std::string& path) {
    DeviceSlot* slot = worker.slot(path);
    if (slot == nullptr || !slot->noise_until)
        return;
    slot->noise_until.reset();
    auto stopped = slot->client->stop_noise();
    if (!stopped)
        log::warn("[dsp3] cannot stop the noise of {}: {}", path, stopped.error().fmt());
    else if (std::ranges::any_of(*stopped, [](bool restored) { return restored; }))
        slot->last_write = WorkerClock::now();
    worker.emit(event::Identifying{path, false});
}

void disconnect_device(Dsp3Worker& worker, const std::string& path, DisconnectReason reason) {
    if (reason.kind != DisconnectReason::Kind::Lost)
        stop_identify_noise(worker, path);
    const auto found = std::ranges::find(worker.devices, path, [](const DeviceSlot& s) { return s.info.path; });
    if (found == worker.devices.end())
        return;
    DeviceSlot slot = std::move(*found);
    worker.devices.erase(found);
    if (reason.kind != DisconnectReason::Kind::Lost && slot.last_write) {
        const auto elapsed = WorkerClock::now() - *slot.last_write;
        if (elapsed < worker.timing.save_hold) {
            const auto wait = worker.timing.save_hold - elapsed;
            log::debug("[dsp3] keeping {} open {} ms for its settings save", path,
                       std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
            std::this_thread::sleep_for(wait);
        }
    }
    slot.client.reset();
    log::info("[dsp3] disconnected from {} ({})", path, reason.debug());
    worker.emit(event::Closed{std::move(slot.info), std::move(reason)});
}

void disconnect_all(Dsp3Worker& worker, const DisconnectReason& reason) {
    std::vector<std::string> paths;
    for (const DeviceSlot& slot : worker.devices)
        paths.push_back(slot.info.path);
    for (const std::string& path : paths)
        disconnect_device(worker, path, reason);
}

void fail_device(Dsp3Worker& worker, const std::string& path, LinkError error) {
    if (worker.slot(path) != nullptr)
        worker.backoff[path] = WorkerClock::now() + worker.timing.retry_delay;
    disconnect_device(worker, path, {DisconnectReason::Kind::Lost, std::move(error)});
}

void publish_status(Dsp3Worker& worker, const std::string& path) {
    DeviceSlot* slot = worker.slot(path);
    if (slot == nullptr)
        return;
    const auto changes = slot->client->take_status_changes();
    const bool gone = std::ranges::any_of(changes, [](const StatusChange& c) { return !c.status; });
    const auto& current = slot->client->current_status();
    if (current && *current != slot->last_status) {
        slot->last_status = *current;
        worker.emit(event::Status{path, std::make_unique<StatusReport>(*current)});
    }
    if (gone)
        fail_device(worker, path, LinkError::from_client(Dsp3Error::disconnected()));
}

namespace {

std::chrono::milliseconds receive_timeout(const Dsp3Worker& worker) {
    if (!worker.active && worker.devices.empty())
        return worker.timing.idle_wait;
    const auto now = WorkerClock::now();
    auto deadline = worker.scan ? worker.next_scan : now + worker.timing.longest_wait;
    for (const DeviceSlot& slot : worker.devices) {
        deadline = std::min(deadline, worker.poll ? slot.next_poll : slot.next_drain);
        if (slot.noise_until)
            deadline = std::min(deadline, *slot.noise_until);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    return std::clamp(left, std::chrono::milliseconds(1), worker.timing.longest_wait);
}

void serve_module(Dsp3Worker& worker, const std::string& path) {
    DeviceSlot* slot = worker.slot(path);
    if (slot == nullptr)
        return;
    auto now = WorkerClock::now();
    if (slot->noise_until && now >= *slot->noise_until) {
        stop_identify_noise(worker, path);
        slot = worker.slot(path);
        if (slot == nullptr)
            return;
        now = WorkerClock::now();
    }
    Dsp3Status exchanged;
    if (worker.poll && now >= slot->next_poll) {
        slot->next_poll = now + worker.timing.poll_period;
        slot->next_drain = now + worker.timing.drain_period;
        if (auto status = slot->client->read_status(); !status)
            exchanged = fail(status.error());
    } else if (now >= slot->next_drain) {
        slot->next_drain = now + worker.timing.drain_period;
        if (slot->client->gone())
            exchanged = fail(Dsp3Error::disconnected());
        else if (auto drained = slot->client->drain_stray_reports(); !drained)
            exchanged = fail(drained.error());
    }
    if (!exchanged) {
        log::warn("[dsp3] status poll of {} failed: {}", path, exchanged.error().fmt());
        if (loses_module(exchanged.error())) {
            fail_device(worker, path, LinkError::from_client(exchanged.error()));
            return;
        }
    }
    publish_status(worker, path);
}

} // namespace

void dsp3_worker_loop(WorkerBundle bundle) {
    Dsp3Worker worker{.events = bundle.events,
                      .wake_up = std::move(bundle.wake_up),
                      .bus = std::move(bundle.bus),
                      .client_timing = bundle.client_timing,
                      .timing = bundle.timing};
    Channel<WorkerMessage>& messages = *bundle.messages;
    for (bool going = true; going;) {
        auto message = messages.receive_for(receive_timeout(worker));
        if (!message && messages.exhausted())
            break;
        while (message && going) {
            going = run_dsp3_job(worker, std::move(*message));
            message = going ? messages.try_receive() : std::nullopt;
        }
        if (!going || !worker.active)
            continue;
        if (worker.scan && WorkerClock::now() >= worker.next_scan) {
            worker.next_scan = WorkerClock::now() + worker.timing.scan_period;
            hotplug_scan(worker);
            for (Dsp3DeviceInfo& candidate : select_candidates(worker.found, worker.backoff, worker.devices))
                connect_device(worker, std::move(candidate));
        }
        std::vector<std::string> paths;
        for (const DeviceSlot& slot : worker.devices)
            paths.push_back(slot.info.path);
        for (const std::string& path : paths)
            serve_module(worker, path);
    }
    disconnect_all(worker, {DisconnectReason::Kind::Released, std::nullopt});
    log::debug("[dsp3] worker stopped");
}

} // namespace korvel::devices::dsp3
