#include "ui/rotation_table/rotation_table_panel.h"

#include "app/rotation_table/table_settings.h"
#include "app/updates/update_notices.h"
#include "base/unicode.h"
#include "ui/fields/ordered_ends.h"
#include "ui/filters/fields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace korvel::ui {
namespace {

/// Why the settings of a connection are greyed while it is up.
const char* disconnect_first() {
    return tr("Disconnect the table to change this", "Déconnectez la table pour changer ceci");
}

using devices::NoticeKind;
using devices::PortKind;
using devices::RotationTableKind;
using gui::StatusKind;

constexpr gui::Option<RotationTableKind> serial_controllers[] = {
    {RotationTableKind::Grbl, {"GRBL", "GRBL"}},
    {RotationTableKind::ComXim, {"ComXim", "ComXim"}},
    {RotationTableKind::SplTurntable, {"SPL Turntable", "SPL Turntable"}},
};

constexpr std::uint32_t baud_rates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

void muted(gui::Ui& ui, std::string_view text) {
    ui.label(text, {.color = ui.themed_text_style().text_muted});
}

StatusKind tone(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::Plain: break;
    case NoticeKind::Warning: return StatusKind::Warning;
    case NoticeKind::Error: return StatusKind::Danger;
    case NoticeKind::Success: return StatusKind::Success;
    }
    return StatusKind::Neutral;
}

void message_list(gui::Ui& ui, std::string_view title, const std::deque<app::TableMessage>& messages) {
    ui.titled_card(title, [&] {
        if (messages.empty())
            return muted(ui, tr("No message yet.", "Aucun message pour l'instant."));
        for (const app::TableMessage& message : messages)
            gui::kind_label(ui, tone(message.kind), tr(message.text));
    });
}

void baud_rate_choices(gui::Ui& ui, std::uint32_t& baud) {
    gui::combo_box(ui, "rt_baud", std::to_string(baud), {.width = 110}, [&] {
        for (const std::uint32_t rate : baud_rates)
            gui::selectable_value(ui, baud, rate, std::to_string(rate));
    });
}

void tic_range_steps_editor(gui::Ui& ui, project::RotationTableSettings& settings) {
    const auto steps = [](std::string_view prefix) {
        return gui::FieldOptions{.decimals = 0,
                                 .min = std::numeric_limits<std::int32_t>::min(),
                                 .max = std::numeric_limits<std::int32_t>::max(),
                                 .speed = 100,
                                 .suffix = " steps",
                                 .prefix = prefix,
                                 .width = 120};
    };
    // The fields keep the pair in order on doubles, which hold every whole step of the Tic exactly.
    double low = settings.rotation_table_tic_min, high = settings.rotation_table_tic_max;
    for (const auto& [end, prefix] : {std::pair{End::Low, "min "}, std::pair{End::High, "max "}})
        if (ordered_end_field(ui, end, app::tic_range_ends, low, high, steps(prefix)).changed) {
            settings.rotation_table_tic_min = static_cast<std::int32_t>(std::round(low));
            settings.rotation_table_tic_max = static_cast<std::int32_t>(std::round(high));
        }
}

std::string_view port_kind_label(const devices::TablePort& port, RotationTableKind serial_controller) {
    return port.kind == PortKind::PololuTic ? "Pololu Tic" : project::display_name(serial_controller);
}

/// Installs the udev rules, asking for the administrator password; the row waits greyed until it has ended.
void udev_allow_button(gui::Ui& ui, app::UpdateNotices& updates, const WakeUp& wake_up) {
    const bool installing = updates.udev_install != nullptr;
    ui.row([&] {
        ui.enabled_if(!installing, [&] {
            if (gui::tinted_button(ui, tr("Allow the controllers", "Autoriser les contrôleurs")))
                app::start_udev_install(updates, wake_up);
        });
        if (installing) {
            gui::spinner(ui);
            gui::ui_hint_label(
                ui, tr("Waiting for the administrator password…", "En attente du mot de passe administrateur…"));
        }
    });
}

