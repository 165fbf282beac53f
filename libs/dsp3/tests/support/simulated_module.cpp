#include "dsp3/tests/support/simulated_module.h"

#include "base/format.h"
#include "dsp3/setting_fields.h"
#include "dsp3/settings.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace korvel::dsp3 {

Dsp3Result<InputEqRecord> input_eq_record(const InputEq& eq) {
    InputEqRecord record;
    for (std::size_t i = 0; i < eq_section_count; ++i) {
        auto biquad = eq_section_biquad(eq.sections[i]);
        if (!biquad)
            return fail(biquad.error());
        auto coefficients = stored_coefficients(*biquad);
        if (!coefficients)
            return fail(coefficients.error());
        record.sections[i].coefficients = *coefficients;
        if (const auto* band = std::get_if<EqBand>(&eq.sections[i]))
            record.sections[i].band = *band;
    }
    return record;
}

SimulatedModule simulated_module(Dsp3Model model, std::string serial, std::string path) {
    const bool is_224 = model == Dsp3Model::Dsp3_224;
    SimulatedModule module;
    module.info = {.path = std::move(path),
                   .serial = serial,
                   .product = is_224 ? "FusionAmp DSP3-224" : "FusionAmp DSP3-213",
                   .manufacturer = "Hypex",
                   .model = model};
    module.identity = {.is_224 = is_224,
                       .firmware = is_224 ? Version{1, 25} : Version{5, 83},
                       .protocol_major = static_cast<std::uint8_t>(is_224 ? 1 : 5),
                       .protocol_minor = static_cast<std::uint8_t>(is_224 ? 2 : 6),
                       .product_code = static_cast<std::uint8_t>(is_224 ? 0 : 1),
                       .serial = std::move(serial),
                       .outputs = static_cast<std::uint8_t>(model_output_count(model))};
    module.status.output_mutes.assign(model_output_count(model), false);
    module.status.temperatures = {{0, 35}, {0, 37}};
    module.status.input_meters.assign(2, 0);
    module.status.output_meters.assign(model_output_count(model), 0);
    const UploadPlan cleared = cleared_preset_plan(model);
    for (SimulatedPreset& preset : module.presets)
        preset.outputs = cleared.outputs;
    module.hardware.limiter = default_limiter(model);
    return module;
}

namespace {

void set_bit(std::uint16_t& flags, std::uint16_t bit, bool on) {
    flags = static_cast<std::uint16_t>(on ? flags | bit : flags & ~bit);
}

// The module keeps what a patch sets; where no encoding is known, it keeps the typed value.
void apply_patch(StatusReport& status, const SettingsPatch& patch) {
    if (patch.power_mode)
        status.power_mode = static_cast<std::uint8_t>(*patch.power_mode);
    if (patch.signal_detection)
        set_bit(status.settings_flags, signal_detection_bit, *patch.signal_detection);
    if (patch.auto_power_off_min)
        status.auto_power_off_min = *patch.auto_power_off_min;
    if (patch.detection_levels) {
        status.detection_on_level = patch.detection_levels->on;
        status.detection_off_level = patch.detection_levels->off;
    }
    if (patch.wake_on_mains)
        set_bit(status.settings_flags, wake_on_mains_bit, *patch.wake_on_mains);
    if (patch.start_volume)
        status.start_volume = *patch.start_volume;
    for (std::size_t p = 0; p < 3; ++p)
        if (patch.volume_offsets_db[p])
            status.volume_offsets_db[p] = *patch.volume_offsets_db[p];
    if (patch.slave) {
        set_bit(status.settings_flags, slave_bit, *patch.slave);
        status.slave = *patch.slave;
    }
    if (patch.soft_clip)
        set_bit(status.settings_flags, soft_clip_bit, *patch.soft_clip);
    if (patch.display) {
        status.display_brightness = patch.display->max;
        status.display_dimmed = patch.display->dim;
    }
    if (patch.standby_led)
        status.standby_led = *patch.standby_led;
    if (patch.bridged_1_2)
        set_bit(status.settings_flags, bridged_1_2_bit, *patch.bridged_1_2);
    if (patch.bridged_3_4)
        set_bit(status.settings_flags, bridged_3_4_bit, *patch.bridged_3_4);
    if (patch.subin_absolute)
        set_bit(status.settings_flags, subin_absolute_bit, *patch.subin_absolute);
    if (patch.flag_213_6)
        set_bit(status.settings_flags, flag_213_6_bit, *patch.flag_213_6);
    if (patch.flag_213_7)
        set_bit(status.settings_flags, flag_213_7_bit, *patch.flag_213_7);
    for (std::size_t p = 0; p < 3; ++p) {
        if (!patch.preset_locks[p])
            continue;
        auto& config = status.preset_config[p];
        const PresetLocks& locks = *patch.preset_locks[p];
        config = static_cast<std::uint8_t>(config & ~(volume_lock_bit | source_lock_bit | preset_flag_bit));
        config =
            static_cast<std::uint8_t>(config | (locks.volume_lock ? volume_lock_bit : 0) |
                                      (locks.source_lock ? source_lock_bit : 0) | (locks.flag ? preset_flag_bit : 0));
    }
    if (patch.channel_select)
        status.channel_select = static_cast<std::uint8_t>(*patch.channel_select);
    if (patch.dac) {
        status.dac_filter = static_cast<std::uint8_t>(patch.dac->filter);
        status.dac_sound_quality = patch.dac->sound_quality;
        status.dac_fir_mode = patch.dac->fir_mode;
    }
    if (patch.motion_feedback)
        status.motion_feedback = *patch.motion_feedback;
}

class SimulatedTransport final : public Dsp3Transport {
public:
    explicit SimulatedTransport(std::shared_ptr<SimulatedModule> module) : module(std::move(module)) {}
    std::shared_ptr<SimulatedModule> module;
};

} // namespace

