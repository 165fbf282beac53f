#include "base/format.h"
#include "ui/dsp3/dsp3_tabs.h"

#include <cmath>

namespace korvel::ui::dsp3_view {

using namespace dsp3;
namespace job = devices::dsp3::job;

namespace {

enum class DisplayState : std::uint8_t { Display, NoDisplay, Undetermined };

DisplayState display_state(const Dsp3Device& device) {
    if (classify_firmware(device.model(), device.identity.firmware) == FirmwareClass::Newer)
        return DisplayState::Undetermined;
    return (device.identity.option_flags & 0x10) != 0 ? DisplayState::Display : DisplayState::NoDisplay;
}

/// The first of the items that the module refuses now; with a job running, the first item whatever the rest.
std::optional<ProtectionItem> blocker(const DeviceView& view, const std::vector<ProtectionItem>& items) {
    if (items.empty())
        return std::nullopt;
    if (!view.idle())
        return items.front();
    for (const ProtectionItem item : items)
        if (app::firmware_too_old(view.device) || !app::item_allowed(view.device, item))
            return item;
    return std::nullopt;
}

double tenths(double value) {
    return std::round(value * 10.0) / 10.0;
}

struct Rows {
    gui::Ui& ui;
    const DeviceView& view;
    float label_width;
    bool changed = false;