void connection_card(gui::Ui& ui, const RotationTableTab& tab) {
    const app::TableConnector& connector = tab.connector;
    app::RotationTableState& table = connector.table;
    project::RotationTableSettings& settings = connector.settings;
    const std::vector<devices::TablePort>& ports = app::rotation_table_ports(table, tab.ports);
    ui.titled_card(tr("Connection", "Connexion"), [&] {
        if (!app::udev_rules_installed(connector.hardware)) {
            gui::kind_label(ui, StatusKind::Warning,
                            tr("Controllers not allowed yet", "Contrôleurs pas encore autorisés"));
            muted(ui, tr("Linux lets only the administrator open USB controllers until Korvel's udev rules "
                         "(70-korvel.rules) are installed. A port that cannot be opened says so when connecting.",
                         "Linux ne laisse que l'administrateur ouvrir les contrôleurs USB tant que les règles udev de "
                         "Korvel (70-korvel.rules) ne sont pas installées. Un port qui ne s'ouvre pas le dit à la "
                         "connexion."));
            udev_allow_button(ui, tab.updates, connector.wake_up);
        }
        ui.form_grid("rt_connection_grid", [&](gui::Form& form) {
            form.row(tr("Controller:", "Contrôleur\u00a0:"), [&] {
                ui.enabled_if(!table.connected(), disconnect_first(), [&] {
                    gui::choice(ui, "rt_serial_controller", settings.rotation_table_serial_controller,
                                serial_controllers);
                });
            });
            if (settings.rotation_table_serial_controller == RotationTableKind::Grbl)
                form.row(tr("Baud rate:", "Vitesse\u00a0:"), [&] { baud_rate_choices(ui, table.grbl_baud); });
            form.row(tr("Port:", "Port\u00a0:"), [&] {
                if (ports.empty())
                    return muted(ui, tr("No controller detected", "Aucun contrôleur détecté"));
                table.selected_port = std::min(table.selected_port, ports.size() - 1);
                const devices::TablePort& selected = ports[table.selected_port];
                gui::combo_box(ui, "rt_port", selected.display_name, {.width = 260}, [&] {
                    for (std::size_t index = 0; index < ports.size(); ++index)
                        gui::selectable_value(
                            ui, table.selected_port, index,
                            sformat("{} ({})", ports[index].display_name,
                                    port_kind_label(ports[index], settings.rotation_table_serial_controller)));
                });
            });
        });
        ui.row([&] {
            if (table.connected()) {
                if (gui::outlined_button(ui, tr("Disconnect", "Déconnecter")))
                    app::disconnect_rotation_table(table);
            } else if (gui::tinted_button(ui, tr("Connect", "Connecter"), !ports.empty())) {
                settings.rotation_table_comxim_wifi = false;
                app::connect_rotation_table(connector, ports[table.selected_port]);
            }
            if (!table.connected() && settings.rotation_table_serial_controller == RotationTableKind::ComXim &&
                gui::outlined_button(ui, tr("Connect over Wi-Fi", "Connecter par Wi-Fi"))) {
                if (const PhraseResult<std::string> address = app::connect_comxim_wifi(connector); !address)
                    connector.toasts.error(address.error());
            }
        });
        if (settings.rotation_table_serial_controller == RotationTableKind::ComXim)
            ui.row([&] {
                gui::field_label(ui, tr("Wi-Fi address:", "Adresse Wi-Fi\u00a0:"));
                gui::text_field(ui, settings.rotation_table_comxim_address,
                                {.hint = project::comxim_factory_address,
                                 .width = 200,
                                 .max_characters = app::max_comxim_address_characters});
            });
        if (table.connected() && table.ready && !table.condition.empty())
            gui::kind_label(ui, StatusKind::Danger,
                            trf("Connected: {}, {}", "Connecté\u00a0: {}, {}", project::display_name(table.kind()),
                                tr(table.condition)));
        else if (table.connected())
            gui::kind_label(ui, table.ready ? StatusKind::Success : StatusKind::Info,
                            table.ready
                                ? trf("Connected: {}", "Connecté\u00a0: {}", project::display_name(table.kind()))
                                : tr("Connecting…", "Connexion…"));
        else if (table.last_failure)
            gui::kind_label(ui, StatusKind::Danger, tr(*table.last_failure));
    });
}