class SimulatedClient final : public Dsp3 {
public:
    SimulatedClient(SimulatedBus& bus, std::shared_ptr<SimulatedModule> module, Dsp3Timing timing)
        : bus_(bus), module_(std::move(module)), timing_(timing) {}

    const Dsp3Identity& identity() const override { return identity_; }

    Dsp3Status identify() override {
        return exchange("identify", false, [&](SimulatedModule& m) -> Dsp3Status {
            identity_ = m.identity;
            m.status.unlocked = false;
            return {};
        });
    }

    Dsp3Result<StatusReport> read_status() override {
        return exchange("status", false, [&](SimulatedModule& m) -> Dsp3Result<StatusReport> { return m.status; });
    }
    const std::optional<StatusReport>& current_status() const override { return status_; }
    std::vector<StatusChange> take_status_changes() override { return std::exchange(changes_, {}); }
    bool gone() const override { return gone_; }
    Dsp3Result<std::size_t> drain_stray_reports() override {
        return exchange("drain", false, [&](SimulatedModule&) -> Dsp3Result<std::size_t> { return 0; });
    }

    Dsp3Result<HardwareBlock> read_hardware_block() override {
        return exchange("hardware block", false, [&](SimulatedModule& m) -> Dsp3Result<HardwareBlock> {
            if (m.hardware_block_times_out)
                return fail(Dsp3Error{Dsp3Error::Kind::Timeout, "no 0x66 reply to 66 00"});
            return m.hardware;
        });
    }
    Dsp3Result<RoutingBlock> read_routing_block() override {
        return exchange("routing block", false,
                        [&](SimulatedModule& m) -> Dsp3Result<RoutingBlock> { return m.routing; });
    }
    Dsp3Result<std::string> read_project_name() override {
        return exchange("project name", false,
                        [&](SimulatedModule& m) -> Dsp3Result<std::string> { return m.project_name; });
    }

