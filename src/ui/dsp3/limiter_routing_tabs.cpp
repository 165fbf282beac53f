#include "base/format.h"
#include "dsp3/setting_fields.h"
#include "ui/dsp3/dsp3_tabs.h"

#include <cmath>

namespace korvel::ui::dsp3_view {

using namespace dsp3;
namespace job = devices::dsp3::job;

namespace {

/// A number of the limiter's table, within its range, applied by its row; an attack time without a code is dropped.
bool number_cell(gui::Ui& ui, LimiterSettings& settings, const LimiterNumber& number, std::size_t output,
                 Dsp3Model model, gui::FieldOptions options) {
    const ValueRange range = number.range(model);
    options.min = range.min;
    options.max = range.max;
    options.suffix = number.unit;
    double value = number.value(settings, output);
    return gui::numeric_field(ui, value, options).changed && number.apply(settings, output, value).has_value();
}

bool load_cells(gui::Ui& ui, LimiterSettings& settings, std::size_t output, Dsp3Model model) {
    bool changed = number_cell(ui, settings, limiter_output_number("power_w"), output, model,
                               {.decimals = 0, .speed = 1, .width = 80});
    changed |= number_cell(ui, settings, limiter_output_number("impedance_ohm"), output, model,
                           {.decimals = 1, .speed = 0.05, .width = 70});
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
        ui.enabled_if(permitted, guard.value_or(""), [&] {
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
    const Dsp3Model model = device.model();
    const std::size_t outputs = device.outputs();
    LimiterSettings& settings = *tab.settings;
    ui.enabled_if(permitted, guard.value_or(""), [&] {
        ui.grid("dsp3_limiter_grid", {.spacing = {12, 6}}, [&] {
            const bool per_output = std::holds_alternative<LimiterPerOutput>(settings);
            ui.allocate({1, 1});
            for (const LimiterNumber& number : limiter_output_numbers())
                if (per_output || !number.per_output_only)
                    gui::field_label(ui, number.label);
            ui.end_row();
            for (std::size_t o = 0; o < outputs; ++o) {
                ui.with_id(gui::Id("dsp3_limiter_out").at(o), [&] {
                    const std::string label = trf("Output {}", "Sortie {}", o + 1);
                    if (auto* per_output_settings = std::get_if<LimiterPerOutput>(&settings)) {
                        ui.row([&] {
                            tab.edited |=
                                gui::toggle_switch(ui, per_output_settings->outputs.at(o).enabled, label).changed;
                            ui.label(label);
                        });
                    } else {
                        ui.label(label);
                    }
                    tab.edited |= load_cells(ui, settings, o, model);
                    if (per_output) {
                        tab.edited |= number_cell(ui, settings, limiter_output_number("attack_ms"), o, model,
                                                  {.max_decimals = 2, .speed = 0.05, .width = 80});
                        tab.edited |= number_cell(ui, settings, limiter_output_number("decay"), o, model,
                                                  {.decimals = 0, .speed = 0.25, .width = 50});
                    }
                });
                ui.end_row();
            }
        });
        if (std::holds_alternative<LimiterShared>(settings)) {
            ui.row([&] {
                const LimiterNumber& attack = limiter_timing_number("attack_ms");
                const LimiterNumber& release = limiter_timing_number("release_ms");
                ui.label(attack.label);
                tab.edited |= number_cell(ui, settings, attack, 0, model, {.decimals = 1, .speed = 0.05, .width = 80});
                ui.space(12);
                ui.label(release.label);
                tab.edited |= number_cell(ui, settings, release, 0, model, {.decimals = 1, .speed = 0.1, .width = 80});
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
    ui.enabled_if(!guard, guard.value_or(""), [&] {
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
