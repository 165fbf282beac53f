#include "app/dsp3/link_texts.h"
#include "ui/dsp3/dialogs.h"
#include "ui/dsp3/manager_cards.h"

#include <cmath>

namespace korvel::ui::dsp3_view {

using namespace devices::dsp3;
using app::Dsp3ManagerState;
using gui::StatusKind;

namespace {

constexpr std::string_view live_anchor = "hypex-dsp3#live-control";

void guarded(gui::Ui& ui, const Dsp3Device& device, ProtectionItem item, bool busy, gui::Body body) {
    const auto reason = app::dsp3_firmware_status_text(device, item, busy);
    ui.enabled_if(!reason, reason.value_or(""), body);
}

/// A volume as the amplifier's display shows it: to 0.1 dB, halves away from zero.
double display_volume_db(double volume_db) {
    return std::round(volume_db * 10.0) / 10.0;
}

bool running(const Dsp3ManagerState& state, Dsp3JobKind kind) {
    return state.link->pending() && state.link->pending()->kind == kind;
}

void spinner_while(gui::Ui& ui, const Dsp3ManagerState& state, Dsp3JobKind kind) {
    if (running(state, kind))
        gui::spinner(ui);
}

void live_volume_rows(gui::Form& form, gui::Ui& ui, Dsp3ManagerState& state, const Dsp3Device& device) {
    const StatusReport& status = device.status;
    form.row(tr("Volume", "Volume"), [&] {
        guarded(ui, device, ProtectionItem::VolumeMute, false, [&] {
            const auto edited = gui::numeric_field(ui, state.volume_edit,
                                                   {.decimals = 1,
                                                    .slider_step = 0.1,
                                                    .min = -96.0,
                                                    .max = 18.0,
                                                    .speed = 0.1,
                                                    .unit = gui::FieldUnit::Db,
                                                    .width = 200});
            state.volume_held = edited.held || edited.dragged || edited.focused;
            if (edited.changed) {
                state.volume_edit = display_volume_db(state.volume_edit);
                state.volume_pending = state.volume_edit;
            }
        });
        spinner_while(ui, state, Dsp3JobKind::Volume);
    });
    const auto hundredth = [](double db) { return std::round(db * 100.0); };
    if (hundredth(status.actual_volume_db) != hundredth(status.volume_db))
        form.row(tr("Actual volume", "Volume effectif"), [&] {
            ui.label(user_format("{:.1} dB", status.actual_volume_db))
                .tooltip(tr("The volume the device applies (volume, preset volume offset, volume on start and master / "
                            "slave settings).",
                            "Le volume appliqué par l'appareil (volume, décalage de volume du preset, volume au "
                            "démarrage et réglages maître / esclave)."));
        });
}

void live_mute_rows(gui::Form& form, gui::Ui& ui, const Dsp3ManagerState& state, const Dsp3Device& device, bool busy,
                    Action& action) {
    const std::string& key = device.info.path;
    const StatusReport& status = device.status;
    form.row(tr("Mute", "Muet"), [&] {
        guarded(ui, device, ProtectionItem::VolumeMute, busy, [&] {
            bool muted = status.global_mute;
            if (gui::labelled_toggle(ui, muted, tr("All outputs", "Toutes les sorties")).changed)
                action.post(key, job::GlobalMute{muted});
        });
        spinner_while(ui, state, Dsp3JobKind::GlobalMute);
    });
    form.row(tr("Channel mutes", "Muets par voie"), [&] {
        ui.container({.flow = gui::Flow::Right, .spacing = gui::Vec2{4, 4}}, [&] {
            guarded(ui, device, ProtectionItem::VolumeMute, busy, [&] {
                for (std::size_t output = 1; output <= device.outputs(); ++output) {
                    bool muted = output <= status.output_mutes.size() && status.output_mutes[output - 1];
                    const std::string number = sformat("{}", output);
                    ui.with_id(gui::Id("dsp3_mute").at(output), [&] {
                        if (gui::toggle_switch(ui, muted, number)
                                .tooltip(trf("Output {}", "Sortie {}", output))
                                .changed)
                            action.post(key, job::ChannelMute{output, muted});
                    });
                    ui.label(number);
                    ui.space(4);
                }
            });
            spinner_while(ui, state, Dsp3JobKind::ChannelMute);
        });
    });
}

void live_preset_row(gui::Form& form, gui::Ui& ui, const Dsp3ManagerState& state, const Dsp3Device& device, bool busy,
                     Action& action) {
    const StatusReport& status = device.status;
    form.row(tr("Filter preset", "Preset de filtres"), [&] {
        ui.container({.flow = gui::Flow::Right, .spacing = gui::Vec2{2, 4}}, [&] {
            guarded(ui, device, ProtectionItem::Preset, busy, [&] {
                for (std::uint8_t preset = 1; preset <= 3; ++preset)
                    if (gui::selectable(ui, status.preset == preset, sformat("{}", preset))
                            .on_hover_help(trf("Select preset {} and wait until it is loaded.",
                                               "Sélectionner le preset {} et attendre son chargement.", preset),
                                           live_anchor)
                            .clicked &&
                        status.preset != preset)
                        action.post(device.info.path, job::Preset{preset});
            });
        });
        if (running(state, Dsp3JobKind::Preset))
            gui::spinner(ui);
        else if (status.preset_loading)
            gui::kind_label(ui, StatusKind::Info, tr("Loading…", "Chargement…"));
    });
}

void live_input_rows(gui::Form& form, gui::Ui& ui, const Dsp3ManagerState& state, const Dsp3Device& device, bool busy,
                     Action& action) {
    const StatusReport& status = device.status;
    const auto codes = split_preset_input_codes(static_cast<std::uint32_t>(status.preset_config[0]) |
                                                static_cast<std::uint32_t>(status.preset_config[1]) << 8 |
                                                static_cast<std::uint32_t>(status.preset_config[2]) << 16);
    for (std::uint8_t preset = 1; preset <= 3; ++preset) {
        const InputCode forced = codes[preset - 1];
        form.row(trf("Force input, preset {}", "Forcer l'entrée, preset {}", preset), [&] {
            guarded(ui, device, ProtectionItem::InputSource, busy, [&] {
                gui::combo_box(ui, gui::Id("dsp3_input").at(preset), app::dsp3_input_label(forced),
                               {.width = std::clamp(ui.available_width() - 56, 100.0F, 170.0F)}, [&] {
                                   for (const InputCode input : app::offered_inputs(device, forced))
                                       if (dsp3_view::input_choice_with_description(ui, input, forced).clicked &&
                                           input != forced)
                                           action.post(device.info.path, job::Input{input, preset});
                               });
            });
            if (status.preset == preset) {
                gui::kind_label(ui, StatusKind::Neutral, tr("active", "actif"));
                spinner_while(ui, state, Dsp3JobKind::Input);
            }
        });
    }
    form.row(tr("Active input", "Entrée active"), [&] {
        ui.wrapping_row([&] {
            const auto shown = ui.label(app::dsp3_input_label(status.active_input));
            if (const std::string about = app::input_description(status.active_input); !about.empty())
                shown.on_hover_help(about, live_anchor);
            else
                shown.on_hover_help(tr("The input the module plays now (Hypex Filter Design's Active).",
                                       "L'entrée que le module joue en ce moment («\u00a0Active\u00a0» dans "
                                       "Hypex Filter Design)."),
                                    live_anchor);
            if (status.active_input.code >= 4 && status.active_input.code <= 8 && status.digital_rate_hz != 0)
                gui::ui_hint_label(ui, user_format("{:.1} kHz", status.digital_rate_hz / 1000.0));
            if (status.signal_detected)
                gui::kind_label(ui, StatusKind::Success, "Signal");
            else
                gui::kind_label(ui, StatusKind::Neutral, tr("No signal", "Pas de signal"));
        });
    });
}

} // namespace

void live_control(gui::Ui& ui, Dsp3ManagerState& state, const Dsp3Device& device, bool busy, Action& action) {
    ui.titled_card(tr("Live control", "Contrôle direct"), [&] {
        ui.form_grid("dsp3_live", [&](gui::Form& form) {
            live_volume_rows(form, ui, state, device);
            live_mute_rows(form, ui, state, device, busy, action);
            live_preset_row(form, ui, state, device, busy, action);
            live_input_rows(form, ui, state, device, busy, action);
        });
        if (const std::optional<std::string> warning = app::input_board_warning(device))
            gui::ui_hint_label(ui, *warning);
    });
}

} // namespace korvel::ui::dsp3_view