    Dsp3Result<ProtectionState> read_protection() override {
        return exchange("protection", false, [&](SimulatedModule& m) -> Dsp3Result<ProtectionState> {
            return ProtectionState{m.status.allowed, m.status.is_protected, m.status.unlocked};
        });
    }
    Dsp3Result<bool> unlock(const std::string& password) override {
        return exchange("unlock", false, [&](SimulatedModule& m) -> Dsp3Result<bool> {
            const bool accepted = m.status.is_protected && password == m.password;
            if (accepted)
                m.status.unlocked = true;
            return accepted;
        });
    }
    Dsp3Result<std::string> read_recovery_email() override {
        return exchange("recovery e-mail", false,
                        [&](SimulatedModule& m) -> Dsp3Result<std::string> { return m.recovery_email; });
    }
    Dsp3Status set_recovery_email(const std::string& email) override {
        return exchange("recovery e-mail", true, [&](SimulatedModule& m) -> Dsp3Status {
            m.recovery_email = email;
            return {};
        });
    }
    Dsp3Result<StatusReport> set_allowed_items(std::uint16_t mask) override {
        return write_status("allowed items", [&](SimulatedModule& m) { m.status.allowed = mask; });
    }
    Dsp3Result<ProtectionState> set_password(const std::string& password) override {
        return exchange("password", true, [&](SimulatedModule& m) -> Dsp3Result<ProtectionState> {
            if (m.status.is_protected && !m.status.unlocked)
                return fail(Dsp3Error::locked(ProtectionItem::DeviceSettings));
            m.password = password;
            m.status.is_protected = true;
            m.status.unlocked = true;
            return ProtectionState{m.status.allowed, true, true};
        });
    }
    Dsp3Status password_clear() override {
        return exchange("clear password", true, [&](SimulatedModule& m) -> Dsp3Status {
            if (m.status.is_protected && !m.status.unlocked)
                return fail(Dsp3Error::locked(ProtectionItem::DeviceSettings));
            m.password.clear();
            m.status.is_protected = false;
            return {};
        });
    }

    Dsp3Result<StatusReport> set_volume(double volume_db) override {
        return write_status("volume", [&](SimulatedModule& m) {
            m.status.volume_db = volume_db;
            m.status.actual_volume_db = volume_db;
        });
    }
    Dsp3Result<StatusReport> set_global_mute(bool muted) override {
        return write_status("global mute", [&](SimulatedModule& m) { m.status.global_mute = muted; });
    }
    Dsp3Result<StatusReport> set_channel_mutes(std::size_t output, bool muted) override {
        if (output < 1 || output > model_output_count(model()))
            return fail(Dsp3Error::invalid(sformat("output {}", output)));
        return write_status("channel mute", [&](SimulatedModule& m) { m.status.output_mutes[output - 1] = muted; });
    }
    Dsp3Result<StatusReport> set_output_mutes(bool global, const std::vector<std::size_t>& outputs) override {
        return write_status("mutes", [&](SimulatedModule& m) {
            if (global)
                m.status.global_mute = true;
            for (const std::size_t output : outputs)
                if (output >= 1 && output <= m.status.output_mutes.size())
                    m.status.output_mutes[output - 1] = true;
        });
    }
    Dsp3Result<StatusReport> select_preset(std::uint8_t preset) override {
        if (preset < 1 || preset > 3)
            return fail(Dsp3Error::invalid(sformat("preset {}", preset)));
        return write_status("preset", [&](SimulatedModule& m) { m.status.preset = preset; });
    }
    Dsp3Result<StatusReport> set_input(std::uint8_t preset, InputCode input) override {
        if (preset < 1 || preset > 3)
            return fail(Dsp3Error::invalid(sformat("preset {}", preset)));
        return write_status("input", [&](SimulatedModule& m) {
            auto& config = m.status.preset_config[preset - 1];
            config = static_cast<std::uint8_t>((config & 0xF0) | (input.raw & 0x0F));
        });
    }
    Dsp3Result<StatusReport> set_soft_clip(bool on) override {
        return write_status("soft clip",
                            [&](SimulatedModule& m) { set_bit(m.status.settings_flags, soft_clip_bit, on); });
    }

    Dsp3Result<HardwareBlock> write_limiter(const LimiterSettings& settings) override {
        return exchange("limiter", true, [&](SimulatedModule& m) -> Dsp3Result<HardwareBlock> {
            if (auto allowed = permission(m, ProtectionItem::SoftclipLim); !allowed)
                return fail(allowed.error());
            if (auto checked = check_limiter(settings, m.info.model); !checked)
                return fail(checked.error());
            m.hardware.limiter = settings;
            return m.hardware;
        });
    }
    Dsp3Result<HardwareBlock> recompute_limiter() override {
        return exchange("recompute limiter", true, [&](SimulatedModule& m) -> Dsp3Result<HardwareBlock> {
            if (auto allowed = permission(m, ProtectionItem::SoftclipLim); !allowed)
                return fail(allowed.error());
            return m.hardware;
        });
    }

