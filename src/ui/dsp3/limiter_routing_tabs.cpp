#include "base/format.h"
#include "ui/dsp3/dsp3_tabs.h"

#include <cmath>

namespace korvel::ui::dsp3_view {

using namespace dsp3;
namespace job = devices::dsp3::job;

namespace {

bool load_cells(gui::Ui& ui, double& power_w, double& impedance_ohm, double max_power_w) {
    bool changed =
        gui::numeric_field(ui, power_w,
                           {.decimals = 0, .min = 5, .max = max_power_w, .speed = 1, .suffix = " W", .width = 80})
            .changed;
    changed |= gui::numeric_field(ui, impedance_ohm,
                                  {.decimals = 1, .min = 1, .max = 25, .speed = 0.05, .suffix = " Ω", .width = 70})
                   .changed;
    return changed;
}

std::string route_source_label(const OutputRoute& route) {
    switch (route.source) {
    case RouteSource::Left: return tr("Left", "Gauche");
    case RouteSource::Right: return tr("Right", "Droite");
    case RouteSource::Mixer: return tr("Mixer", "Mixeur");
    case RouteSource::Unknown: break;
    }
    return trf("Unknown ({})", "Inconnu ({})", route.raw);
}

} // namespace

void show_limiter_tab(gui::Ui& ui, DeviceView& view, app::LimiterTabState& tab) {
    const Dsp3Device& device = view.device;
    const std::optional<std::string> guard = view.blocked(ProtectionItem::SoftclipLim);
    const bool permitted = !guard;
    std::optional<Dsp3Job> job;
    const bool soft_clip = (device.status.settings_flags & soft_clip_bit) != 0;
    ui.row([&] {
        ui.enabled_if(permitted, [&] {
            bool on = soft_clip;
            auto toggle = gui::toggle_switch(ui, on, tr("Soft-clip enabled", "Soft-clip activé"));
            if (guard)
                toggle.disabled_tooltip(*guard);
            if (toggle.changed)
                job = job::SoftClip{on};
        });
        ui.label(tr("Soft-clip enabled", "Soft-clip activé"));
    });
    gui::ui_hint_label(ui, trf("Amplifiers: {}. The thresholds follow from the speaker power and impedance.",
                               "Amplificateurs\u00a0: {}. Les seuils découlent de la puissance et de l'impédance des "
                               "haut-parleurs.",
                               app::amplifier_list_text(device)));
    if (!tab.settings) {
        view.offer(std::move(job));
        return;
    }
    const double max_power = limiter_max_power_w(device.model());
    const std::size_t outputs = device.outputs();
    ui.enabled_if(permitted, [&] {
        ui.grid("dsp3_limiter_grid", {.spacing = {12, 6}}, [&] {
            const bool per_output = std::holds_alternative<LimiterPerOutput>(*tab.settings);
            ui.allocate({1, 1});
            gui::field_label(ui, tr("Maximum power", "Puissance maximale"));
            gui::field_label(ui, tr("Driver impedance", "Impédance du haut-parleur"));
            if (per_output) {
                gui::field_label(ui, tr("Attack", "Attaque"));
                gui::field_label(ui, tr("Decay", "Décroissance"));
            }
            ui.end_row();
            for (std::size_t o = 0; o < outputs; ++o) {
                ui.with_id(gui::Id("dsp3_limiter_out").at(o), [&] {
                    const std::string label = trf("Output {}", "Sortie {}", o + 1);
                    if (auto* settings = std::get_if<LimiterPerOutput>(&*tab.settings)) {
                        LimiterOutput& out = settings->outputs.at(o);
                        ui.row([&] {
                            tab.edited |= gui::toggle_switch(ui, out.enabled, label).changed;
                            ui.label(label);
                        });
                        tab.edited |= load_cells(ui, out.power_w, out.impedance_ohm, max_power);
                        double attack_ms = limiter_time_from_raw(out.attack_code);
                        if (gui::numeric_field(ui, attack_ms,
                                               {.max_decimals = 2,
                                                .min = 0.1,
                                                .max = 400,
                                                .speed = 0.05,
                                                .suffix = " ms",
                                                .width = 80})
                                .changed)
                            if (auto code = limiter_time_to_raw(attack_ms)) {
                                out.attack_code = *code;
                                tab.edited = true;
                            }
                        tab.edited |=
                            gui::numeric_field(ui, out.decay, {.min = 5, .max = 23, .speed = 0.25, .width = 50})
                                .changed;
                    } else {
                        LimiterLoad& load = std::get<LimiterShared>(*tab.settings).loads.at(o);
                        ui.label(label);
                        tab.edited |= load_cells(ui, load.power_w, load.impedance_ohm, max_power);
                    }
                });
                ui.end_row();
            }
        });
        if (auto* shared = std::get_if<LimiterShared>(&*tab.settings)) {
            ui.row([&] {
                ui.label(tr("Attack", "Attaque"));
                tab.edited |=
                    gui::numeric_field(
                        ui, shared->attack_ms,
                        {.decimals = 1, .min = 0.3, .max = 999.9, .speed = 0.05, .suffix = " ms", .width = 80})
                        .changed;
                ui.space(12);
                ui.label(tr("Release", "Relâchement"));
                tab.edited |= gui::numeric_field(
                                  ui, shared->release_ms,
                                  {.decimals = 1, .min = 5, .max = 99.9, .speed = 0.1, .suffix = " ms", .width = 80})
                                  .changed;
            });
        }
    });
    ui.row([&] {
        auto update =
            gui::button(ui, tr("Update limiter", "Mettre à jour le limiteur"), {.enabled = permitted && tab.edited});
        if (guard)
            update.disabled_tooltip(*guard);
        if (update.clicked)
            job = job::Limiter{*tab.settings};
        if (gui::button(ui, tr("Recompute thresholds", "Recalculer les seuils"), {.enabled = permitted})
                .on_hover_help(tr("Compute the thresholds again for the amplifiers and the BTL setting now in the "
                                  "device.",
                                  "Recalculer les seuils pour les amplificateurs et le réglage BTL actuellement dans "
                                  "l'appareil."),
                               settings_anchor)
                .clicked)
            job = job::RecomputeLimiter{};
    });
    view.offer(std::move(job));
}

void show_routing_tab(gui::Ui& ui, DeviceView& view, app::RoutingTabState& tab) {
    if (!tab.routing) {
        gui::ui_hint_label(
            ui, tr("The routing could not be read from the device.", "Le routage n'a pas pu être lu dans l'appareil."));
        return;
    }
    const std::optional<std::string> guard = view.blocked(ProtectionItem::Routing);
    ui.enabled_if(!guard, [&] {
        ui.grid("dsp3_routing_grid", {.spacing = {10, 6}}, [&] {
            ui.allocate({1, 1});
            for (const std::string_view header :
                 {tr("Mixer L", "Mixeur G"), tr("Mixer R", "Mixeur D"), tr("Mixer L+R", "Mixeur G+D")})
                gui::field_label(ui, header);
            for (std::size_t o = 1; o <= 4; ++o)
                gui::field_label(ui, trf("Output {}", "Sortie {}", o));
            ui.end_row();
            for (std::size_t p = 0; p < tab.routing->presets.size(); ++p) {
                PresetRouting& preset = tab.routing->presets[p];
                ui.label(trf("Preset {}", "Preset {}", p + 1));
                for (double* gain : {&preset.mixer_left, &preset.mixer_right, &preset.mixer_sum})
                    tab.changed |=
                        gui::numeric_field(ui, *gain,
                                           {.max_decimals = 3, .min = -16, .max = 16, .speed = 0.01, .width = 64})
                            .changed;
                for (std::size_t o = 0; o < preset.outputs.size(); ++o) {
                    OutputRoute& route = preset.outputs[o];
                    gui::combo_box(ui, gui::Id("dsp3_route").at(p * 4 + o), route_source_label(route), [&] {
                        for (const RouteSource source : {RouteSource::Left, RouteSource::Right, RouteSource::Mixer}) {
                            const OutputRoute option{source, static_cast<std::uint8_t>(source)};
                            if (gui::selectable(ui, route.source == source, route_source_label(option)).clicked &&
                                route != option) {
                                route = option;
                                tab.changed = true;
                            }
                        }
                    });
                }
                ui.end_row();
            }
        });
    });
    auto write = gui::button(ui, tr("Write routing", "Écrire le routage"), {.enabled = !guard && tab.changed});
    if (guard)
        write.disabled_tooltip(*guard);
    if (write.clicked)
        view.offer(job::Routing{*tab.routing});
}

} // namespace korvel::ui::dsp3_view