void go_to_angle_row(gui::Ui& ui, app::RotationTableState& table, const project::RotationTableSettings& settings,
                     view::Toasts& toasts, RotationTablePanel& panel) {
    const auto go = [&](float angle_deg) {
        if (table.is(RotationTableKind::PololuTic) && !table.energized)
            app::set_tic_energized(table, true);
        app::rotation_table_move_to(table, settings, angle_deg);
    };
    ui.row([&] {
        gui::field_label(ui, tr("Go to angle:", "Aller à l'angle\u00a0:"));
        const gui::Response typed = gui::text_field(ui, panel.go_to_text, {.hint = "-180 to 180", .width = 80});
        ui.label("°");
        // A move that the table would not make is not offered: the buttons say why.
        const std::optional<app::MoveBar> bar = app::rotation_table_move_bar(table);
        const std::string_view why_not = bar ? std::string_view(tr(bar->why)) : std::string_view();
        const bool can_go = !table.moving && !bar;
        if (gui::button(ui, tr("Go", "Aller"), {.enabled = can_go}).disabled_tooltip(why_not) ||
            (typed.submitted && can_go)) {
            // An angle beyond a float's range would reach the table as an infinite one.
            if (const TypedNumber angle = gui::parse_field_text(panel.go_to_text);
                angle && std::abs(*angle) <= std::numeric_limits<float>::max())
                go(float(*angle));
            else
                toasts.error(Phrase("Invalid angle", "Angle invalide"));
        }
        if (gui::button(ui, tr("Go to 0°", "Aller à 0°"), {.enabled = can_go}).disabled_tooltip(why_not))
            go(0.0F);
    });
}

void rotation_stop_row(gui::Ui& ui, app::RotationTableState& table) {
    const bool stop_enabled = table.ready && table.moving;
    const std::string_view stop_hover =
        table.is(RotationTableKind::ComXim)
            ? tr("Stops the rotation where the table is.", "Arrête la rotation là où se trouve la table.")
        : table.is(RotationTableKind::Grbl)
            ? tr("Holds the move, then resets the board once the motor stands: the rest of the move is dropped, and "
                 "the position kept.",
                 "Suspend le mouvement, puis réinitialise la carte une fois le moteur arrêté\u00a0: le reste du "
                 "mouvement est abandonné, et la position conservée.")
            : tr("Stops the rotation: the table halts and holds its position.",
                 "Arrête la rotation\u00a0: la table s'arrête et tient sa position.");
    ui.row([&] {
        if (gui::kind_button(ui, StatusKind::Danger, tr("Stop", "Arrêter"), stop_enabled).tooltip(stop_hover))
            app::rotation_table_stop(table);
        if (gui::button(ui, tr("Set 0° at current position", "Définir 0° à la position actuelle"),
                        {.enabled = table.ready && !table.moving}))
            app::rotation_table_set_zero(table);
    });
}

/// The ComXim table turns by rotations that Korvel counts, within half a turn of 0° for the sake of its cables.
void comxim_cable_note(gui::Ui& ui) {
    ui.label(tr("The ComXim table does not say where it stands: Korvel counts its angle from where it stood when "
                "connected, and turns it at most half a turn either way of 0°, so that its cables do not wind up.",
                "La table ComXim ne dit pas où elle se trouve\u00a0: Korvel compte son angle depuis sa position à la "
                "connexion, et ne la tourne pas de plus d'un demi-tour de part et d'autre de 0°, pour que ses câbles "
                "ne s'enroulent pas."),
             {.color = ui.themed_text_style().text_muted})
        .on_hover_help(tr("Why a rotation stopped before its end leaves the angle unknown, and how to set it again.",
                          "Pourquoi une rotation arrêtée avant sa fin rend l'angle inconnu, et comment le redéfinir."),
                       "rotation-table#angles-and-the-cables");
}

void position_card(gui::Ui& ui, app::RotationTableState& table, const project::RotationTableSettings& settings,
                   view::Toasts& toasts, RotationTablePanel& panel) {
    ui.titled_card(tr("Position", "Position"), [&] {
        rotation_angle_presets(ui, table.known_position_deg(), 140);
        // Until the table has answered there is no angle to tell, known or not.
        if (table.angle() != app::RotationTableState::Angle::NotAnswered) {
            const std::string angle =
                table.known_position_deg()
                    ? user_format("{:+.1}°", *table.known_position_deg())
                    : std::string(tr("Angle unknown: set 0° where the table stands",
                                     "Angle inconnu\u00a0: définissez 0° là où se trouve la table"));
            ui.label(sformat("{}{}", angle, table.moving ? tr(" (moving)", " (en mouvement)") : ""));
        }
        ui.space(6);
        muted(ui, tr("The table turns from -180° to 180°: an angle beyond is brought back.",
                     "La table tourne de -180° à 180°\u00a0: un angle au-delà y est ramené."));
        if (table.is(RotationTableKind::ComXim))
            comxim_cable_note(ui);
        ui.space(6);
        ui.enabled_if(table.ready, tr("Wait until the table answers", "Attendez que la table réponde"),
                      [&] { go_to_angle_row(ui, table, settings, toasts, panel); });
        rotation_stop_row(ui, table);
        if (table.is(RotationTableKind::PololuTic)) {
            bool energized = table.energized;
            if (gui::checkbox(ui, energized, tr("Motor energized", "Moteur alimenté")))
                app::set_tic_energized(table, energized);
        }
    });
}