    Dsp3Result<InputEqRecord> read_input_eq(std::uint8_t preset) override {
        if (preset < 1 || preset > 3)
            return fail(Dsp3Error::invalid(sformat("preset {}", preset)));
        return exchange("input EQ", false, [&](SimulatedModule& m) -> Dsp3Result<InputEqRecord> {
            return m.presets[preset - 1].equalizer;
        });
    }
    Dsp3Result<InputEqWriteResult> write_input_eq(bool all_presets, std::uint8_t preset, const InputEq& eq,
                                                  const ProgressSink& progress) override {
        if (!all_presets && (preset < 1 || preset > 3))
            return fail(Dsp3Error::invalid(sformat("preset {}", preset)));
        auto record = input_eq_record(eq);
        if (!record)
            return fail(record.error());
        return exchange("input EQ", true, [&](SimulatedModule& m) -> Dsp3Result<InputEqWriteResult> {
            if (auto allowed = permission(m, ProtectionItem::Equalizer); !allowed)
                return fail(allowed.error());
            InputEqWriteResult result;
            const std::vector<std::uint8_t> presets =
                all_presets ? std::vector<std::uint8_t>{1, 2, 3} : std::vector<std::uint8_t>{preset};
            for (const std::uint8_t p : presets) {
                SimulatedPreset& stored = m.presets[p - 1];
                stored.equalizer = *record;
                if (eq.on_off != EqSwitch::Keep)
                    stored.equalizer_on = eq.on_off == EqSwitch::On;
                set_eq_bit(m, p, stored.equalizer_on);
                result.presets.push_back(p);
                result.verified.push_back(true);
                if (progress)
                    progress({"input EQ write", result.presets.size(), presets.size()});
            }
            result.status = m.status;
            return result;
        });
    }
    Dsp3Result<StatusReport> set_eq_active(std::uint8_t preset, bool active) override {
        if (preset < 1 || preset > 3)
            return fail(Dsp3Error::invalid(sformat("preset {}", preset)));
        return write_status("EQ switch", [&](SimulatedModule& m) {
            m.presets[preset - 1].equalizer_on = active;
            set_eq_bit(m, preset, active);
        });
    }

    Dsp3Result<std::pair<DeviceSettings, StatusReport>> write_settings(const SettingsPatch& patch) override {
        if (auto checked = check_patch(patch, model()); !checked)
            return fail(checked.error());
        return exchange("settings", true,
                        [&](SimulatedModule& m) -> Dsp3Result<std::pair<DeviceSettings, StatusReport>> {
                            for (const ProtectionItem item : patch.write_groups())
                                if (auto allowed = permission(m, item); !allowed)
                                    return fail(allowed.error());
                            apply_patch(m.status, patch);
                            return std::pair{DeviceSettings::from_status(m.status, m.identity.is_224), m.status};
                        });
    }
    Dsp3Result<std::uint16_t> write_factory_defaults(bool) override {
        return exchange("factory defaults", true, [&](SimulatedModule& m) -> Dsp3Result<std::uint16_t> {
            apply_patch(m.status, to_patch(DeviceSettings::from_status(StatusReport{}, m.identity.is_224)));
            m.hardware.limiter = default_limiter(m.info.model);
            return std::uint16_t{0x00FF};
        });
    }
    Dsp3Result<RoutingBlock> write_routing(const RoutingBlock& routing) override {
        if (auto checked = check_routing(routing); !checked)
            return fail(Dsp3Error::invalid(checked.error()));
        return exchange("routing", true, [&](SimulatedModule& m) -> Dsp3Result<RoutingBlock> {
            m.routing.presets = routing.presets;
            return m.routing;
        });
    }

