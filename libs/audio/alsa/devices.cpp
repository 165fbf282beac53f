#include "audio/alsa/pcm.h"

#include "base/log.h"
#include "base/numeric.h"
#include "base/scope_exit.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace korvel::audio::alsa {
namespace {

constexpr std::uint32_t offered_rates[]{44100, 48000, 88200, 96000, 176400, 192000};
constexpr unsigned most_channels = 256;

/// Definitions that ship with ALSA and are no use for measuring: effects, converters, and views of a card that is
/// listed by its own name.
constexpr std::string_view unlisted_prefixes[]{"null",     "lavrate", "samplerate", "speexrate", "speex",     "upmix",
                                               "vdownmix", "oss",     "a52",        "usbstream", "sysdefault"};

bool is_listed(std::string_view name) {
    return !name.contains("CARD=") && std::ranges::count(unlisted_prefixes, name.substr(0, name.find(':'))) == 0;
}

/// Cards are named by their id, which unlike their number survives a reboot or another USB socket.
void add_card_devices(int card, std::vector<std::string>& names) {
    snd_ctl_t* control = nullptr;
    if (snd_ctl_open(&control, sformat("hw:{}", card).c_str(), 0) < 0)
        return;
    const ScopeExit close([&] { snd_ctl_close(control); });
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(control, info) < 0)
        return;
    for (int device = -1; snd_ctl_pcm_next_device(control, &device) == 0 && device >= 0;)
        names.push_back(sformat("hw:CARD={},DEV={}", snd_ctl_card_info_get_id(info), device));
}

