#include "capture/audio_manager.h"

#include "base/language.h"
#include "base/log.h"
#include "base/unicode.h"
#include "capture/warm_up.h"

#include <algorithm>
#include <filesystem>

namespace korvel::capture {
namespace {

using namespace std::chrono_literals;

constexpr Duration listing_time_limit = 8s;
constexpr Duration device_check_interval = 2s;
constexpr Duration settings_settle_time = 1500ms;
constexpr Duration host_settle_time = 1s;
/// How soon a frame follows another while levels are shown.
constexpr Duration measuring_frame_interval = 16ms;

std::optional<std::string>& chosen_name(project::AudioSettings& settings, Direction direction) {
    return direction == Direction::Input ? settings.input_device_name : settings.output_device_name;
}

bool holds(std::span<const std::uint32_t> rates, std::uint32_t rate) {
    return std::ranges::count(rates, rate) > 0;
}

std::string rates_text(std::span<const std::uint32_t> rates) {
    std::vector<std::string> texts;
    for (const std::uint32_t rate : rates)
        texts.push_back(sformat("{}", rate));
    return sformat("[{}]", join(texts, ", "));
}

} // namespace

AudioManager::AudioManager(project::AudioSettings& live_settings, std::shared_ptr<audio::Backend> backend,
                           const Clock& clock, WakeUp wake_up)
    : settings(live_settings), resource_(std::make_shared<AudioResource>(std::move(backend))), clock_(clock),
      wake_up_(std::move(wake_up)) {}

AudioManager::~AudioManager() {
    shut_down();
}

void AudioManager::shut_down() {
    if (resource_->closing.exchange(true))
        return;
    listing_.abandon();
    warm_up_.abandon();
    device_count_check_.abandon();
    if (!resource_->try_acquire_audio_lock(2s))
        log::warn("[AudioManager::shut_down] The audio devices are still busy");
}

// Listing the devices.

PhraseResult<AudioManager::Listing> AudioManager::list(audio::Backend& backend) {
    const std::size_t count = backend.count_devices();
    PhraseResult<audio::DeviceLists> devices = backend.list_devices();
    if (!devices)
        return fail(devices.error());
    return Listing{std::move(*devices), count};
}

void AudioManager::reinitialize() {
    reset_device_state();
    if (capture_active())
        return;
    if (settings.host_name.value_or(host_name()) != host_name())
        take_up_host(host_name());
    devices_ = {};
    start_listing();
}

void AudioManager::start_listing() {
    state_ = InitializationState::InProgress;
    listing_deadline_ = clock_.now() + listing_time_limit;
    const auto work = [resource = resource_]() -> PhraseResult<Listing> {
        const auto lock = resource->acquire();
        return lock ? list(*resource->backend) : fail(Phrase(std::string(cancelled_text), "annulé"));
    };
    listing_ = Job<PhraseResult<Listing>>("korvel-audio-devices", work, wake_up_);
}

PhraseStatus AudioManager::refresh_devices_in_background() {
    reset_device_state();
    if (capture_active())
        return fail(Text{"Device refresh skipped: audio capture in progress",
                         "Actualisation des périphériques ignorée\u00a0: capture audio en cours"});
    // Our own warm-up lets go of the devices shortly; the listing waits for it on its thread.
    warm_up_.abandon();
    start_listing();
    refresh_asked_ = true;
    return {};
}

bool AudioManager::poll_async_initialization() {
    const bool asked = refresh_asked_;
    if (auto outcome = listing_.poll()) {
        if (*outcome && **outcome) {
            install(std::move(***outcome));
            if (asked)
                refresh_outcome_.emplace();
        } else {
            fail_initialization(*outcome ? (*outcome)->error() : Phrase::same(outcome->error()));
        }
        return true;
    }
    if (!listing_.active() || clock_.now() < listing_deadline_)
        return false;
    fail_initialization(Text{"Initialization timed out - try refreshing devices",
                             "Délai d'initialisation dépassé - essayez d'actualiser les périphériques"});
    return true;
}

void AudioManager::fail_initialization(Phrase text) {
    log::warn("[AudioManager::poll_async_initialization] {}", text.en);
    if (refresh_asked_)
        refresh_outcome_ = fail(text);
    reset_device_state();
    state_ = InitializationState::Failed;
    initialization_error_ = std::move(text);
}

void AudioManager::reset_device_state() {
    listing_.abandon();
    refresh_asked_ = false;
    state_ = InitializationState::NotStarted;
    initialization_error_ = {};
}

PhraseStatus AudioManager::refresh_devices() {
    // Our own listing and warm-up, and a run that was dropped, let go of the devices shortly. A capture does not.
    warm_up_.abandon();
    const auto lock = resource_->try_acquire_audio_lock(listing_.active() ? 2s : 300ms);
    if (!lock)
        return fail(Text{"Device refresh skipped: audio capture in progress",
                         "Actualisation des périphériques ignorée\u00a0: capture audio en cours"});
    PhraseResult<Listing> listing = list(*resource_->backend);
    if (!listing)
        return fail(listing.error());
    install(std::move(*listing));
    return {};
}

void AudioManager::list_devices_for_start() {
    reset_device_state();
    // Our own warm-up lets go of the devices shortly; the listing waits for it on its thread.
    warm_up_.abandon();
    start_listing();
}

void AudioManager::install(Listing listing) {
    reset_device_state();
    state_ = InitializationState::Done;
    devices_ = std::move(listing.devices);
    device_count_ = listing.count;
    log::info("[AudioManager::refresh_devices] {} input and {} output devices", devices_.inputs.size(),
              devices_.outputs.size());

    for (const Direction direction : {Direction::Input, Direction::Output}) {
        const auto& listed = devices(direction);
        const auto usual = std::ranges::find_if(listed, &AudioDeviceInfo::is_default);
        if (std::optional<std::string>& name = chosen_name(settings, direction); !name && usual != listed.end())
            name = usual->name;
    }
    const AudioDeviceInfo* const input = get_devices(Direction::Input);
    if (input && input->max_channels() >= 2 && settings.input_channels == 1) {
        settings.input_channels = 2;
        log::info("[AudioManager::refresh_devices] Auto-adjusted input_channels from 1 to 2 ({} available)",
                  input->max_channels());
    }
}

Instant AudioManager::check_for_device_changes() {
    if (std::optional<Result<std::size_t>> counted = device_count_check_.poll();
        counted && *counted && device_count_ && **counted != *device_count_ && !listing_.active() &&
        !capture_active()) {
        log::info("[AudioManager::check_for_device_changes] The number of devices is now {}: listing them again",
                  **counted);
        start_listing();
    }
    if (clock_.now() < next_device_check_ || device_count_check_.active())
        return next_device_check_;
    next_device_check_ = clock_.now() + device_check_interval;
    if (capture_active() || listing_.active() || warm_up_.active() || !device_count_)
        return next_device_check_;
    device_count_check_ = Job<std::size_t>(
        "korvel-audio-count", [resource = resource_] { return resource->backend->count_devices(); }, wake_up_);
    return next_device_check_;
}

bool AudioManager::audio_devices_available() const {
    // Devices may still be being listed, be busy, or have been plugged in since.
    return !devices_.inputs.empty() || !devices_.outputs.empty() || listing_.active() ||
           resource_->backend->count_devices() > 0;
}

const AudioDeviceInfo* AudioManager::get_devices(Direction direction) const {
    const auto& listed = devices(direction);
    const auto found = std::ranges::find(listed, chosen_name(settings, direction), &AudioDeviceInfo::name);
    return found == listed.end() ? nullptr : &*found;
}

// The application's frame.

void AudioManager::update() {
    poll_async_initialization();
    if (const auto outcome = warm_up_.poll(); outcome && *outcome && !**outcome)
        log::warn("[AudioManager::warmup_streams] {}", (*outcome)->error());
    if (std::exchange(warm_up_due_, false) && !capture_active())
        start_warm_up();
}

void AudioManager::start_warm_up() {
    warm_up_.abandon();
    if (const Result<audio::DuplexConfig> config = find_compatible_format_for_devices())
        warm_up_ = Job<Status>(
            "korvel-audio-warm-up",
            [resource = resource_, streams = *config] { return warmup_streams(*resource, streams); }, wake_up_);
}

std::optional<Instant> AudioManager::next_deadline() const {
    if (capture_active() || warm_up_due_)
        return clock_.now() + measuring_frame_interval;
    return listing_.active() ? std::optional(listing_deadline_) : std::nullopt;
}

// Judging the settings.

std::optional<AudioManager::DeviceFault> AudioManager::check_device(Direction direction) const {
    const std::optional<std::string>& name = chosen_name(settings, direction);
    if (!name) {
        // With nothing listed there is nothing to choose: the user is sent to the device, not to the settings.
        const bool none_listed = state_ == InitializationState::Done && devices(direction).empty();
        return DeviceFault{none_listed ? DeviceFault::NoneListed : DeviceFault::Unselected, {}, 0};
    }
    const AudioDeviceInfo* const device = get_devices(direction);
    if (!device)
        return DeviceFault{DeviceFault::Unavailable, *name, 0};
    const std::uint16_t channels = direction == Direction::Input ? settings.input_channels : settings.output_channels;
    if (channels == 0 || channels > device->max_channels())
        return DeviceFault{DeviceFault::Channels, *name, device->max_channels()};
    return std::nullopt;
}

namespace {

/// What is wrong with one device, in a sentence of its own.
std::string device_fault_text(const AudioManager::DeviceFault& fault, Direction direction, std::uint16_t channels) {
    const char* const role = direction == Direction::Input ? tr("input", "d'entrée") : tr("output", "de sortie");
    switch (fault.kind) {
    case AudioManager::DeviceFault::NoneListed:
        return trf(
            "No {} device was found. Connect one, then click 'Refresh Devices' in the audio settings.",
            "Aucun périphérique {} n'a été trouvé. Branchez-en un, puis cliquez sur «\u00a0Actualiser\u00a0» dans les "
            "réglages audio.",
            role);
    case AudioManager::DeviceFault::Unselected:
        return trf("No {} device is selected. Choose one in the audio settings.",
                   "Aucun périphérique {} n'est sélectionné. Choisissez-en un dans les réglages audio.", role);
    case AudioManager::DeviceFault::Unavailable:
        return trf(
            "The {} device '{}' is not available. Plug it in, close the program that uses it, or choose another.",
            "Le périphérique {} «\u00a0{}\u00a0» est indisponible. Branchez-le, fermez le programme qui l'utilise, ou "
            "choisissez-en un autre.",
            role, fault.name);
    case AudioManager::DeviceFault::Channels: break;
    }
    return trf("The {} device '{}' cannot open {} channel(s). Choose from 1 to {}.",
               "Le périphérique {} «\u00a0{}\u00a0» ne peut pas ouvrir {} voie(s). Choisissez entre 1 et {}.", role,
               fault.name, channels, fault.most_channels);
}

} // namespace

Status AudioManager::check_devices() const {
    const std::optional<DeviceFault> input = check_device(Direction::Input);
    const std::optional<DeviceFault> output = check_device(Direction::Output);
    if (!input && !output)
        return {};
    // Both devices are named where both fail, so that the user mends them at once.
    if (input && output && input->kind == output->kind) {
        if (input->kind == DeviceFault::NoneListed)
            return fail(tr("No input or output device was found. Connect a sound card, then click 'Refresh Devices' "
                           "in the audio settings.",
                           "Aucun périphérique d'entrée ni de sortie n'a été trouvé. Branchez une carte son, puis "
                           "cliquez sur «\u00a0Actualiser\u00a0» dans les réglages audio."));
        if (input->kind == DeviceFault::Unselected)
            return fail(tr("No input or output device is selected. Choose them in the audio settings.",
                           "Aucun périphérique d'entrée ni de sortie n'est sélectionné. Choisissez-les dans les "
                           "réglages audio."));
        if (input->kind == DeviceFault::Unavailable)
            return fail(
                trf("The input device '{}' and the output device '{}' are not available. Plug them in, close "
                    "the programs that use them, or choose others.",
                    "Le périphérique d'entrée «\u00a0{}\u00a0» et le périphérique de sortie «\u00a0{}\u00a0» "
                    "sont indisponibles. Branchez-les, fermez les programmes qui les utilisent, ou choisissez-en "
                    "d'autres.",
                    input->name, output->name));
    }
    std::vector<std::string> sentences;
    if (input)
        sentences.push_back(device_fault_text(*input, Direction::Input, settings.input_channels));
    if (output)
        sentences.push_back(device_fault_text(*output, Direction::Output, settings.output_channels));
    return fail(join(sentences, " "));
}

Result<audio::DuplexConfig> AudioManager::find_compatible_format_for_devices() const {
    if (const Status usable = check_devices(); !usable)
        return fail(usable.error());
    return audio::find_compatible_format_for_devices(
        *get_devices(Direction::Input), *get_devices(Direction::Output),
        {settings.sample_rate, settings.input_channels, settings.output_channels, settings.buffer_size});
}

Status AudioManager::get_validation_result_for_ui() const {
    const Result<audio::DuplexConfig> config = find_compatible_format_for_devices();
    return config || listing_.active() ? Status() : fail(config.error());
}

PhraseStatus AudioManager::validate_settings() const {
    if (get_validation_result_for_ui())
        return {};
    // The judgement touches no device, so it can be written in each language.
    return fail(in_both_languages([&] {
        const Status judged = get_validation_result_for_ui();
        return judged ? std::string() : judged.error();
    }));
}

std::vector<std::uint32_t> AudioManager::get_supported_sample_rates_for_current_device() const {
    if (capture_active())
        return {settings.sample_rate};
    const AudioDeviceInfo* const input = get_devices(Direction::Input);
    const AudioDeviceInfo* const output = get_devices(Direction::Output);
    if (!input || !output)
        return {};
    std::vector<std::uint32_t> common = audio::common_sample_rates(*input, *output);
    return common.empty() ? input->sample_rates() : common;
}

// Changing the settings.

bool AudioManager::adopt_supported_sample_rate() {
    const std::vector<std::uint32_t> rates = get_supported_sample_rates_for_current_device();
    if (rates.empty() || holds(rates, settings.sample_rate))
        return false;
    const std::uint32_t fallback = audio::choose_fallback_sample_rate(rates, settings.sample_rate);
    log::info("[AudioSettingsUI] Current sample rate {} not in supported list {}, updating to {}", settings.sample_rate,
              rates_text(rates), fallback);
    settings.sample_rate = fallback;
    mark_settings_changed();
    return true;
}

void AudioManager::on_sample_rate_changed(std::uint32_t sample_rate) {
    log::info("[AudioSettingsUI] Sample rate changed: {} -> {}", settings.sample_rate, sample_rate);
    settings.sample_rate = sample_rate;
    mark_settings_changed();
}

std::optional<std::uint32_t> AudioManager::on_input_device_changed(const AudioDeviceInfo& device) {
    settings.input_device_name = device.name;
    settings.input_channels = std::min<std::uint16_t>(device.max_channels(), 2);
    if (settings.input_channels == 2)
        log::info("[AudioSettingsUI] Auto-selected 2 input channels ({} available)", device.max_channels());
    else
        log::info("[AudioSettingsUI] Selected {} input channel(s)", settings.input_channels);
    mark_settings_changed();

    const std::vector<std::uint32_t> rates = device.sample_rates();
    if (rates.empty() || holds(rates, settings.sample_rate)) {
        log::info("[AudioSettingsUI] Input device changed, sample rate is now {} Hz", settings.sample_rate);
        return std::nullopt;
    }
    const auto higher = std::ranges::upper_bound(rates, settings.sample_rate);
    const std::uint32_t rate = higher == rates.begin() ? rates.back() : *std::prev(higher);
    log::info("[AudioSettingsUI] Sample rate {} Hz not supported by new input device, auto-switching to {} Hz",
              settings.sample_rate, rate);
    settings.sample_rate = rate;
    return rate;
}

void AudioManager::set_output_device(std::string name) {
    settings.output_device_name = std::move(name);
    mark_settings_changed();
}

void AudioManager::set_buffer_size(std::uint32_t frames) {
    settings.buffer_size = frames;
    mark_settings_changed();
}

void AudioManager::mark_settings_changed() {
    log::info("[AudioManager::mark_settings_changed] Audio settings marked as changed");
    settled_at_ = clock_.now() + settings_settle_time;
    warm_up_due_ = true;
}

std::optional<Duration> AudioManager::settle_time_remaining() const {
    const Duration remaining = settled_at_ - clock_.now();
    return remaining > Duration::zero() ? std::optional(remaining) : std::nullopt;
}

void AudioManager::take_up_host(const std::string& host) {
    const std::string left = settings.host_name.value_or(host_name());
    std::erase_if(settings.host_devices, [&](const project::HostDevices& entry) { return entry.host == left; });
    settings.host_devices.push_back({left, settings.input_device_name, settings.output_device_name});

    const auto known = std::ranges::find(settings.host_devices, host, &project::HostDevices::host);
    const project::HostDevices chosen = known == settings.host_devices.end() ? project::HostDevices() : *known;
    log::info("[AudioManager::switch_host] Devices chosen with {}: input {:?}, output {:?}", host,
              chosen.input_device_name.value_or(""), chosen.output_device_name.value_or(""));
    settings.host_name = host;
    settings.input_device_name = chosen.input_device_name;
    settings.output_device_name = chosen.output_device_name;
}

Status AudioManager::switch_host(const std::string& host) {
    const auto refusal = [&](std::string_view cause) {
        return fail(trf("Could not switch to the audio host '{}': {}",
                        "Impossible de passer à l'hôte audio «\u00a0{}\u00a0»\u00a0: {}", host, cause));
    };
    if (host != host_name())
        return refusal(tr("this system does not have it", "ce système n'en dispose pas"));
    take_up_host(host);
    reset_device_state();
    if (const PhraseStatus refreshed = refresh_devices(); !refreshed)
        return refusal(tr(refreshed.error()));
    adopt_supported_sample_rate();
    settled_at_ = clock_.now() + host_settle_time;
    return {};
}

std::optional<project::MicCalibration> AudioManager::extract_legacy_calibration(project::AudioSettings& settings) {
    if (!settings.calibration_data)
        return std::nullopt;
    std::string name = std::filesystem::path(settings.calibration_file_path.value_or("")).filename();
    if (name.empty() || !is_valid_utf8(name))
        name = "Legacy Calibration";
    log::info("[AudioManager] Extracting legacy calibration: {}", name);

    dsp::Curve errors;
    for (const auto& [freq_hz, error_db] : settings.calibration_data->frequency_error_pairs)
        errors.push_back({freq_hz, error_db});
    project::MicCalibration calibration{std::move(name), settings.calibration_data->sens_factor_db, std::move(errors)};
    settings.calibration_data.reset();
    settings.calibration_file_path.reset();
    return calibration;
}

} // namespace korvel::capture