    void row(std::string_view label, std::string_view hover, ProtectionItem item, gui::Body control) {
        auto shown = ui.container({.width = label_width}, [&] { gui::field_label(ui, label); });
        if (!hover.empty())
            shown.on_hover_help(hover, settings_anchor);
        ui.row([&] {
            const auto reason = view.blocked(item);
            ui.enabled_if(!reason, control);
        });
        ui.end_row();
    }
    template <class T>
    void mark(const T& response) {
        changed |= response.changed;
    }
};

const Text t1{"In Standby a FusionAmp also switches its USB off: the module comes back when the amplifier wakes "
              "(remote control, power button or signal).",
              "En veille, un FusionAmp coupe aussi son USB\u00a0: le module revient quand l'ampli se réveille "
              "(télécommande, bouton d'alimentation ou signal)."};
const Text t2{"Minutes without signal before switching off (with signal detection activated).",
              "Minutes sans signal avant l'extinction (avec la détection du signal activée)."};
const Text t3{"On: a master (or a module on its own). Off: a slave, which takes its volume and input from the master "
              "through the link, unless a preset locks its own (Volume lock, Source lock).",
              "Activé\u00a0: un maître (ou un module seul). Désactivé\u00a0: un esclave, qui prend son volume et son "
              "entrée du maître par la liaison, sauf si un preset verrouille les siens (Verrouillage du volume, "
              "Verrouillage de la source)."};
const Text t4{"On a slave: this preset keeps its own volume instead of the master's.",
              "Sur un esclave\u00a0: ce preset garde son propre volume au lieu de celui du maître."};
const Text t5{"On a slave: this preset keeps its own input instead of the master's.",
              "Sur un esclave\u00a0: ce preset garde sa propre entrée au lieu de celle du maître."};
const Text t6{"For a FusionAmp with a SUBIN input (volume knob). On, the knob alone sets the volume, over its whole "
              "range (−96 to +12 dB), and the volume set otherwise (remote control, USB, Korvel) is ignored: use with "
              "care. Off (the default), the knob's level adds to that volume.",
              "Pour un FusionAmp avec une entrée SUBIN (bouton de volume). Activé, le bouton règle seul le volume, "
              "sur toute sa plage (−96 à +12 dB), et le volume réglé par ailleurs (télécommande, USB, Korvel) est "
              "ignoré\u00a0: à utiliser avec prudence. Désactivé (par défaut), le niveau du bouton s'ajoute à ce "
              "volume."};
const Text t7{"The OLED display's brightness, 0 to 15: when it shows a change (volume, input, preset) or a warning, "
              "then dimmed once idle for a few seconds (0: dark). The display takes a new level at the next screen it "
              "draws: change the volume to see it. Hypex advises a dimmed level of 6 or less.",
              "Luminosité de l'écran OLED, de 0 à 15\u00a0: quand il affiche un changement (volume, entrée, preset) "
              "ou une alerte, puis atténuée après quelques secondes d'inactivité (0\u00a0: éteint). L'écran prend un "
              "nouveau niveau au prochain écran qu'il affiche\u00a0: changez le volume pour le voir. Hypex conseille "
              "un niveau atténué de 6 au plus."};
const Text t8{"The brightness of the front LED while the amplifier is in standby, on a module without a display "
              "(with one, the firmware does not use it). It shows the next time the amplifier goes into standby.",
              "Luminosité de la LED en façade quand l'ampli est en veille, sur un module sans écran (avec un écran, "
              "le firmware ne s'en sert pas). Elle se voit à la prochaine mise en veille de l'ampli."};
const Text t9{"The channel of the digital audio input this amplifier plays: the left one, the right one, or both mixed "
              "(mono, the default). With one FusionAmp per speaker, set the left speaker's to Left and the right "
              "one's to Right.",
              "La voie de l'entrée audio numérique que joue cet amplificateur\u00a0: la gauche, la droite, ou les "
              "deux mélangées (mono, le réglage par défaut). Avec un FusionAmp par enceinte, réglez celui de "
              "l'enceinte gauche sur Gauche et celui de la droite sur Droite."};
const Text t10{"For advanced users, as in Hypex Filter Design: a setting of the amplifier's DAC chip (see its "
               "datasheet), 1 to 3. Hypex's default: 1.",
               "Pour utilisateurs avancés, comme dans Hypex Filter Design\u00a0: un réglage de la puce DAC de l'ampli "
               "(voir sa fiche technique), de 1 à 3. Valeur par défaut de Hypex\u00a0: 1."};
const Text t11{"For advanced users, as in Hypex Filter Design: the FIR mode of the amplifier's DAC chip (see its "
               "datasheet), 0 to 7; it has nothing to do with Korvel's FIR filters. Hypex's default: 0.",
               "Pour utilisateurs avancés, comme dans Hypex Filter Design\u00a0: le mode FIR de la puce DAC de "
               "l'ampli (voir sa fiche technique), de 0 à 7\u00a0; il n'a rien à voir avec les filtres FIR de Korvel. "
               "Valeur par défaut de Hypex\u00a0: 0."};

const gui::FieldOptions integer_drag{.decimals = 0, .speed = 0.25, .width = 60};

void settings_rows(Rows& rows, DeviceSettings& s, const Dsp3Device& device) {
    gui::Ui& ui = rows.ui;
    using enum ProtectionItem;
    rows.row(tr("Shutdown power mode", "Mode d'extinction"), {}, DeviceSettings, [&] {
        rows.mark(gui::combo_box(ui, "dsp3_power_mode", app::dsp3_power_mode_label(s.power_mode), [&] {
                      for (const PowerMode mode : {PowerMode::Standby, PowerMode::LowPower})
                          rows.changed |=
                              gui::selectable_value(ui, s.power_mode, mode, app::dsp3_power_mode_label(mode)).changed;
                  }).on_hover_help(tr(t1), settings_anchor));
    });
    rows.row(tr("Activate signal detection", "Activer la détection du signal"), {}, DeviceSettings, [&] {
        rows.mark(gui::toggle_switch(ui, s.signal_detection,
                                     tr("Activate signal detection", "Activer la détection du signal")));
    });
    rows.row(tr("Off after", "Arrêt après"), {}, DeviceSettings, [&] {
        gui::FieldOptions options = integer_drag;
        options.min = 1;
        options.max = 180;
        options.suffix = tr(" min.", " min");
        rows.mark(gui::numeric_field(ui, s.auto_power_off_min, options).on_hover_help(tr(t2), settings_anchor));
    });
    rows.row(tr("Signal detection level ON", "Niveau de détection du signal ON"), {}, DeviceSettings, [&] {
        int shown = s.detection_on_level + 1;
        gui::FieldOptions options = integer_drag;
        options.min = std::min(s.detection_off_level + 1, 4);
        options.max = 4;
        if (gui::numeric_field(ui, shown, options).changed) {
            s.detection_on_level = static_cast<std::uint8_t>(shown - 1);
            rows.changed = true;
        }
    });
    rows.row(tr("Signal detection level OFF", "Niveau de détection du signal OFF"), {}, DeviceSettings, [&] {
        int shown = s.detection_off_level + 1;
        gui::FieldOptions options = integer_drag;
        options.min = 1;
        options.max = s.detection_on_level + 1;
        if (gui::numeric_field(ui, shown, options)
                .on_hover_help(tr("Not above the ON level.", "Pas au-dessus du niveau ON."), settings_anchor)
                .changed) {
            s.detection_off_level = static_cast<std::uint8_t>(shown - 1);
            rows.changed = true;
        }
    });
    rows.row(tr("Wake on line", "Réveil à la mise sous tension"), {}, DeviceSettings, [&] {
        rows.mark(gui::toggle_switch(ui, s.wake_on_mains, tr("Wake on line", "Réveil à la mise sous tension")));
    });
    rows.row(tr("Volume on start", "Volume au démarrage"), {}, DeviceSettings, [&] {
        auto* fixed = std::get_if<StartVolumeFixed>(&s.start_volume);
        bool on = fixed != nullptr;
        if (gui::toggle_switch(ui, on, tr("Volume on start", "Volume au démarrage")).changed) {
            s.start_volume = on ? StartVolume{StartVolumeFixed{-40.0}} : StartVolume{StartVolumeLast{}};
            rows.changed = true;
            fixed = std::get_if<StartVolumeFixed>(&s.start_volume);
        }
        if (fixed != nullptr) {
            if (gui::numeric_field(ui, fixed->db,
                                   {.decimals = 1, .min = -96, .max = 18, .speed = 0.1, .suffix = " dB", .width = 80})
                    .changed) {
                fixed->db = tenths(fixed->db);
                rows.changed = true;
            }
        } else {
            gui::ui_hint_label(ui, tr("Last volume", "Dernier volume"));
        }
    });
    rows.row(tr("Preset volume offsets", "Décalages de volume des presets"), {}, DeviceSettings, [&] {
        for (std::size_t p = 0; p < 3; ++p) {
            ui.label(sformat("P{}", p + 1)).tooltip(trf("Preset {}", "Preset {}", p + 1));
            ui.with_id(gui::Id("dsp3_offset").at(p), [&] {
                if (gui::numeric_field(
                        ui, s.volume_offsets_db[p],
                        {.decimals = 1, .min = -24, .max = 24, .speed = 0.1, .suffix = " dB", .width = 70})
                        .changed) {
                    s.volume_offsets_db[p] = tenths(s.volume_offsets_db[p]);
                    rows.changed = true;
                }
            });
        }
    });
    rows.row(tr("Master unit", "Unité maître"), tr(t3), MasterSlave, [&] {
        ui.column([&] {
            bool master = !s.slave;
            if (gui::toggle_switch(ui, master, tr("Master unit", "Unité maître"))
                    .on_hover_help(tr(t3), settings_anchor)
                    .changed) {
                s.slave = !master;
                rows.changed = true;
            }
            if (!s.slave)
                return;
            const auto locks_reason = rows.view.blocked(DeviceSettings);
            ui.enabled_if(!locks_reason, [&] {
                for (std::size_t p = 0; p < 3; ++p)
                    ui.with_id(gui::Id("dsp3_locks").at(p), [&] {
                        ui.row([&] {
                            ui.label(sformat("P{}", p + 1)).tooltip(trf("Preset {}", "Preset {}", p + 1));
                            rows.mark(gui::checkbox(ui, s.preset_locks[p].volume_lock,
                                                    tr("Volume lock", "Verrouillage du volume"))
                                          .on_hover_help(tr(t4), settings_anchor));
                            rows.mark(gui::checkbox(ui, s.preset_locks[p].source_lock,
                                                    tr("Source lock", "Verrouillage de la source"))
                                          .on_hover_help(tr(t5), settings_anchor));
                        });
                    });
            });
        });
    });
    const bool subin_board = (device.identity.option_flags & 0x04) != 0;
    if (s.subin_absolute && (*s.subin_absolute || (!device.identity.is_224 && subin_board))) {
        rows.row(tr("SUBIN volume is absolute", "Le volume SUBIN est absolu"), tr(t6), DeviceSettings, [&] {
            bool on = *s.subin_absolute;
            if (gui::toggle_switch(ui, on, tr("SUBIN volume is absolute", "Le volume SUBIN est absolu"))
                    .on_hover_help(tr(t6), settings_anchor)
                    .changed) {
                s.subin_absolute = on;
                rows.changed = true;
            }
        });
    }
    const DisplayState display = display_state(device);
    if (display != DisplayState::NoDisplay) {
        rows.row(tr("Display brightness", "Luminosité de l'écran"), tr(t7), DeviceSettings, [&] {
            gui::FieldOptions options = integer_drag;
            options.min = 0;
            options.max = 15;
            ui.label("max");
            rows.mark(gui::numeric_field(ui, s.display_brightness, options).on_hover_help(tr(t7), settings_anchor));
            ui.label(tr("dimmed", "atténuée"));
            rows.mark(gui::numeric_field(ui, s.display_dimmed, options).on_hover_help(tr(t7), settings_anchor));
        });
    }
    if (display != DisplayState::Display) {
        rows.row(tr("Standby LED brightness", "Luminosité de la LED de veille"), tr(t8), DeviceSettings, [&] {
            rows.mark(gui::combo_box(ui, "dsp3_standby_led", app::standby_led_label(s.standby_led), [&] {
                          for (std::uint8_t code = 0; code <= 3; ++code)
                              rows.changed |=
                                  gui::selectable_value(ui, s.standby_led, code, app::standby_led_label(code)).changed;
                      }).on_hover_help(tr(t8), settings_anchor));
        });
    }
    if (s.channel_select) {
        rows.row(
            tr("Digital audio channel select", "Sélection du canal audio numérique"), tr(t9), DigitalLeftRight, [&] {
                rows.mark(
                    gui::combo_box(ui, "dsp3_channel_select", app::dsp3_channel_select_label(*s.channel_select), [&] {
                        for (const ChannelSelect c :
                             {ChannelSelect::Left, ChannelSelect::Right, ChannelSelect::LeftRight})
                            if (gui::selectable(ui, *s.channel_select == c, app::dsp3_channel_select_label(c))
                                    .clicked &&
                                *s.channel_select != c) {
                                s.channel_select = c;
                                rows.changed = true;
                            }
                    }).on_hover_help(tr(t9), settings_anchor));
            });
    }
    rows.row(tr("Bridged configuration", "Configuration pontée"), {}, Btl, [&] {
        rows.mark(gui::checkbox(ui, s.bridged_1_2, "CH1/CH2"));
        if (device.identity.is_224) {
            bool bridged = s.bridged_3_4.value_or(false);
            if (gui::checkbox(ui, bridged, "CH3/CH4").changed) {
                s.bridged_3_4 = bridged;
                rows.changed = true;
            }
        }
    });
}

void dac_filter_rows(Rows& rows, DacSettings& dac) {
    gui::Ui& ui = rows.ui;
    using enum ProtectionItem;
    rows.row(tr("Filter type", "Type de filtre"), {}, DacFilter, [&] {
        gui::combo_box(ui, "dsp3_dac_filter", app::dsp3_dac_filter_label(dac.filter), [&] {
            for (std::uint8_t code = 0; code <= 4; ++code) {
                const auto filter = static_cast<::korvel::dsp3::DacFilter>(code);
                rows.changed |=
                    gui::selectable_value(ui, dac.filter, filter, app::dsp3_dac_filter_label(filter)).changed;
            }
        });
    });
    rows.row(tr("Sound quality", "Qualité sonore"), tr(t10), DacFilter, [&] {
        gui::FieldOptions options = integer_drag;
        options.min = 1;
        options.max = 3;
        rows.mark(gui::numeric_field(ui, dac.sound_quality, options).on_hover_help(tr(t10), settings_anchor));
    });
    rows.row(tr("FIR filter mode", "Mode du filtre FIR"), tr(t11), DacFilter, [&] {
        gui::FieldOptions options = integer_drag;
        options.min = 0;
        options.max = 7;
        rows.mark(gui::numeric_field(ui, dac.fir_mode, options).on_hover_help(tr(t11), settings_anchor));
    });
}

} // namespace

void show_device_settings_tab(gui::Ui& ui, DeviceView& view, app::SettingsTabState& tab) {
    if (!tab.edited)
        return;
    const Dsp3Device& device = view.device;
    std::vector<std::string_view> labels{tr("Shutdown power mode", "Mode d'extinction"),
                                         tr("Activate signal detection", "Activer la détection du signal"),
                                         tr("Signal detection level OFF", "Niveau de détection du signal OFF"),
                                         tr("Preset volume offsets", "Décalages de volume des presets"),
                                         tr("Standby LED brightness", "Luminosité de la LED de veille"),
                                         tr("SUBIN volume is absolute", "Le volume SUBIN est absolu"),
                                         tr("Digital audio channel select", "Sélection du canal audio numérique"),
                                         tr("Bridged configuration", "Configuration pontée")};
    const float widest = gui::max_trimmed_text_width(ui, labels);
    const float share = 0.42F * ui.available_width();
    Rows rows{ui, view, std::isfinite(share) ? std::min(widest, share) : widest};
    ui.grid("dsp3_settings_grid", {.spacing = {12, 6}}, [&] { settings_rows(rows, *tab.edited, device); });
    if (tab.edited->dac) {
        gui::caption_rule(ui, tr("DAC filter settings", "Réglages du filtre du DAC"));
        ui.grid("dsp3_settings_dac_grid", {.spacing = {12, 6}}, [&] { dac_filter_rows(rows, *tab.edited->dac); });
    }
    tab.changed |= rows.changed;
    const SettingsPatch patch = tab.baseline ? settings_changes(*tab.baseline, *tab.edited) : SettingsPatch{};
    if (patch.is_empty())
        tab.changed = false;
    if (patch.bridged_1_2 || patch.bridged_3_4)
        gui::callout_frame(ui, gui::StatusKind::Warning, [&] {
            gui::kind_label(ui, gui::StatusKind::Warning,
                            tr("Bridging takes effect when the DSP restarts; recompute the limiter afterwards.",
                               "Le pontage prend effet au redémarrage du DSP\u00a0; recalculez ensuite le limiteur."));
        });
    const std::optional<ProtectionItem> save_blocker = blocker(view, patch.write_groups());
    const std::optional<ProtectionItem> defaults_blocker = blocker(view, defaults_write_groups(false, device.model()));
    const auto status_text = [&](ProtectionItem item) {
        return app::dsp3_firmware_status_text(device, item, !view.idle()).value_or("");
    };
    std::optional<Dsp3Job> job;
    bool discard = false;
    ui.row([&] {
        auto save = gui::button(ui, tr("Save device configuration", "Enregistrer la configuration de l'appareil"),
                                {.enabled = !patch.is_empty() && !save_blocker});
        if (save_blocker)
            save.disabled_tooltip(status_text(*save_blocker));
        if (save.clicked) {
            job = job::Settings{std::make_unique<SettingsPatch>(patch)};
            tab.last_written = patch;
        }
        if (tab.changed && ui.button(tr("Discard", "Rejeter")).clicked)
            discard = true;
        ui.space(12);
        auto defaults =
            gui::button(ui, tr("Force defaults…", "Forcer les réglages d'usine…"), {.enabled = !defaults_blocker});
        if (defaults_blocker)
            defaults.disabled_tooltip(status_text(*defaults_blocker));
        else
            defaults.on_hover_help(tr("Hypex Filter Design's factory defaults for the device settings and the limiter "
                                      "(its Defaults / Force defaults). The presets are kept.",
                                      "Les réglages d'usine de Hypex Filter Design pour les réglages de l'appareil et "
                                      "le limiteur (ses «\u00a0Defaults\u00a0» / «\u00a0Force defaults\u00a0»). Les "
                                      "presets sont conservés."),
                                   settings_anchor);
        if (defaults.clicked)
            tab.defaults_confirm = true;
    });
    if (discard) {
        tab.baseline = tab.edited = DeviceSettings::from_status(device.status, device.identity.is_224);
        tab.changed = false;
    }
    if (tab.defaults_confirm)
        gui::callout_frame(ui, gui::StatusKind::Warning, [&] {
            gui::kind_label(ui, gui::StatusKind::Warning, app::factory_defaults_question(device));
            ui.row([&] {
                if (gui::kind_button(ui, gui::StatusKind::Danger,
                                     tr("Restore the defaults", "Rétablir les réglages d'usine"), !defaults_blocker)) {
                    job = job::Defaults{};
                    tab.defaults_confirm = false;
                }
                if (ui.button(tr("Cancel", "Annuler")).clicked)
                    tab.defaults_confirm = false;
            });
        });
    view.offer(std::move(job));
}

} // namespace korvel::ui::dsp3_view
