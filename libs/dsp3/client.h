#pragma once

#include "dsp3/eq.h"
#include "dsp3/error.h"
#include "dsp3/plan.h"
#include "dsp3/records.h"
#include "dsp3/settings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The client of one open module, and the bus that finds and opens modules.
namespace korvel::dsp3 {

/// One module as the USB enumeration reports it; `path` is its key everywhere.
struct Dsp3DeviceInfo {
    std::string path;
    std::string serial;
    std::string product;
    std::string manufacturer;
    Dsp3Model model = Dsp3Model::Dsp3_213;
    bool bootloader = false;

    bool operator==(const Dsp3DeviceInfo&) const = default;
};

/// How far a long write has come.
struct JobProgress {
    std::string_view phase; ///< A static text: "flash write", "input EQ read".
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    bool operator==(const JobProgress&) const = default;
};

using ProgressSink = std::function<void(const JobProgress&)>;

/// The client's time-outs and retries.
struct Dsp3Timing {
    using ms = std::chrono::milliseconds;
    ms request_gap{10};
    ms reply_timeout{500};
    ms long_reply_timeout{1000};
    ms block_write_timeout{1500};
    ms reserved_timeout{2000};
    ms live_timeout{1000};
    ms identify_poll_short{50};
    ms identify_poll_long{250};
    ms flash_page_timeout{400};
    ms flash_page_poll{50};
    ms preset_reload_first{200};
    ms preset_reload_poll{50};
    ms preset_reload_settle{1000};
    ms preset_reload_limit{10000};
    ms preset_reload_quiet{5000};
    ms volume_apply_limit{500};
    ms reserved_wait{5000};
    std::uint32_t timeouts_before_not_responding = 3;
    bool gate_switch = false;
    bool coefficient_writers = true;
    std::uint32_t request_attempts = 2;
    std::uint32_t identify_attempts = 3;
    std::uint32_t flash_page_attempts = 4;
    std::uint32_t eeprom_attempts = 3;
};

/// What a status queue holds: a changed status, or the mark that the module was given up.
struct StatusChange {
    std::optional<StatusReport> status; ///< None for the gone mark.
};

/// What an equalizer write did.
struct InputEqWriteResult {
    StatusReport status;
    std::vector<std::uint8_t> presets; ///< Those written, in order.
    std::vector<bool> verified;        ///< Per preset written.
};

/// The seven parts of a restore, each on or off.
struct RestoreSwitches {
    bool device_settings = true;
    bool limiter = true;
    bool inputs_and_equalizers = true;
    bool routing = true;
    bool remote = true;
    bool names = false;
    bool password = false;

    bool operator==(const RestoreSwitches&) const = default;
};

/// How an upload leaves the presets: keep the active one (reloading it when written), or select the written one.
enum class AfterWrite : std::uint8_t { KeepActive = 1, SelectWritten = 2 };

/// One open, identified module. Every operation blocks until the module has answered.
class Dsp3 {
public:
    virtual ~Dsp3() = default;

    /// What the module said when it was last identified.
    virtual const Dsp3Identity& identity() const = 0;
    Dsp3Model model() const { return identity().model(); }

    /// Identifies the module again, which also locks it.
    virtual Dsp3Status identify() = 0;

    virtual Dsp3Result<StatusReport> read_status() = 0;
    /// The status kept from the last reply, if any.
    virtual const std::optional<StatusReport>& current_status() const = 0;
    /// Takes the status changes noticed since the last call, and the gone mark.
    virtual std::vector<StatusChange> take_status_changes() = 0;
    /// Whether a transport failure made the client give the module up.
    virtual bool gone() const = 0;
    /// Reads what the module sent unasked; returns how many reports.
    virtual Dsp3Result<std::size_t> drain_stray_reports() = 0;

    virtual Dsp3Result<HardwareBlock> read_hardware_block() = 0;
    virtual Dsp3Result<RoutingBlock> read_routing_block() = 0;
    virtual Dsp3Result<std::string> read_project_name() = 0;