    Dsp3Result<SettingsSnapshot> snapshot_settings(const ProgressSink& progress) override {
        return exchange("snapshot", false, [&](SimulatedModule& m) -> Dsp3Result<SettingsSnapshot> {
            SettingsSnapshot snapshot{
                .model = m.info.model, .settings = m.status, .hardware = m.hardware, .routing = m.routing};
            for (std::size_t p = 0; p < 3; ++p)
                snapshot.equalizers[p] = m.presets[p].equalizer;
            if (progress)
                progress({"settings read", 1, 1});
            return snapshot;
        });
    }
    Dsp3Status restore_settings(const SettingsSnapshot& snapshot, const RestoreSwitches& switches,
                                const ProgressSink& progress) override {
        if (snapshot.model != model())
            return fail(Dsp3Error{Dsp3Error::Kind::ModelMismatch,
                                  sformat("the snapshot is of a {}", model_name(snapshot.model))});
        return exchange("restore", true, [&](SimulatedModule& m) -> Dsp3Status {
            if (switches.inputs_and_equalizers)
                if (auto allowed = permission(m, ProtectionItem::Equalizer); !allowed)
                    return fail(allowed.error());
            // The module is muted while it is written and gets its own mutes back at the end.
            const bool own_global = m.status.global_mute;
            const std::vector<bool> own_outputs = m.status.output_mutes;
            m.status.global_mute = true;
            m.status.output_mutes.assign(m.status.output_mutes.size(), true);
            m.writes.emplace_back("mutes");
            if (const auto failure = m.fail_once.find("restore write"); failure != m.fail_once.end()) {
                Dsp3Error error{Dsp3Error::Kind::Verification, failure->second, {}, "restore"};
                m.fail_once.erase(failure);
                return fail(error);
            }
            if (switches.device_settings)
                apply_patch(m.status, to_patch(DeviceSettings::from_status(snapshot.settings, m.identity.is_224)));
            if (switches.limiter && snapshot.hardware)
                m.hardware = *snapshot.hardware;
            if (switches.inputs_and_equalizers) {
                m.status.preset_config = snapshot.settings.preset_config;
                for (std::size_t p = 0; p < 3; ++p)
                    m.presets[p].equalizer = snapshot.equalizers[p];
            }
            if (switches.routing && snapshot.routing)
                m.routing.presets = snapshot.routing->presets;
            m.status.global_mute = own_global;
            m.status.output_mutes = own_outputs;
            if (progress)
                progress({"settings write", 1, 1});
            return {};
        });
    }

    Dsp3Result<UploadReport> upload_preset(std::uint8_t preset, const UploadPlan& plan, AfterWrite after,
                                           const ProgressSink& progress) override {
        if (preset < 1 || preset > 3)
            return fail(Dsp3Error::invalid(sformat("preset {}", preset)));
        if (auto checked = check_upload_plan(plan, model(), identity_.has_fir); !checked)
            return fail(checked.error());
        std::optional<InputEqRecord> equalizer;
        if (plan.input_eq) {
            auto record = input_eq_record(*plan.input_eq);
            if (!record)
                return fail(record.error());
            equalizer = *record;
        }
        return exchange(sformat("upload {}", preset), true, [&](SimulatedModule& m) -> Dsp3Result<UploadReport> {
            SimulatedPreset& stored = m.presets[preset - 1];
            stored.outputs = plan.outputs;
            if (plan.fir)
                stored.fir = plan.fir;
            if (equalizer) {
                stored.equalizer = *equalizer;
                stored.equalizer_on = plan.input_eq->on_off != EqSwitch::Off;
                set_eq_bit(m, preset, stored.equalizer_on);
            }
            if (plan.volume_offset_db)
                m.status.volume_offsets_db[preset - 1] = *plan.volume_offset_db;
            if (after == AfterWrite::SelectWritten)
                m.status.preset = preset;
            if (progress)
                progress({"preset write", 1, 1});
            return UploadReport{.preset = preset};
        });
    }

    Dsp3Status start_noise() override {
        return exchange("noise on", true, [&](SimulatedModule& m) -> Dsp3Status {
            m.noise = true;
            return {};
        });
    }
    Dsp3Result<std::vector<bool>> stop_noise() override {
        return exchange("noise off", true, [&](SimulatedModule& m) -> Dsp3Result<std::vector<bool>> {
            m.noise = false;
            return std::vector<bool>(m.status.output_mutes.size(), true);
        });
    }

private:
    static void set_eq_bit(SimulatedModule& m, std::uint8_t preset, bool on) {
        auto& config = m.status.preset_config[preset - 1];
        config = static_cast<std::uint8_t>(on ? config | 0x10 : config & ~0x10);
    }

    static Dsp3Status permission(const SimulatedModule& m, ProtectionItem item) {
        if (!m.status.is_protected || m.status.unlocked || (m.status.allowed & protection_bit(item)) != 0)
            return {};
        return fail(Dsp3Error::locked(item));
    }

    Dsp3Result<StatusReport> write_status(std::string name, const std::function<void(SimulatedModule&)>& change) {
        return exchange(std::move(name), true, [&](SimulatedModule& m) -> Dsp3Result<StatusReport> {
            change(m);
            return m.status;
        });
    }