void spl_turntable_settings(gui::Ui& ui, project::RotationTableSettings& settings) {
    project::SplTurntableSettings& spl = settings.rotation_table_spl;
    muted(ui, tr("The SPL Turntable is not supported yet: its settings are kept for when it is.",
                 "La SPL Turntable n'est pas encore prise en charge : ses réglages sont gardés pour le jour où elle "
                 "le sera."));
    bool changed = false;
    ui.form_grid("rt_spl_grid", [&](gui::Form& form) {
        form.row(tr("Maximum speed:", "Vitesse maximale :"), [&] {
            changed |=
                gui::numeric_field(ui, spl.max_speed,
                                   within(app::spl_speed_range_deg_s, {.decimals = 1, .speed = 0.1, .suffix = " °/s"}))
                    .changed;
        });
        form.row(tr("Acceleration:", "Accélération :"), [&] {
            changed |= gui::numeric_field(ui, spl.acceleration,
                                          within(app::spl_acceleration_range_deg_s2,
                                                 {.decimals = 2, .speed = 0.05, .suffix = " °/s²"}))
                           .changed;
        });
        form.row(tr("Settling time:", "Stabilisation :"), [&] {
            changed |=
                gui::numeric_field(ui, spl.settling_s,
                                   within(app::spl_settling_range_s, {.decimals = 2, .speed = 0.05, .suffix = " s"}))
                    .changed;
        });
        form.row(tr("Timeout margin:", "Marge de délai :"), [&] {
            changed |=
                gui::numeric_field(ui, spl.timeout_margin_s,
                                   within(app::timeout_margin_range_s, {.decimals = 1, .speed = 0.1, .suffix = " s"}))
                    .changed;
        });
    });
    changed |= gui::checkbox(ui, spl.inverted, tr("Inverted direction", "Sens inversé")).changed;
    if (changed)
        app::apply_spl_turntable_settings(settings);
}

/// The Tic's rows belong to a Tic: the connected one, or one among the ports while nothing is connected.
bool tic_in_sight(app::RotationTableState& table, const app::PortListing& listing) {
    if (table.connected())
        return table.is(RotationTableKind::PololuTic);
    return std::ranges::any_of(app::rotation_table_ports(table, listing),
                               [](const devices::TablePort& port) { return port.kind == PortKind::PololuTic; });
}

