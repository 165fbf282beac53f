#include "app/dsp3/link_texts.h"
#include "dsp3/fixed_point.h"
#include "ui/dsp3/manager_cards.h"

namespace korvel::ui::dsp3_view {

using namespace devices::dsp3;
using gui::StatusKind;

namespace {

void level_meter_bar(gui::Ui& ui, double level_db) {
    constexpr double floor_db = -72.0;
    const double fraction = std::clamp((level_db + 72.0) / 72.0, 0.0, 1.0);
    const std::string text = level_db > floor_db ? user_format("{:.1} dBFS", level_db)
                                                 : user_format("< {} dBFS", static_cast<int>(floor_db));
    gui::themed_progress_bar(ui, fraction, {.text = text, .width = std::clamp(ui.available_width(), 120.0F, 260.0F)});
}

} // namespace

void health_panel(gui::Ui& ui, const Dsp3Device& device) {
    const StatusReport& status = device.status;
    ui.titled_card(tr("Input/output level", "Niveau d'entrée/sortie"), [&] {
        const std::vector<double> inputs = meter_levels_db(status.input_meters);
        const std::vector<double> outputs = meter_levels_db(status.output_meters);
        if (!inputs.empty() || !outputs.empty())
            ui.grid("dsp3_meters", {.spacing = {12, 6}}, [&] {
                for (std::size_t i = 0; i < inputs.size(); ++i) {
                    gui::field_label(ui, inputs.size() == 1   ? std::string(tr("Input", "Entrée"))
                                         : inputs.size() == 2 ? std::string(i == 0 ? tr("Input L", "Entrée G")
                                                                                   : tr("Input R", "Entrée D"))
                                                              : trf("Input {}", "Entrée {}", i + 1));
                    level_meter_bar(ui, inputs[i]);
                    ui.end_row();
                }
                for (std::size_t o = 0; o < outputs.size(); ++o) {
                    gui::field_label(ui, outputs.size() == 1 ? std::string(tr("Output", "Sortie"))
                                                             : trf("Output {}", "Sortie {}", o + 1));
                    level_meter_bar(ui, outputs[o]);
                    ui.end_row();
                }
            });
        gui::caption_rule(ui, tr("Temperatures and health", "Températures et état"));
        ui.grid("dsp3_health", {.spacing = {12, 6}}, [&] {
            for (std::size_t i = 0; i < status.temperatures.size(); ++i) {
                gui::field_label(ui, device.model() == Dsp3Model::Dsp3_224
                                         ? trf("Amplifier {}", "Amplificateur {}", i + 1)
                                         : trf("Sensor {}", "Capteur {}", i + 1));
                ui.label(app::temperature_text(status.temperatures[i]));
                ui.end_row();
            }
            gui::field_label(ui, tr("Fan", "Ventilateur"));
            ui.label(sformat("{}", status.fan_level))
                .tooltip(tr("Fan drive level reported by the device.",
                            "Niveau de commande du ventilateur indiqué par l'appareil."));
            ui.end_row();
            gui::field_label(ui, tr("Status", "État"));
            ui.wrapping_row([&] {
                for (const app::HealthItem& item : app::health_status(device)) {
                    using enum app::HealthItem::Kind;
                    gui::kind_label(ui,
                                    item.kind == Ok        ? StatusKind::Success
                                    : item.kind == Warning ? StatusKind::Warning
                                                           : StatusKind::Danger,
                                    item.text);
                }
            });
            ui.end_row();
        });
    });
}

} // namespace korvel::ui::dsp3_view
