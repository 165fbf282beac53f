#include "base/format.h"
#include "dsp3/setting_fields.h"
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

std::string_view label(std::string_view key) {
    return setting_field(key).label;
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
            ui.enabled_if(!reason, reason.value_or(""), control);
        });
        ui.end_row();
    }
    template <class T>
    void mark(const T& response) {
        changed |= response.changed;
    }
    /// A number of the table, within what the window offers it, applied by its row.
    gui::Response number(DeviceSettings& s, std::string_view key, std::size_t index, gui::FieldOptions options) {
        const SettingField& field = setting_field(key);
        const ValueRange range = offered_range(field, s);
        options.min = range.min;
        options.max = range.max;
        options.decimals = field.decimals;
        if (options.suffix.empty())
            options.suffix = field.unit;
        double shown = field.value(s, index);
        gui::Response response = gui::numeric_field(ui, shown, options);
        if (response.changed) {
            field.apply(s, index, rounded(field, shown));
            changed = true;
        }
        return response;
    }
    /// A choice of the table, offering each code that it takes under the user's words of it.
    void choice(DeviceSettings& s, std::string_view key, std::string_view help) {
        const SettingField& field = setting_field(key);
        const auto shown = static_cast<std::size_t>(std::lround(field.value(s, 0)));
        auto response = gui::combo_box(ui, gui::Id(sformat("dsp3_{}", key)), value_text(field, s), [&] {
            for (std::size_t code = 0; code <= static_cast<std::size_t>(field.range.max); ++code)
                if (gui::selectable(ui, shown == code, choice_text(field, code)).clicked && shown != code) {
                    field.apply(s, 0, static_cast<double>(code));
                    changed = true;
                }
        });
        if (!help.empty())
            response.on_hover_help(help, settings_anchor);
    }
    /// A switch of the table that shares its row, named by its channels.
    void check(DeviceSettings& s, std::string_view key) {
        const SettingField& field = setting_field(key);
        bool on = field.value(s, 0) != 0;
        if (gui::checkbox(ui, on, field.item).changed) {
            field.apply(s, 0, on ? 1 : 0);
            changed = true;
        }
    }
    /// A switch of the table.
    gui::Response toggle(DeviceSettings& s, std::string_view key) {
        const SettingField& field = setting_field(key);
        bool on = field.value(s, 0) != 0;
        gui::Response response = gui::toggle_switch(ui, on, field.label);
        if (response.changed) {
            field.apply(s, 0, on ? 1 : 0);
            changed = true;
        }
        return response;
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
    rows.row(label("power_mode"), {}, DeviceSettings, [&] { rows.choice(s, "power_mode", tr(t1)); });
    rows.row(label("signal_detection"), {}, DeviceSettings, [&] { rows.toggle(s, "signal_detection"); });
    rows.row(label("auto_power_off_min"), {}, DeviceSettings, [&] {
        gui::FieldOptions options = integer_drag;
        options.suffix = tr(" min.", " min");
        rows.number(s, "auto_power_off_min", 0, options).on_hover_help(tr(t2), settings_anchor);
    });
    rows.row(label("detection_on_level"), {}, DeviceSettings,
             [&] { rows.number(s, "detection_on_level", 0, integer_drag); });
    rows.row(label("detection_off_level"), {}, DeviceSettings, [&] {
        rows.number(s, "detection_off_level", 0, integer_drag)
            .on_hover_help(tr("Not above the ON level.", "Pas au-dessus du niveau ON."), settings_anchor);
    });
    rows.row(label("wake_on_mains"), {}, DeviceSettings, [&] { rows.toggle(s, "wake_on_mains"); });
    rows.row(label("start_volume_db"), {}, DeviceSettings, [&] {
        bool on = std::holds_alternative<StartVolumeFixed>(s.start_volume);
        if (gui::toggle_switch(ui, on, label("start_volume_db")).changed) {
            s.start_volume = on ? StartVolume{StartVolumeFixed{-40.0}} : StartVolume{StartVolumeLast{}};
            rows.changed = true;
        }
        if (on)
            rows.number(s, "start_volume_db", 0, {.speed = 0.1, .width = 80});
        else
            gui::ui_hint_label(ui, tr("Last volume", "Dernier volume"));
    });
    rows.row(label("volume_offsets_db"), {}, DeviceSettings, [&] {
        for (std::size_t p = 0; p < setting_field("volume_offsets_db").count; ++p) {
            ui.label(sformat("P{}", p + 1)).tooltip(trf("Preset {}", "Preset {}", p + 1));
            ui.with_id(gui::Id("dsp3_offset").at(p),
                       [&] { rows.number(s, "volume_offsets_db", p, {.speed = 0.1, .width = 70}); });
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
            ui.enabled_if(!locks_reason, locks_reason.value_or(""), [&] {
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
        rows.row(label("subin_absolute"), tr(t6), DeviceSettings,
                 [&] { rows.toggle(s, "subin_absolute").on_hover_help(tr(t6), settings_anchor); });
    }
    const DisplayState display = display_state(device);
    if (display != DisplayState::NoDisplay) {
        rows.row(label("display_brightness"), tr(t7), DeviceSettings, [&] {
            ui.label("max");
            rows.number(s, "display_brightness", 0, integer_drag).on_hover_help(tr(t7), settings_anchor);
            ui.label(label("display_dimmed"));
            rows.number(s, "display_dimmed", 0, integer_drag).on_hover_help(tr(t7), settings_anchor);
        });
    }
    if (display != DisplayState::Display) {
        rows.row(label("standby_led"), tr(t8), DeviceSettings, [&] { rows.choice(s, "standby_led", tr(t8)); });
    }
    if (s.channel_select) {
        rows.row(label("digital_input"), tr(t9), DigitalLeftRight, [&] { rows.choice(s, "digital_input", tr(t9)); });
    }
    rows.row(label("bridged_1_2"), {}, Btl, [&] {
        rows.check(s, "bridged_1_2");
        if (device.identity.is_224)
            rows.check(s, "bridged_3_4");
    });
}

void dac_filter_rows(Rows& rows, DeviceSettings& s) {
    using enum ProtectionItem;
    rows.row(label("dac_filter"), {}, DacFilter, [&] { rows.choice(s, "dac_filter", {}); });
    rows.row(label("dac_sound_quality"), tr(t10), DacFilter,
             [&] { rows.number(s, "dac_sound_quality", 0, integer_drag).on_hover_help(tr(t10), settings_anchor); });
    rows.row(label("dac_fir_mode"), tr(t11), DacFilter,
             [&] { rows.number(s, "dac_fir_mode", 0, integer_drag).on_hover_help(tr(t11), settings_anchor); });
}

} // namespace

void show_device_settings_tab(gui::Ui& ui, DeviceView& view, app::SettingsTabState& tab) {
    if (!tab.edited)
        return;
    const Dsp3Device& device = view.device;
    std::vector<std::string_view> labels;
    for (const std::string_view key : {"power_mode", "signal_detection", "detection_off_level", "volume_offsets_db",
                                       "standby_led", "subin_absolute", "digital_input", "bridged_1_2"})
        labels.push_back(label(key));
    const float widest = gui::max_trimmed_text_width(ui, labels);
    const float share = 0.42F * ui.available_width();
    Rows rows{ui, view, std::isfinite(share) ? std::min(widest, share) : widest};
    ui.grid("dsp3_settings_grid", {.spacing = {12, 6}}, [&] { settings_rows(rows, *tab.edited, device); });
    if (tab.edited->dac) {
        gui::caption_rule(ui, tr("DAC filter settings", "Réglages du filtre du DAC"));
        ui.grid("dsp3_settings_dac_grid", {.spacing = {12, 6}}, [&] { dac_filter_rows(rows, *tab.edited); });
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
