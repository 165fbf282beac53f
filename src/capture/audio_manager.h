#pragma once

#include "audio/negotiation.h"
#include "base/job.h"
#include "capture/audio_resource.h"
#include "project/calibration.h"
#include "project/settings/audio_settings.h"

namespace korvel::capture {

using audio::AudioDeviceInfo;
using audio::Direction;

/// How far the background listing of the devices is.
enum class InitializationState : std::uint8_t { NotStarted, InProgress, Done, Failed };

/// Knows the sound devices, and keeps the audio settings in step with them. It belongs to the interface thread.
///
/// It works on the application's own settings, so there is no copy to store back, and it judges them afresh whenever it
/// is asked, so there is nothing to revalidate: edit `settings` in place, through a method below where there is one.
class AudioManager {
public:
    /// A manager that knows no device yet. The settings and the clock must outlive it.
    AudioManager(project::AudioSettings& live_settings, std::shared_ptr<audio::Backend> backend,
                 const Clock& clock = real_clock(), WakeUp wake_up = {});
    ~AudioManager();

    project::AudioSettings& settings;

    /// Why a chosen device cannot be opened as the settings ask.
    struct DeviceFault {
        /// `NoneListed`: nothing is chosen because the last listing found no device of that direction.
        enum Kind : std::uint8_t { NoneListed, Unselected, Unavailable, Channels } kind;
        std::string name;                ///< The device's, where one is chosen.
        std::uint16_t most_channels = 0; ///< What it opens, for `Channels`.
    };

    /// Forgets what is known of the devices and lists them in the background.
    void reinitialize();

    /// Installs the background listing once it has ended, or gives up on it after 8 s. True if anything changed.
    bool poll_async_initialization();
    InitializationState initialization_state() const { return state_; }
    /// Why the state is `Failed`.
    const Phrase& initialization_error() const { return initialization_error_; }

    /// The application's call in every frame: polls the listing, and warms the streams up after a change of settings.
    void update();
    /// When a frame is needed although nothing happens: at the listing's time-out, and soon while anything measures.
    std::optional<Instant> next_deadline() const;
    /// Fades out whatever plays, and returns once it is silent. Nothing can be measured afterwards.
    void shut_down();

    /// The audio hosts, and the one in use. Linux has one.
    std::vector<std::string> hosts() const { return {host_name()}; }
    std::string host_name() const { return resource_->backend->host_name(); }
    /// Remembers the devices chosen under the host in the settings, and takes up those of this one.
    Status switch_host(const std::string& host);

    /// Whether the system has any sound device at all.
    bool audio_devices_available() const;
    const std::vector<AudioDeviceInfo>& devices(Direction direction) const { return devices_.of(direction); }
    /// The sound servers' plug-ins that were not listed because their server is not running.
    const std::vector<std::string>& devices_without_server() const { return devices_.without_server; }
    /// The chosen device; null while it is not listed. Valid until the next refresh.
    const AudioDeviceInfo* get_devices(Direction direction) const;

    /// Lists the devices now, on the caller's thread: only a change of host, which the user asks for, waits for it. A
    /// direction with no choice gets its default; a chosen device that is missing stays chosen. Fails, and keeps the
    /// lists, while a capture has the devices open.
    PhraseStatus refresh_devices();
    /// The same on a thread of its own, keeping the lists until the new ones are installed by update(). Fails at once
    /// while a capture has the devices open.
    PhraseStatus refresh_devices_in_background();
    /// The same for the measurement about to start, which has claimed the devices: poll_async_initialization() says
    /// when the lists have landed.
    void list_devices_for_start();
    /// How the last refresh_devices_in_background() ended, once, after update() has installed it.
    std::optional<PhraseStatus> take_refresh_outcome() { return std::exchange(refresh_outcome_, std::nullopt); }
    /// Drops the background listing and its outcome. It comes before a refresh that the user asks for.
    void reset_device_state();
    /// Refreshes the lists in the background if a device was plugged in or out: every 2 s, the devices are counted on
    /// a thread of their own. Returns when to call it again.
    Instant check_for_device_changes();

    /// Whether a measurement could start with these settings on the devices as they were last listed; it touches none,
    /// so it is written in each language.
    PhraseStatus validate_settings() const;
    /// The same judgement for every frame: it touches no device, and finds no fault while they are being listed.
    Status get_validation_result_for_ui() const;
    /// The streams that the settings come to on the chosen devices, or why there are none.
    Result<audio::DuplexConfig> find_compatible_format_for_devices() const;

    /// The rates that both devices have, or else the input's; empty when either is missing, and only the current rate
    /// while a capture is active.
    std::vector<std::uint32_t> get_supported_sample_rates_for_current_device() const;
    /// Replaces a rate that the devices lack by the fallback. True if it did.
    bool adopt_supported_sample_rate();

    void on_sample_rate_changed(std::uint32_t sample_rate);
    /// Chooses the input and its channels. Returns the new rate if the device lacked the current one.
    std::optional<std::uint32_t> on_input_device_changed(const AudioDeviceInfo& device);
    void set_output_device(std::string name);
    void set_buffer_size(std::uint32_t frames);

    /// Starts the time that the driver gets to settle, and has the streams warmed up meanwhile.
    void mark_settings_changed();
    /// How long streams should still stay closed after a change of settings.
    std::optional<Duration> settle_time_remaining() const;

    /// Whether a measurement or a level meter is under way, in any window.
    bool capture_active() const { return resource_->capture_active; }

    /// Takes the single calibration of an old state file out of the settings.
    static std::optional<project::MicCalibration> extract_legacy_calibration(project::AudioSettings& settings);

    /// What captures and meters are started with.
    const std::shared_ptr<AudioResource>& resource() const { return resource_; }
    const Clock& clock() const { return clock_; }
    const WakeUp& wake_up() const { return wake_up_; }

private:
    /// The devices, and the back end's count of them at that time.
    struct Listing {
        audio::DeviceLists devices;
        std::size_t count = 0;
    };
    static PhraseResult<Listing> list(audio::Backend& backend);

    void install(Listing listing);
    void start_listing();
    void fail_initialization(Phrase text);
    void take_up_host(const std::string& host);
    std::optional<DeviceFault> check_device(Direction direction) const;
    /// Whether both chosen devices can be opened as the settings ask; where neither can, the text names both.
    Status check_devices() const;
    void start_warm_up();

    std::shared_ptr<AudioResource> resource_;
    const Clock& clock_;
    WakeUp wake_up_;

    audio::DeviceLists devices_;
    std::optional<std::size_t> device_count_;
    Instant next_device_check_;

    InitializationState state_ = InitializationState::NotStarted;
    Phrase initialization_error_;
    Job<PhraseResult<Listing>> listing_;
    Instant listing_deadline_;
    bool refresh_asked_ = false; ///< The listing under way is one that the user asked for.
    std::optional<PhraseStatus> refresh_outcome_;
    Job<std::size_t> device_count_check_;

    Instant settled_at_;
    bool warm_up_due_ = false;
    Job<Status> warm_up_;
};

} // namespace korvel::capture