void add_defined_devices(std::vector<std::string>& names) {
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return;
    const ScopeExit release([&] { snd_device_name_free_hint(hints); });
    for (void** hint = hints; *hint != nullptr; ++hint) {
        const std::unique_ptr<char, decltype(&std::free)> name(snd_device_name_get_hint(*hint, "NAME"), &std::free);
        if (name && is_listed(name.get()) && std::ranges::count(names, std::string_view(name.get())) == 0)
            names.emplace_back(name.get());
    }
}

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool is_there(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::filesystem::path runtime_folder() {
    const std::string_view folder = environment("XDG_RUNTIME_DIR");
    return folder.empty() ? std::filesystem::path(sformat("/run/user/{}", geteuid())) : std::filesystem::path(folder);
}

/// A server address as the plug-ins write it: a socket's path, after "unix:" or alone, is there when its file is; any
/// other address (a host) is taken to be there.
bool address_answers(std::string_view address) {
    if (address.starts_with("unix:"))
        address.remove_prefix(5);
    return !address.starts_with('/') || is_there(std::filesystem::path(address));
}

/// A text member of a definition, or nothing.
std::string_view member(snd_config_t* definition, const char* key) {
    snd_config_t* node = nullptr;
    const char* text = nullptr;
    if (snd_config_search(definition, key, &node) < 0 || snd_config_get_string(node, &text) < 0 || !text)
        return {};
    return text;
}

/// Whether the sound server that a definition's plug-in reaches is running. Opening a plug-in without its server
/// makes it try to start one, print on the terminal, and, for JACK, take a lock in /dev/shm that a program killed at
/// that moment never gives back, so that every later listing waits for ever.
bool server_is_there(std::string_view type, snd_config_t* definition) {
    if (type == "jack") {
        const std::string_view named = environment("JACK_DEFAULT_SERVER");
        const std::string_view server = named.empty() ? "default" : named;
        return is_there(sformat("/dev/shm/jack_{}_{}_0", server, geteuid())) ||
               is_there(sformat("/dev/shm/jack-{}/{}/jack_0", geteuid(), server));
    }
    if (type == "pulse") {
        if (const std::string_view server = member(definition, "server"); !server.empty())
            return address_answers(server);
        if (const std::string_view server = environment("PULSE_SERVER"); !server.empty())
            return address_answers(server);
        return is_there(runtime_folder() / "pulse/native");
    }
    if (type == "pipewire") {
        const std::string_view remote = environment("PIPEWIRE_REMOTE");
        return is_there(runtime_folder() / (remote.empty() ? "pipewire-0" : remote));
    }
    return true;
}

/// How deep definitions may wrap one another; ALSA itself refuses a loop, but a definition here is only read.
constexpr int deepest_wrapping = 8;

std::optional<std::string> missing_server(snd_config_t* definition, int depth);

/// The first sound server that is not running of the devices that a part of a definition wraps: a `pcm` member that
/// names one or defines one in place, as `slave.pcm` of a "plug" or `playback.pcm` of an "asym" does.
std::optional<std::string> missing_wrapped_server(snd_config_t* node, int depth) {
    if (depth > deepest_wrapping || snd_config_get_type(node) != SND_CONFIG_TYPE_COMPOUND)
        return std::nullopt;
    snd_config_iterator_t each = nullptr;
    snd_config_iterator_t next = nullptr;
    snd_config_for_each(each, next, node) {
        snd_config_t* const child = snd_config_iterator_entry(each);
        const char* id = nullptr;
        if (snd_config_get_id(child, &id) < 0 || !id)
            continue;
        const char* name = nullptr;
        std::optional<std::string> missing;
        if (std::string_view(id) != "pcm") {
            missing = missing_wrapped_server(child, depth);
        } else if (snd_config_get_string(child, &name) < 0 || !name) {
            missing = missing_server(child, depth + 1);
        } else if (snd_config_t* wrapped = nullptr;
                   snd_config_search_definition(snd_config, "pcm", name, &wrapped) >= 0) {
            const ScopeExit release([&] { snd_config_delete(wrapped); });
            missing = missing_server(wrapped, depth + 1);
        }
        if (missing)
            return missing;
    }
    return std::nullopt;
}

/// The first sound server that is not running of those that a definition's plug-in reaches, itself or through what it
/// wraps.
std::optional<std::string> missing_server(snd_config_t* definition, int depth) {
    if (const std::string_view type = member(definition, "type"); !server_is_there(type, definition))
        return std::string(type);
    return missing_wrapped_server(definition, depth);
}

/// Whether a device may be opened to learn what it can do: anything but a sound server's plug-in whose server is not
/// running, or a device that wraps one.
bool may_open(const std::string& name) {
    snd_config_t* definition = nullptr;
    if (snd_config_update() < 0 || snd_config_search_definition(snd_config, "pcm", name.c_str(), &definition) < 0)
        return true;
    const ScopeExit release([&] { snd_config_delete(definition); });
    const std::optional<std::string> missing = missing_server(definition, 0);
    if (!missing)
        return true;
    log::debug("[alsa] '{}' is not listed: its {} server is not running", name, *missing);
    return false;
}

/// What is left to choose once `params` has a format and a rate.
DeviceMode describe_mode(SampleFormat format, std::uint32_t rate, const snd_pcm_hw_params_t* params) {
    unsigned fewest = 1;
    unsigned most = 1;
    snd_pcm_hw_params_get_channels_min(params, &fewest);
    snd_pcm_hw_params_get_channels_max(params, &most);
    DeviceMode mode{format, rate, saturate_cast<std::uint16_t>(fewest),
                    saturate_cast<std::uint16_t>(std::min(most, most_channels))};

    snd_pcm_uframes_t shortest = 0;
    snd_pcm_uframes_t longest = 0;
    if (snd_pcm_hw_params_get_period_size_min(params, &shortest, nullptr) == 0 &&
        snd_pcm_hw_params_get_period_size_max(params, &longest, nullptr) == 0)
        mode.buffer_frames = {saturate_cast<std::uint32_t>(shortest), saturate_cast<std::uint32_t>(longest)};
    return mode;
}

std::vector<DeviceMode> probe_modes(snd_pcm_t* pcm) {
    snd_pcm_hw_params_t* everything = nullptr;
    snd_pcm_hw_params_t* trial = nullptr;
    snd_pcm_hw_params_alloca(&everything);
    snd_pcm_hw_params_alloca(&trial);
    if (start_hardware_params(pcm, everything) < 0)
        return {};

    std::vector<DeviceMode> modes;
    for (const auto& [format, pcm_format] : pcm_formats) {
        for (const std::uint32_t rate : offered_rates) {
            snd_pcm_hw_params_copy(trial, everything);
            if (snd_pcm_hw_params_set_format(pcm, trial, pcm_format) < 0)
                break;
            if (snd_pcm_hw_params_set_rate(pcm, trial, rate, 0) == 0)
                modes.push_back(describe_mode(format, rate, trial));
        }
    }
    return modes;
}

std::vector<AudioDeviceInfo> probe_all(std::span<const std::string> names, Direction direction) {
    std::vector<AudioDeviceInfo> devices;
    for (const std::string& name : names) {
        const PhraseResult<Pcm> pcm = open_pcm(name, direction);
        if (!pcm)
            log::debug("[alsa] '{}' is not listed: {}", name, pcm.error().en);
        else if (std::vector<DeviceMode> modes = probe_modes(pcm->get()); !modes.empty())
            devices.push_back({name, name == "default", std::move(modes)});
    }
    std::ranges::stable_partition(devices, &AudioDeviceInfo::is_default);
    return devices;
}

} // namespace

std::vector<std::string> device_names() {
    // The cards come first: opening a sound server can make it seize one.
    std::vector<std::string> names;
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;)
        add_card_devices(card, names);
    names.emplace_back("default");
    add_defined_devices(names);
    return names;
}

DeviceLists probe_devices() {
    std::vector<std::string> names = device_names();
    std::vector<std::string> without_server;
    std::erase_if(names, [&](const std::string& name) {
        const bool left = !may_open(name);
        if (left)
            without_server.push_back(name);
        return left;
    });
    return {probe_all(names, Direction::Input), probe_all(names, Direction::Output), std::move(without_server)};
}

} // namespace korvel::audio::alsa