void controller_settings_card(gui::Ui& ui, app::RotationTableState& table, project::RotationTableSettings& settings,
                              const app::PortListing& listing) {
    const bool tic = tic_in_sight(table, listing);
    const std::optional<devices::Travel> grbl_travel =
        table.is(RotationTableKind::Grbl) ? table.travel : std::optional<devices::Travel>();
    if (!tic && !grbl_travel && settings.rotation_table_serial_controller == RotationTableKind::Grbl)
        return;
    ui.titled_card(tr("Controller settings", "Réglages du contrôleur"), [&] {
        if (grbl_travel)
            ui.form_grid("rt_grbl_grid", [&](gui::Form& form) {
                form.row(tr("Rate and acceleration:", "Vitesse et accélération\u00a0:"), [&] {
                    muted(ui, trf("{:.1} °/s and {:.0} °/s², as the board says ($110, $120)",
                                  "{:.1} °/s et {:.0} °/s², selon la carte ($110, $120)", grbl_travel->max_speed_deg_s,
                                  grbl_travel->acceleration_deg_s2));
                });
            });
        if (tic) {
            ui.form_grid("rt_tic_range_grid", [&](gui::Form& form) {
                form.row(tr("Range:", "Plage\u00a0:"), [&] {
                    ui.enabled_if(!table.connected(), disconnect_first(),
                                  [&] { tic_range_steps_editor(ui, settings); });
                });
            });
            gui::checkbox(
                ui, settings.rotation_table_deenergize_after_scan,
                tr("De-energize the motor after a scan (Pololu Tic)", "Couper le moteur après un scan (Pololu Tic)"));
        }
        if (settings.rotation_table_serial_controller == RotationTableKind::SplTurntable)
            spl_turntable_settings(ui, settings);
        if (settings.rotation_table_serial_controller != RotationTableKind::ComXim)
            return;
        project::ComXimSettings& comxim = settings.rotation_table_comxim;
        bool own_speed = !comxim.speed;
        bool changed =
            gui::checkbox(ui, own_speed,
                          tr("ComXim: keep the table's own speed", "ComXim\u00a0: garder la vitesse de la table"))
                .changed;
        if (changed)
            comxim.speed = own_speed ? std::nullopt : std::optional<std::uint8_t>(64);
        ui.form_grid("rt_comxim_grid", [&](gui::Form& form) {
            if (comxim.speed)
                form.row(tr("Speed level:", "Niveau de vitesse\u00a0:"), [&] {
                    changed |=
                        gui::numeric_field(ui, *comxim.speed, within(app::comxim_speed_level_range, {.width = 60}))
                            .changed;
                });
            form.row(tr("Settling time:", "Stabilisation\u00a0:"), [&] {
                changed |= gui::numeric_field(
                               ui, comxim.settling_s,
                               within(app::comxim_settling_range_s, {.decimals = 2, .speed = 0.05, .suffix = " s"}))
                               .changed;
            });
            form.row(tr("Timeout margin:", "Marge de délai\u00a0:"), [&] {
                changed |= gui::numeric_field(
                               ui, comxim.timeout_margin_s,
                               within(app::timeout_margin_range_s, {.decimals = 1, .speed = 0.1, .suffix = " s"}))
                               .changed;
            });
        });
        changed |= gui::checkbox(ui, comxim.inverted, tr("Inverted direction", "Sens inversé")).changed;
        if (changed)
            app::apply_comxim_settings(table, settings);
    });
}

} // namespace

void rotation_angle_presets(gui::Ui& ui, std::optional<float> angle_deg, float size) {
    const gui::Rect area = ui.allocate({size, size});
    const gui::Painter painter = ui.painter();
    const gui::ThemePalette& palette = ui.themed_text_style();
    const gui::Vec2 centre = area.center();
    const float radius = 0.38F * size;
    const gui::Stroke faint{1.0F, palette.text_muted};
    painter.circle(centre, radius, {}, faint);
    painter.line({centre.x - radius, centre.y}, {centre.x + radius, centre.y}, faint);
    painter.line({centre.x, centre.y - radius}, {centre.x, centre.y + radius}, faint);
    // 0° points up, and positive angles turn counter-clockwise, as the table seen from above.
    const auto at = [&](float degrees, float distance) {
        const float radians = degrees * std::numbers::pi_v<float> / 180.0F;
        return gui::Vec2{centre.x - distance * std::sin(radians), centre.y - distance * std::cos(radians)};
    };
    for (const float mark : {0.0F, 90.0F, 180.0F, -90.0F}) {
        // Each mark stands outside the circle, on the side that it names.
        const float radians = mark * std::numbers::pi_v<float> / 180.0F;
        const gui::Anchor outside{0.5F + 0.5F * std::sin(radians), 0.5F + 0.5F * std::cos(radians)};
        painter.text(at(mark, 1.12F * radius), outside, sformat("{}°", mark),
                     {.size = 11, .color = palette.text_muted});
    }
    if (angle_deg)
        painter.line(centre, at(*angle_deg, 0.85F * radius), {2.0F, palette.accent});
    painter.circle(centre, 3.0F, palette.accent);
}

void rotation_table_settings_tab(gui::Ui& ui, const RotationTableTab& tab, RotationTablePanel& panel) {
    connection_card(ui, tab);
    app::RotationTableState& table = tab.connector.table;
    if (table.connected())
        position_card(ui, table, tab.connector.settings, tab.connector.toasts, panel);
    controller_settings_card(ui, table, tab.connector.settings, tab.ports);
    message_list(ui, tr("Messages", "Messages"), table.messages);
    message_list(ui, tr("Faults", "Défauts"), table.faults);
}

} // namespace korvel::ui
