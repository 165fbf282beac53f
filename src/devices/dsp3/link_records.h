#pragma once

#include "dsp3/client.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

/// What crosses between the interface thread and the "hypex-dsp3" worker.
namespace korvel::devices::dsp3 {

using namespace korvel::dsp3;

/// The worker's own periods; a test scales them down.
struct LinkTiming {
    std::chrono::milliseconds scan_period{500};
    std::chrono::milliseconds poll_period{250};
    std::chrono::milliseconds drain_period{100};
    std::chrono::milliseconds retry_delay{2000};
    std::chrono::milliseconds save_hold{3000};
    std::chrono::milliseconds noise_step{1000};
    std::chrono::milliseconds idle_wait{1000};   ///< Between messages while inactive with no module open.
    std::chrono::milliseconds longest_wait{500}; ///< The most that an active worker waits for a message.

    /// Every period multiplied by `factor`.
    LinkTiming scaled(double factor) const;
};

enum class Dsp3JobKind : std::uint8_t {
    Refresh,
    ReadStatus,
    Unlock,
    Lock,
    RecoveryEmail,
    Protection,
    ClearPassword,
    Volume,
    GlobalMute,
    ChannelMute,
    Preset,
    Input,
    SoftClip,
    Limiter,
    RecomputeLimiter,
    ReadInputEq,
    WriteInputEq,
    EqActive,
    Settings,
    Defaults,
    Routing,
    SettingsSnapshot,
    RestoreSettings,
    Upload,
    Reset,
    Identify,
};

/// The kind's name, as logs and the `Busy` detail spell it.
std::string_view job_kind_name(Dsp3JobKind kind);

/// Whether a job of the kind may change the module.
bool is_write_kind(Dsp3JobKind kind);

/// A new password, recovery e-mail or set of items left free; an absent field is not written.
struct ProtectionRequest {
    std::optional<std::string> password;
    std::optional<std::string> recovery_email;
    std::optional<std::uint16_t> allowed;
};

namespace job {
struct Refresh {};
struct ReadStatus {};
struct Unlock {
    std::string password;
};
struct Lock {};
struct RecoveryEmail {};
struct Protection {
    std::unique_ptr<ProtectionRequest> request;
};
struct ClearPassword {};
struct Volume {
    double volume_db = 0.0;
};
struct GlobalMute {
    bool muted = false;
};
struct ChannelMute {
    std::size_t output = 1;
    bool muted = false;
};
struct Preset {
    std::uint8_t preset = 1;
};
struct Input {
    InputCode source;
    std::uint8_t preset = 1;
};
struct SoftClip {
    bool on = false;
};
struct Limiter {
    LimiterSettings settings;
};
struct RecomputeLimiter {};
struct ReadInputEq {
    std::uint8_t preset = 1;
};
struct WriteInputEq {
    InputEq eq;
    bool all_presets = false;
    std::uint8_t preset = 1;
};
struct EqActive {
    bool active = false;
    std::uint8_t preset = 1;
};
struct Settings {
    std::unique_ptr<SettingsPatch> patch;
};
struct Defaults {};
struct Routing {
    RoutingBlock routing;
};
struct SettingsSnapshot {};
struct RestoreSettings {
    std::unique_ptr<::korvel::dsp3::SettingsSnapshot> snapshot;
    RestoreSwitches switches;
};
struct Upload {
    std::unique_ptr<UploadPlan> plan;
    std::uint8_t preset = 1;
    AfterWrite after = AfterWrite::KeepActive;
};
struct Reset {};
struct Identify {};
} // namespace job

/// One job; its kind is the alternative's index.
using Dsp3Job = std::variant<job::Refresh, job::ReadStatus, job::Unlock, job::Lock, job::RecoveryEmail, job::Protection,
                             job::ClearPassword, job::Volume, job::GlobalMute, job::ChannelMute, job::Preset,
                             job::Input, job::SoftClip, job::Limiter, job::RecomputeLimiter, job::ReadInputEq,
                             job::WriteInputEq, job::EqActive, job::Settings, job::Defaults, job::Routing,
                             job::SettingsSnapshot, job::RestoreSettings, job::Upload, job::Reset, job::Identify>;

inline Dsp3JobKind kind_of(const Dsp3Job& job) {
    return static_cast<Dsp3JobKind>(job.index());
}

enum class LinkErrorKind : std::uint8_t {
    NotConnected,
    Busy,
    Disconnected,
    NotResponding,
    OpenFailed,
    Bootloader,
    Locked,
    Refused,
    Timeout,
    LoadTimeout,
    NotVerified,
    Invalid,
    Unsupported,
    NotFound,
    Other,
};

/// A failure of the link or of a job: its kind, and an English detail for logs and the assistant.
struct LinkError {
    LinkErrorKind kind = LinkErrorKind::Other;
    std::string detail;
    ProtectionItem item = ProtectionItem{}; ///< For `Locked`.

