#include "base/log.h"
#include "devices/dsp3/protection.h"
#include "devices/dsp3/settings_readback.h"
#include "devices/dsp3/worker.h"
#include "dsp3/setting_fields.h"

#include <algorithm>

namespace korvel::devices::dsp3 {

namespace {

template <class T>
std::unique_ptr<T> boxed(T value) {
    return std::make_unique<T>(std::move(value));
}

using Outcome = Dsp3Result<JobOutput>;

template <class Output>
Outcome status_output(Dsp3Result<StatusReport> status) {
    if (!status)
        return fail(status.error());
    return Output{boxed(std::move(*status))};
}

std::vector<std::size_t> all_outputs(Dsp3Model model) {
    std::vector<std::size_t> outputs(model_output_count(model));
    for (std::size_t i = 0; i < outputs.size(); ++i)
        outputs[i] = i + 1;
    return outputs;
}

// The Reset job: mute when allowed, clear the three presets, and mute again. The outputs stay muted.
Outcome reset_presets(Dsp3& client, const ProgressSink& progress) {
    if (auto allowed = client.check_permission(ProtectionItem::UploadFilters); !allowed)
        return fail(allowed.error());
    const bool may_mute = client.check_permission(ProtectionItem::VolumeMute).has_value();
    const auto outputs = all_outputs(client.model());
    if (may_mute)
        if (auto muted = client.set_output_mutes(true, outputs); !muted)
            return fail(muted.error());
    UploadPlan cleared = cleared_preset_plan(client.model());
    if (!client.identity().has_fir)
        cleared.fir.reset();
    Dsp3Status uploaded;
    for (std::uint8_t preset = 1; preset <= 3 && uploaded; ++preset) {
        const ProgressSink scaled = [&](const JobProgress& step) {
            const std::uint64_t done =
                step.total == 0 ? 0 : std::min<std::uint64_t>(step.done * 1000 / step.total, 1000);
            if (progress)
                progress({step.phase, done + 1000 * (preset - 1U), 3000});
        };
        if (auto report = client.upload_preset(preset, cleared, AfterWrite::KeepActive, scaled); !report)
            uploaded = fail(report.error());
    }
    if (may_mute) {
        auto muted = client.set_output_mutes(true, outputs);
        if (!uploaded)
            return fail(uploaded.error());
        return status_output<output::Reset>(std::move(muted));
    }
    if (!uploaded)
        return fail(uploaded.error());
    return status_output<output::Reset>(client.read_status());
}

void log_settings_readback(const std::string& path, const SettingsPatch& patch, const DeviceSettings& read,
                           const Dsp3Identity& identity) {
    std::vector<std::string> not_kept;
    for (const NotKept& item : settings_not_kept(patch, read)) {
        if (const auto* display = std::get_if<not_kept::Display>(&item))
            not_kept.push_back(sformat("Display {}/{} read {}/{}", display->written.max, display->written.dim,
                                       display->read.max, display->read.dim));
        else if (const auto* led = std::get_if<not_kept::StandbyLed>(&item))
            not_kept.push_back(sformat("StandbyLed {} read {}", led->written, led->read));
    }
    const std::string display =
        patch.display ? sformat("{}/{}", patch.display->max, patch.display->dim) : std::string("-");
    const std::string led = patch.standby_led ? sformat("Some({})", *patch.standby_led) : std::string("None");
    const std::string line = sformat(
        "[dsp3] {}: display written {} read {}/{}; standby LED written {} read {}; hardware flags 0x{:02X} (OLED "
        "display linked at power-up: {})",
        path, display, read.display_brightness, read.display_dimmed, led, read.standby_led, identity.option_flags,
        (identity.option_flags & 0x10) != 0);
    if (not_kept.empty()) {
        log::info("{}", line);
        return;
    }
    std::string list;
    for (const std::string& item : not_kept)
        list += (list.empty() ? "" : ", ") + item;
    log::warn("{}: not kept {}", line, list);
}

struct JobContext {
    Dsp3Worker& worker;
    DeviceSlot& slot;
    const std::string& path;
    ProgressSink progress;
};

Outcome run_kind(JobContext& context, Dsp3Job& any) {
    Dsp3& client = *context.slot.client;
    const DeviceSlot& slot = context.slot;
    return std::visit(
        [&]<class J>(J& job) -> Outcome {
            if constexpr (std::is_same_v<J, job::Refresh>) {
                auto device = read_device_blocks(client, slot.info);
                if (!device)
                    return fail(device.error());
                return output::Blocks{boxed(std::move(*device))};
            } else if constexpr (std::is_same_v<J, job::ReadStatus>) {
                return status_output<output::Status>(client.read_status());
            } else if constexpr (std::is_same_v<J, job::Unlock>) {
                auto accepted = client.unlock(job.password);
                if (!accepted)
                    return fail(redact_protection_error(accepted.error()));
                auto status = client.read_status();
                if (!status)
                    return fail(status.error());
                return output::Unlocked{boxed(std::move(*status)), *accepted};
            } else if constexpr (std::is_same_v<J, job::Lock>) {
                if (auto identified = client.identify(); !identified)
                    return fail(identified.error());
                return status_output<output::Status>(client.read_status());
            } else if constexpr (std::is_same_v<J, job::RecoveryEmail>) {
                auto email = client.read_recovery_email();
                if (!email)
                    return fail(redact_protection_error(email.error()));
                return output::RecoveryEmail{std::move(*email)};
            } else if constexpr (std::is_same_v<J, job::Protection>) {
                return status_output<output::Protection>(apply_protection(client, *job.request, context.path));
            } else if constexpr (std::is_same_v<J, job::ClearPassword>) {
                return status_output<output::Protection>(clear_password(client, context.path));
            } else if constexpr (std::is_same_v<J, job::Volume>) {
                if (auto allowed = client.check_permission(ProtectionItem::VolumeMute); !allowed)
                    return fail(allowed.error());
                return status_output<output::Status>(client.set_volume(job.volume_db));
            } else if constexpr (std::is_same_v<J, job::GlobalMute>) {
                if (auto allowed = client.check_permission(ProtectionItem::VolumeMute); !allowed)
                    return fail(allowed.error());
                return status_output<output::Status>(client.set_global_mute(job.muted));
            } else if constexpr (std::is_same_v<J, job::ChannelMute>) {
                if (auto allowed = client.check_permission(ProtectionItem::VolumeMute); !allowed)
                    return fail(allowed.error());
                return status_output<output::Status>(client.set_channel_mutes(job.output, job.muted));
            } else if constexpr (std::is_same_v<J, job::Preset>) {
                if (auto allowed = client.check_permission(ProtectionItem::Preset); !allowed)
                    return fail(allowed.error());
                return status_output<output::Status>(client.select_preset(job.preset));
            } else if constexpr (std::is_same_v<J, job::Input>) {
                if (!input_selectable(slot.info.model, job.source))
                    return fail(Dsp3Error::invalid(sformat("{} cannot be selected on the {}",
                                                           input_code_name(job.source), model_name(slot.info.model))));
                if (auto allowed = client.check_permission(ProtectionItem::InputSource); !allowed)
                    return fail(allowed.error());
                return status_output<output::Status>(client.set_input(job.preset, job.source));
            } else if constexpr (std::is_same_v<J, job::SoftClip>) {
                return status_output<output::Status>(client.set_soft_clip(job.on));
            } else if constexpr (std::is_same_v<J, job::Limiter>) {
                // Nothing out of the module's ranges leaves, whoever built the settings.
                if (auto checked = check_limiter(job.settings, client.model()); !checked)
                    return fail(checked.error());
                auto block = client.write_limiter(job.settings);
                if (!block)
                    return fail(block.error());
                return output::Limiter{std::move(*block)};
            } else if constexpr (std::is_same_v<J, job::RecomputeLimiter>) {
                auto block = client.recompute_limiter();
                if (!block)
                    return fail(block.error());
                return output::Limiter{std::move(*block)};
            } else if constexpr (std::is_same_v<J, job::ReadInputEq>) {
                auto eq = client.read_input_eq(job.preset);
                if (!eq)
                    return fail(eq.error());
                return output::InputEqRead{boxed(std::move(*eq)), job.preset};
            } else if constexpr (std::is_same_v<J, job::WriteInputEq>) {
                auto written = client.write_input_eq(job.all_presets, job.preset, job.eq, context.progress);
                if (!written)
                    return fail(written.error());
                return output::InputEqWritten{boxed(std::move(*written))};
            } else if constexpr (std::is_same_v<J, job::EqActive>) {
                return status_output<output::Status>(client.set_eq_active(job.preset, job.active));
            } else if constexpr (std::is_same_v<J, job::Settings>) {
                if (auto checked = check_patch(*job.patch, client.model()); !checked)
                    return fail(checked.error());
                auto written = client.write_settings(*job.patch);
                if (!written)
                    return fail(written.error());
                if (job.patch->display || job.patch->standby_led) {
                    auto fresh = client.read_status();
                    if (!fresh)
                        return fail(fresh.error());
                    *written = {DeviceSettings::from_status(*fresh, client.identity().is_224), *fresh};
                    log_settings_readback(context.path, *job.patch, written->first, client.identity());
                }
                return output::Settings{boxed(std::move(*written))};
            } else if constexpr (std::is_same_v<J, job::Defaults>) {
                auto options = client.write_factory_defaults(false);
                if (!options)
                    return fail(options.error());
                log::info("[dsp3] factory defaults (Hypex Filter Design's) written to {}: options 0x{:04X}",
                          context.path, *options);
                auto device = read_device_blocks(client, slot.info);
                if (!device)
                    return fail(device.error());
                return output::Blocks{boxed(std::move(*device))};
            } else if constexpr (std::is_same_v<J, job::Routing>) {
                if (auto checked = check_routing(job.routing); !checked)
                    return fail(Dsp3Error::invalid(checked.error()));
                auto block = client.write_routing(job.routing);
                if (!block)
                    return fail(block.error());
                return output::Routing{std::move(*block)};
            } else if constexpr (std::is_same_v<J, job::SettingsSnapshot>) {
                auto snapshot = client.snapshot_settings(context.progress);
                if (!snapshot)
                    return fail(snapshot.error());
                return output::Snapshot{boxed(std::move(*snapshot))};
            } else if constexpr (std::is_same_v<J, job::RestoreSettings>) {
                if (auto restored = client.restore_settings(*job.snapshot, job.switches, context.progress); !restored)
                    return fail(restored.error());
                log::info("[dsp3] settings of a {} copied to {}", model_name(job.snapshot->model), context.path);
                auto device = read_device_blocks(client, slot.info);
                if (!device)
                    return fail(device.error());
                return output::Restored{boxed(std::move(*device))};
            } else if constexpr (std::is_same_v<J, job::Upload>) {
                if (auto checked = check_upload_plan(*job.plan, client.model(), client.identity().has_fir); !checked)
                    return fail(checked.error());
                auto report = client.upload_preset(job.preset, *job.plan, job.after, context.progress);
                if (!report)
                    return fail(report.error());
                return output::Uploaded{boxed(std::move(*report))};
            } else if constexpr (std::is_same_v<J, job::Reset>) {
                return reset_presets(client, context.progress);
            } else {
                static_assert(std::is_same_v<J, job::Identify>);
                if (auto allowed = client.check_permission(ProtectionItem::VolumeMute); !allowed)
                    return fail(allowed.error());
                if (auto started = client.start_noise(); !started)
                    return fail(started.error());
                auto status = client.read_status();
                if (!status) {
                    (void)client.stop_noise();
                    return fail(status.error());
                }
                return output::Status{boxed(std::move(*status))};
            }
        },
        any);
}

std::size_t noise_outputs(const DeviceSlot& slot) {
    const std::size_t most = model_output_count(slot.info.model);
    const std::size_t reported = slot.client->identity().outputs;
    return reported >= 1 && reported <= most ? reported : most;
}

void run_job(Dsp3Worker& worker, message::Job message) {
    const Dsp3JobKind kind = kind_of(message.job);
    const std::string& path = message.path;
    if (worker.slot(path) == nullptr) {
        worker.emit(
            event::JobDone{path, std::unexpected(LinkError{LinkErrorKind::NotConnected, "the device is not connected"}),
                           message.id, kind});
        return;
    }
    if (is_write_kind(kind)) {
        if (kind == Dsp3JobKind::Identify) {
            std::vector<std::string> paths;
            for (const DeviceSlot& slot : worker.devices)
                paths.push_back(slot.info.path);
            for (const std::string& open : paths)
                stop_identify_noise(worker, open);
        } else {
            stop_identify_noise(worker, path);
        }
    }
    DeviceSlot& slot = *worker.slot(path);
    JobContext context{worker, slot, path, [&worker, id = message.id](const JobProgress& progress) {
                           worker.emit(event::Progress{progress, id});
                       }};
    Outcome outcome = run_kind(context, message.job);

    const auto now = WorkerClock::now();
    if (is_write_kind(kind))
        slot.last_write = now;
    if (outcome && kind == Dsp3JobKind::Identify)
        slot.noise_until = now + worker.timing.noise_step * (2 * noise_outputs(slot) + 1) / 2;
    slot.next_poll = now + worker.timing.poll_period;

    std::optional<LinkError> losing;
    JobOutcome reported = outcome ? JobOutcome(std::move(*outcome)) : JobOutcome(std::unexpected(LinkError{}));
    if (!outcome) {
        log::warn("[dsp3] {} on {} failed: {}", job_kind_name(kind), path, outcome.error().fmt());
        LinkError error = LinkError::from_client(outcome.error());
        if (loses_module(outcome.error()))
            losing = error;
        reported = std::unexpected(std::move(error));
    } else if (kind == Dsp3JobKind::Identify) {
        worker.emit(event::Identifying{path, true});
    }
    worker.emit(event::JobDone{path, std::move(reported), message.id, kind});
    publish_status(worker, path);
    if (losing)
        fail_device(worker, path, std::move(*losing));
}

void set_activity(Dsp3Worker& worker, const message::SetActivity& flags) {
    const bool was_active = worker.active;
    const bool was_polling = worker.poll;
    const bool was_scanning = worker.scan;
    worker.active = flags.active;
    worker.poll = flags.poll;
    worker.scan = flags.scan;
    const auto now = WorkerClock::now();
    if ((flags.active && !was_active) || (flags.scan && !was_scanning))
        worker.next_scan = now;
    if (flags.poll && !was_polling)
        for (DeviceSlot& slot : worker.devices)
            slot.next_poll = now;
    if (!flags.active)
        disconnect_all(worker, {DisconnectReason::Kind::Released, std::nullopt});
}

void connect_by_hand(Dsp3Worker& worker, const std::string& path) {
    worker.backoff.erase(path);
    if (worker.slot(path) != nullptr)
        return;
    const auto listed = [&] {
        const auto found = std::ranges::find(worker.found, path, [](const Dsp3DeviceInfo& i) { return i.path; });
        return found == worker.found.end() ? std::nullopt : std::optional(*found);
    };
    auto info = listed();
    if (!info) {
        hotplug_scan(worker);
        info = listed();
    }
    if (!info) {
        worker.emit(event::ConnectFailed{path, {LinkErrorKind::NotFound, sformat("{} is not attached", path)}});
        return;
    }
    connect_device(worker, std::move(*info));
}

} // namespace

bool run_dsp3_job(Dsp3Worker& worker, WorkerMessage message) {
    return std::visit(
        [&]<class M>(M& m) {
            if constexpr (std::is_same_v<M, message::SetActivity>) {
                set_activity(worker, m);
            } else if constexpr (std::is_same_v<M, message::Connect>) {
                connect_by_hand(worker, m.path);
            } else if constexpr (std::is_same_v<M, message::Disconnect>) {
                std::vector<std::string> paths;
                for (const DeviceSlot& slot : worker.devices)
                    if (!m.path || slot.info.path == *m.path)
                        paths.push_back(slot.info.path);
                for (const std::string& path : paths) {
                    worker.backoff[path] = std::nullopt;
                    disconnect_device(worker, path, {DisconnectReason::Kind::Requested, std::nullopt});
                }
            } else if constexpr (std::is_same_v<M, message::Job>) {
                run_job(worker, std::move(m));
            } else {
                return false;
            }
            return true;
        },
        message);
}

} // namespace korvel::devices::dsp3
