#include "app/frame_requests.h"
#include "app/settings/audio_rules.h"
#include "base/ellipsis.h"
#include "base/log.h"
#include "capture/audio_manager.h"
#include "project/settings/settings.h"
#include "ui/capture/capture_status.h"
#include "ui/settings/tabs.h"
#include "view/toasts.h"

namespace korvel::ui {
namespace {

using capture::AudioDeviceInfo;
using capture::AudioManager;
using capture::Direction;

constexpr Text host_label{"Audio Host:", "Hôte audio\u00a0:"};
constexpr Text rate_label{"Sample Rate:", "Fréq. d'échant.\u00a0:"};
constexpr Text buffer_label{"Buffer Size:", "Taille du tampon\u00a0:"};

/// What tells the input from the output.
struct Side {
    Direction direction;
    std::optional<std::string> project::AudioSettings::*device;
    std::uint16_t project::AudioSettings::*channels;
    Text caption;
    Text device_label;
    Text channels_label;
    Text none_found;
};

constexpr Side input{Direction::Input,
                     &project::AudioSettings::input_device_name,
                     &project::AudioSettings::input_channels,
                     {"Input", "Entrée"},
                     {"Input Device:", "Périph. d'entrée\u00a0:"},
                     {"Input Channels:", "Voies d'entrée\u00a0:"},
                     {"No input devices found - click 'Refresh Devices'",
                      "Aucun périphérique d'entrée trouvé - cliquez sur «\u00a0Actualiser\u00a0»"}};

constexpr Side output{Direction::Output,
                      &project::AudioSettings::output_device_name,
                      &project::AudioSettings::output_channels,
                      {"Output", "Sortie"},
                      {"Output Device:", "Périph. de sortie\u00a0:"},
                      {"Output Channels:", "Voies de sortie\u00a0:"},
                      {"No output devices found - click 'Refresh Devices'",
                       "Aucun périphérique de sortie trouvé - cliquez sur «\u00a0Actualiser\u00a0»"}};

constexpr Text labels[] = {host_label,           rate_label,          buffer_label,         input.device_label,
                           input.channels_label, output.device_label, output.channels_label};

constexpr gui::ComboOptions stream_box{.width = 150};
constexpr gui::ComboOptions device_box{.width = 340};

void initialization_row(gui::Ui& ui, AudioManager& audio) {
    if (audio.initialization_state() == capture::InitializationState::InProgress)
        waiting_line(ui, tr("Initializing audio devices...", "Initialisation des périphériques audio..."));
    if (audio.initialization_state() != capture::InitializationState::Failed)
        return;
    gui::kind_label(
        ui, gui::StatusKind::Danger,
        trf("Initialization failed: {}", "Échec de l'initialisation\u00a0: {}", tr(audio.initialization_error())));
    if (ui.button(tr("Retry", "Réessayer")))
        std::ignore = app::refresh_audio_devices(audio);
}

void refresh_row(const SettingsPage& page) {
    AudioManager& audio = page.context.audio;
    // The lists come in a later frame, which tells how the refresh went.
    if (page.ui.button(tr("🔄 Refresh Devices", "🔄 Actualiser")))
        app::report_refresh(page.context.toasts, app::refresh_audio_devices(audio));
    const std::size_t inputs = audio.devices(Direction::Input).size();
    const std::size_t outputs = audio.devices(Direction::Output).size();
    if (inputs + outputs > 0)
        page.ui.label(trf("✅ Devices: {} input, {} output", "✅ Périphériques\u00a0: {} en entrée, {} en sortie", inputs,
                          outputs));
    else
        gui::kind_label(page.ui, gui::StatusKind::Danger,
                        tr("⚠ No devices found!", "⚠ Aucun périphérique trouvé\u00a0!"));
    page.hint(trf("Host: {}", "Hôte\u00a0: {}", audio.host_name()));
}

void host_choice(gui::Ui& ui, AudioManager& audio) {
    gui::combo_box(ui, "audio_host", audio.host_name(), stream_box, [&] {
        for (const std::string& host : audio.hosts()) {
            const bool current = host == audio.host_name();
            if (!gui::selectable(ui, current, host) || current)
                continue;
            if (const Status switched = audio.switch_host(host); !switched)
                log::warn("[AudioSettingsUI] Failed to switch host: {}", switched.error());
        }
    });
}

void sample_rate_choice(const SettingsPage& page) {
    AudioManager& audio = page.context.audio;
    const std::vector<std::uint32_t> rates = audio.get_supported_sample_rates_for_current_device();
    std::uint32_t chosen = audio.settings.sample_rate;
    const auto text = [](std::uint32_t rate) { return sformat("{} Hz", rate); };
    // With no device at all there is no rate to be wrong, and none to list.
    if (audio.devices(Direction::Input).empty() && audio.devices(Direction::Output).empty()) {
        gui::combo_box(page.ui, "sample_rate", tr("No device", "Aucun périphérique"), stream_box, [] {});
        return;
    }
    gui::combo_box(page.ui, "sample_rate", rates.empty() ? tr("Invalid", "Invalide") : text(chosen), stream_box, [&] {
        for (const std::uint32_t rate : rates)
            if (gui::selectable_value(page.ui, chosen, rate, text(rate)))
                audio.on_sample_rate_changed(rate);
    });
    page.hint(trf("{} rates", "{} fréquences", rates.size()));
}

void buffer_size_choice(const SettingsPage& page) {
    project::AudioSettings& settings = page.context.audio.settings;
    const auto text = [](std::uint32_t frames) { return trf("{} samples", "{} échantillons", frames); };
    const auto entries = [&] {
        for (const std::uint32_t frames : app::buffer_sizes)
            gui::selectable_value(page.ui, settings.buffer_size, frames, text(frames));
    };
    gui::combo_box(page.ui, "buffer_size", text(settings.buffer_size), stream_box, entries)
        .on_hover_help(tr("Lower buffer = lower latency but higher CPU load. Some audio servers may require larger "
                          "buffers (256-512) to avoid audio glitches.",
                          "Tampon plus petit = latence plus faible mais charge processeur plus élevée. Certains "
                          "serveurs audio peuvent nécessiter des tampons plus grands (256-512) pour éviter les défauts "
                          "audio."),
                       "audio-setup#buffer-size");
    // The latency is that of a stream, which needs a device.
    if (page.context.audio.devices(Direction::Input).empty() && page.context.audio.devices(Direction::Output).empty())
        return;
    const double latency_ms = 1000.0 * settings.buffer_size / std::max(settings.sample_rate, 1u);
    page.hint(user_format("({:.1}ms @ {}Hz)", latency_ms, settings.sample_rate));
}

void choose_device(capture::AudioManager& audio, view::Toasts& toasts, Direction direction,
                   const AudioDeviceInfo& device) {
    constexpr double notice_seconds = 5.0;
    if (direction == Direction::Output)
        audio.set_output_device(device.name);
    else if (const std::optional<std::uint32_t> rate = audio.on_input_device_changed(device))
        toasts.about_korvel().info(
            phrase("Sample rate auto-adjusted to {} Hz to match new input device.",
                   "Fréquence d'échantillonnage ajustée à {} Hz pour le nouveau périphérique d'entrée.", *rate),
            notice_seconds);
}

void device_choice(const SettingsPage& page, const Side& side) {
    constexpr std::size_t longest_name = 40;
    gui::Ui& ui = page.ui;
    const std::string chosen = (page.context.audio.settings.*side.device).value_or("");
    const std::vector<AudioDeviceInfo>& devices = page.context.audio.devices(side.direction);
    const std::string shown = chosen.empty() ? tr("<none>", "<aucun>") : truncate_with_ellipsis(chosen, longest_name);
    gui::combo_box(ui, "device", shown, device_box, [&] {
        if (devices.empty())
            ui.label(side.none_found);
        for (const AudioDeviceInfo& device : devices) {
            const std::string text = truncate_with_ellipsis(device.name, longest_name) +
                                     (device.is_default ? tr(" (default)", " (par défaut)") : "");
            if (gui::selectable(ui, device.name == chosen, text).tooltip(device.name))
                choose_device(page.context.audio, page.context.toasts, side.direction, device);
        }
        // Still offered as chosen, though it cannot be opened until its server runs.
        if (app::chosen_device_lacks_its_server(page.context.audio, side.direction))
            gui::kind_label(ui, gui::StatusKind::Warning,
                            truncate_with_ellipsis(chosen, longest_name) +
                                tr(" (its server is not running)", " (son serveur ne tourne pas)"));
    });
}

void device_status(const SettingsPage& page, Direction direction) {
    if (const AudioDeviceInfo* device = page.context.audio.get_devices(direction))
        page.hint(trf("{} ch max", "{} voie(s) max.", device->max_channels()));
    else if (app::chosen_device_lacks_its_server(page.context.audio, direction))
        gui::kind_label(page.ui, gui::StatusKind::Warning, tr("not available", "indisponible"))
            .on_hover_help(tr("Its sound server is not running, and Korvel does not open it without one: start the "
                              "server, then click Refresh Devices. It stays chosen.",
                              "Son serveur de son ne tourne pas, et Korvel ne l'ouvre pas sans lui : démarrez le "
                              "serveur, puis cliquez sur « Actualiser ». Il reste choisi."),
                           "audio-setup#audio-host");
    else if (app::chosen_device_is_missing(page.context.audio, direction))
        gui::kind_label(page.ui, gui::StatusKind::Warning, tr("not available", "indisponible"))
            .on_hover_help(tr("Not listed now: the interface unplugged, or its driver used by another application. It "
                              "stays chosen: click Refresh Devices once it is back.",
                              "Absent de la liste\u00a0: interface débranchée, ou son pilote utilisé par une autre "
                              "application. Il reste choisi\u00a0: cliquez sur «\u00a0Actualiser\u00a0» quand il est "
                              "revenu."),
                           "audio-setup#audio-host");
}

void device_rows(const SettingsPage& page, gui::Id id, const Side& side) {
    gui::caption_rule(page.ui, side.caption);
    page.form(id, labels, [&](gui::Form& form) {
        form.row(side.device_label, [&] {
            device_choice(page, side);
            device_status(page, side.direction);
        });
        const AudioDeviceInfo* device = page.context.audio.get_devices(side.direction);
        if (!device)
            return;
        form.row(side.channels_label, [&] {
            gui::numeric_field(page.ui, page.context.audio.settings.*side.channels,
                               {.min = 1,
                                .max = static_cast<double>(app::usable_channels(*device)),
                                .speed = 0.25,
                                .disable_default_switch = true});
            page.hint(trf("max {}", "max. {}", device->max_channels()));
        });
    });
}

} // namespace

void audio_devices_card(const SettingsPage& page) {
    AudioManager& audio = page.context.audio;
    initialization_row(page.ui, audio);
    page.context.frames.request(audio.check_for_device_changes());
    audio.adopt_supported_sample_rate();
    page.ui.row([&] { refresh_row(page); });
    page.ui.space(4);

    page.form("audio_settings_grid", labels, [&](gui::Form& form) {
        form.row(host_label, [&] { host_choice(page.ui, audio); });
        form.row(rate_label, [&] { sample_rate_choice(page); });
        form.row(buffer_label, [&] { buffer_size_choice(page); });
    });
    device_rows(page, "audio_input_grid", input);
    device_rows(page, "audio_output_grid", output);
}

} // namespace korvel::ui