    /// Succeeds when the item may be changed now: the module has no password, this connection unlocked it, or the
    /// owner left the item free.
    Dsp3Status check_permission(ProtectionItem item);

    virtual Dsp3Result<ProtectionState> read_protection() = 0;
    /// Whether the module took the password; a wrong one is not an error.
    virtual Dsp3Result<bool> unlock(const std::string& password) = 0;
    virtual Dsp3Result<std::string> read_recovery_email() = 0;
    virtual Dsp3Status set_recovery_email(const std::string& email) = 0;
    virtual Dsp3Result<StatusReport> set_allowed_items(std::uint16_t mask) = 0;
    virtual Dsp3Result<ProtectionState> set_password(const std::string& password) = 0;
    virtual Dsp3Status password_clear() = 0;

    virtual Dsp3Result<StatusReport> set_volume(double volume_db) = 0;
    virtual Dsp3Result<StatusReport> set_global_mute(bool muted) = 0;
    /// Output from 1.
    virtual Dsp3Result<StatusReport> set_channel_mutes(std::size_t output, bool muted) = 0;
    virtual Dsp3Result<StatusReport> set_output_mutes(bool global, const std::vector<std::size_t>& outputs) = 0;
    virtual Dsp3Result<StatusReport> select_preset(std::uint8_t preset) = 0;
    virtual Dsp3Result<StatusReport> set_input(std::uint8_t preset, InputCode input) = 0;
    virtual Dsp3Result<StatusReport> set_soft_clip(bool on) = 0;

    virtual Dsp3Result<HardwareBlock> write_limiter(const LimiterSettings& settings) = 0;
    virtual Dsp3Result<HardwareBlock> recompute_limiter() = 0;

    virtual Dsp3Result<InputEqRecord> read_input_eq(std::uint8_t preset) = 0;
    virtual Dsp3Result<InputEqWriteResult> write_input_eq(bool all_presets, std::uint8_t preset, const InputEq& eq,
                                                          const ProgressSink& progress) = 0;
    virtual Dsp3Result<StatusReport> set_eq_active(std::uint8_t preset, bool active) = 0;

    /// Writes the patch and returns the settings read back with the status.
    virtual Dsp3Result<std::pair<DeviceSettings, StatusReport>> write_settings(const SettingsPatch& patch) = 0;
    /// Returns the options word of the defaults written.
    virtual Dsp3Result<std::uint16_t> write_factory_defaults(bool all) = 0;
    virtual Dsp3Result<RoutingBlock> write_routing(const RoutingBlock& routing) = 0;

    virtual Dsp3Result<SettingsSnapshot> snapshot_settings(const ProgressSink& progress) = 0;
    virtual Dsp3Status restore_settings(const SettingsSnapshot& snapshot, const RestoreSwitches& switches,
                                        const ProgressSink& progress) = 0;

    virtual Dsp3Result<UploadReport> upload_preset(std::uint8_t preset, const UploadPlan& plan, AfterWrite after,
                                                   const ProgressSink& progress) = 0;

    virtual Dsp3Status start_noise() = 0;
    /// Stops the noise and restores the mutes; per output, whether its mute was restored.
    virtual Dsp3Result<std::vector<bool>> stop_noise() = 0;
};

/// An opened module that is not yet identified.
class Dsp3Transport {
public:
    virtual ~Dsp3Transport() = default;
};

/// Finds and opens modules.
class Dsp3Bus {
public:
    virtual ~Dsp3Bus() = default;

    /// The modules on the bus, one entry per path.
    virtual Dsp3Result<std::vector<Dsp3DeviceInfo>> enumerate_devices() = 0;
    /// Opens a module; one in its boot loader is refused without being opened.
    virtual Dsp3Result<std::unique_ptr<Dsp3Transport>> open_device(const Dsp3DeviceInfo& info) = 0;
    /// Identifies the module and returns its client; the transport is closed on failure.
    virtual Dsp3Result<std::unique_ptr<Dsp3>> attach(std::unique_ptr<Dsp3Transport> transport, Dsp3Model model,
                                                     const Dsp3Timing& timing) = 0;
};

} // namespace korvel::dsp3