    // One request and its reply: the module's delay, its time-outs and unplugging, then the operation under the bus's
    // lock, and the status it leaves noticed as the client notices a status reply.
    template <class F>
    auto exchange(std::string name, bool writes, F&& operation)
        -> decltype(operation(std::declval<SimulatedModule&>())) {
        using R = decltype(operation(std::declval<SimulatedModule&>()));
        if (gone_)
            return R(fail(Dsp3Error::disconnected()));
        std::chrono::milliseconds delay{};
        {
            const std::scoped_lock lock(bus_.mutex_);
            delay = module_->reply_delay;
        }
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        const std::scoped_lock lock(bus_.mutex_);
        SimulatedModule& m = *module_;
        if (!m.plugged) {
            gone_ = true;
            changes_.push_back({});
            return R(fail(Dsp3Error::disconnected()));
        }
        if (m.timeouts > 0) {
            --m.timeouts;
            if (++consecutive_timeouts_ >= timing_.timeouts_before_not_responding)
                return R(fail(Dsp3Error{Dsp3Error::Kind::NotResponding, sformat("{}", consecutive_timeouts_)}));
            return R(fail(Dsp3Error{Dsp3Error::Kind::Timeout, sformat("no reply to {}", name)}));
        }
        consecutive_timeouts_ = 0;
        if (const auto failure = m.fail_once.find(name); failure != m.fail_once.end()) {
            Dsp3Error error{Dsp3Error::Kind::Verification, failure->second, {}, name};
            m.fail_once.erase(failure);
            return R(fail(error));
        }
        R result = operation(m);
        if (writes && result)
            m.writes.push_back(name);
        notice(m.status);
        return result;
    }

    void notice(const StatusReport& status) {
        if (status_ != status)
            changes_.push_back({status});
        status_ = status;
    }

    SimulatedBus& bus_;
    std::shared_ptr<SimulatedModule> module_;
    Dsp3Timing timing_;
    Dsp3Identity identity_;
    std::optional<StatusReport> status_;
    std::vector<StatusChange> changes_;
    bool gone_ = false;
    std::uint32_t consecutive_timeouts_ = 0;
};

std::string SimulatedBus::plug(SimulatedModule module) {
    const std::scoped_lock lock(mutex_);
    std::string path = module.info.path;
    module.plugged = true;
    auto& slot = modules_[path];
    slot = std::make_shared<SimulatedModule>(std::move(module));
    if (std::ranges::find(order_, path) == order_.end())
        order_.push_back(path);
    return path;
}

void SimulatedBus::unplug(const std::string& path) {
    const std::scoped_lock lock(mutex_);
    modules_.at(path)->plugged = false;
}

void SimulatedBus::set_enumeration_error(std::optional<std::string> error) {
    const std::scoped_lock lock(mutex_);
    enumeration_error_ = std::move(error);
}

std::size_t SimulatedBus::attach_count() const {
    const std::scoped_lock lock(mutex_);
    return attaches_;
}

Dsp3Result<std::vector<Dsp3DeviceInfo>> SimulatedBus::enumerate_devices() {
    const std::scoped_lock lock(mutex_);
    if (enumeration_error_)
        return fail(Dsp3Error{Dsp3Error::Kind::Io, *enumeration_error_});
    std::vector<Dsp3DeviceInfo> found;
    for (const std::string& path : order_)
        if (modules_.at(path)->plugged)
            found.push_back(modules_.at(path)->info);
    return found;
}

Dsp3Result<std::unique_ptr<Dsp3Transport>> SimulatedBus::open_device(const Dsp3DeviceInfo& info) {
    if (info.bootloader)
        return fail(Dsp3Error::bootloader());
    const std::scoped_lock lock(mutex_);
    const auto module = modules_.find(info.path);
    if (module == modules_.end() || !module->second->plugged)
        return fail(Dsp3Error{Dsp3Error::Kind::Transport, "no such device"});
    return std::make_unique<SimulatedTransport>(module->second);
}

Dsp3Result<std::unique_ptr<Dsp3>> SimulatedBus::attach(std::unique_ptr<Dsp3Transport> transport, Dsp3Model,
                                                       const Dsp3Timing& timing) {
    auto& simulated = dynamic_cast<SimulatedTransport&>(*transport);
    auto client = std::make_unique<SimulatedClient>(*this, simulated.module, timing);
    if (auto identified = client->identify(); !identified)
        return fail(identified.error());
    {
        const std::scoped_lock lock(mutex_);
        ++attaches_;
    }
    return client;
}

} // namespace korvel::dsp3