    /// "Busy: Upload is still running", "Locked(VolumeMute): device is locked: VolumeMute is not allowed".
    std::string display() const;

    static LinkError from_client(const Dsp3Error& error);

    bool operator==(const LinkError&) const = default;
};

/// The kind's name; `Locked` carries its item in parentheses.
std::string link_error_kind_name(const LinkError& error);

/// Why the worker let a module go.
struct DisconnectReason {
    enum class Kind : std::uint8_t { Requested, Released, Lost };
    Kind kind = Kind::Requested;
    std::optional<LinkError> error; ///< For `Lost`.

    /// "Requested", "Lost(LinkError { kind: Disconnected, detail: \"device disconnected\" })".
    std::string debug() const;

    bool operator==(const DisconnectReason&) const = default;
};

/// The interface thread's mirror of one connected module.
struct Dsp3Device {
    Dsp3DeviceInfo info;
    Dsp3Identity identity;
    StatusReport status;
    std::optional<HardwareBlock> hardware;
    std::optional<RoutingBlock> routing;
    std::optional<std::string> project_name;

    Dsp3Model model() const { return info.model; }
    /// Outputs of the module: its reported count below the model's, else the model's.
    std::size_t outputs() const { return output_count(info.model, identity.outputs); }
    /// The product name for product codes 1 to 12, else the model's name.
    std::string name() const;
    /// "{name} — {serial}".
    std::string label() const;

    bool operator==(const Dsp3Device&) const = default;
};

/// The job in flight.
struct PendingJob {
    std::string path;
    std::chrono::steady_clock::time_point started;
    std::uint64_t id = 0;
    std::optional<JobProgress> progress;
    Dsp3JobKind kind = Dsp3JobKind::Refresh;
};

/// What an equalizer write reports.
using InputEqWritten = InputEqWriteResult;

namespace output {
struct Blocks {
    std::unique_ptr<Dsp3Device> device;
};
struct Status {
    std::unique_ptr<StatusReport> status;
};
struct Unlocked {
    std::unique_ptr<StatusReport> status;
    bool accepted = false;
};
struct RecoveryEmail {
    std::string email;
};
struct Protection {
    std::unique_ptr<StatusReport> status;
};
struct Limiter {
    HardwareBlock block;
};
struct InputEqRead {
    std::unique_ptr<InputEqRecord> eq;
    std::uint8_t preset = 1;
};
struct InputEqWritten {
    std::unique_ptr<InputEqWriteResult> result;
};
struct Settings {
    std::unique_ptr<std::pair<DeviceSettings, StatusReport>> settings;
};
struct Routing {
    RoutingBlock block;
};
struct Snapshot {
    std::unique_ptr<SettingsSnapshot> snapshot;
};
struct Restored {
    std::unique_ptr<Dsp3Device> device;
};
struct Uploaded {
    std::unique_ptr<UploadReport> report;
};
struct Reset {
    std::unique_ptr<StatusReport> status;
};
} // namespace output

/// What a successful job returns.
using JobOutput =
    std::variant<output::Blocks, output::Status, output::Unlocked, output::RecoveryEmail, output::Protection,
                 output::Limiter, output::InputEqRead, output::InputEqWritten, output::Settings, output::Routing,
                 output::Snapshot, output::Restored, output::Uploaded, output::Reset>;

using JobOutcome = std::expected<JobOutput, LinkError>;

namespace message {
struct SetActivity {
    bool active = false;
    bool poll = false;
    bool scan = false;
};
struct Connect {
    std::string path;
};
struct Disconnect {
    std::optional<std::string> path;
};
struct Job {
    Dsp3Job job;
    std::string path;
    std::uint64_t id = 0;
};
struct Shutdown {};
} // namespace message

using WorkerMessage =
    std::variant<message::SetActivity, message::Connect, message::Disconnect, message::Job, message::Shutdown>;

namespace event {
struct Devices {
    std::vector<Dsp3DeviceInfo> devices;
};
struct Failure {
    LinkError error;
};
struct Connecting {
    Dsp3DeviceInfo info;
};
struct Connected {
    std::unique_ptr<Dsp3Device> device;
};
struct ConnectFailed {
    std::string path;
    LinkError error;
};
struct Closed {
    Dsp3DeviceInfo info;
    DisconnectReason reason;
};
struct Status {
    std::string path;
    std::unique_ptr<StatusReport> status;
};
struct Progress {
    JobProgress progress;
    std::uint64_t id = 0;
};
struct JobDone {
    std::string path;
    JobOutcome outcome;
    std::uint64_t id = 0;
    Dsp3JobKind kind = Dsp3JobKind::Refresh;
};
struct Identifying {
    std::string path;
    bool active = false;
};
} // namespace event

using Dsp3Event =
    std::variant<event::Devices, event::Failure, event::Connecting, event::Connected, event::ConnectFailed,
                 event::Closed, event::Status, event::Progress, event::JobDone, event::Identifying>;

} // namespace korvel::devices::dsp3
