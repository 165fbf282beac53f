#include "app/dsp3/link_texts.h"
#include "app/dsp3/module_texts.h"
#include "base/ellipsis.h"
#include "engine/engine.h"
#include "ui/dsp3/manager_cards.h"

#include <cmath>

namespace korvel::ui::dsp3_view {

using namespace devices::dsp3;
using app::Dsp3ManagerState;
using gui::StatusKind;

namespace {

constexpr std::string_view send_anchor = "hypex-dsp3#sending-the-project";

/// A driver's label as an output's choice shows it: at most 28 characters, or 25 and "...".
std::string shortened(const std::string& text) {
    return truncate_with_ellipsis(text, 28);
}

/// Between two modules' columns, and around an output's label and its choice.
constexpr float module_column_gap = 24;
constexpr float output_row_gap = 12;

/// How wide the modules' columns are, all alike.
struct ModuleColumns {
    float width = 0;  ///< The checkbox with the widest module label, or an output's row, whichever is wider.
    float choice = 0; ///< An output's choice, wide enough for the widest driver label it offers.
};

ModuleColumns module_columns(gui::Ui& ui, std::span<const Dsp3Device> devices, const project::Project& project) {
    float label = 0;
    for (const Dsp3Device& device : devices)
        label = std::max(label, ui.text_size(device.label()).x);
    float choice = gui::combo_box_width(ui, tr("None (silent)", "Aucun (silence)"));
    for (std::size_t index = 0; index < project.drivers().size(); ++index)
        if (project.drivers()[index].enabled)
            choice =
                std::max(choice, gui::combo_box_width(ui, shortened(project::driver_display_name(project, index))));
    const float output_row =
        ui.text_size(trf("Output {}", "Sortie {}", 8)).x + ui.style().item_spacing.x + output_row_gap + choice;
    return {std::max(label + gui::checkbox_mark_width(), output_row) + 8, choice};
}

void output_choice(gui::Ui& ui, const project::Project& project, const std::string& key, std::size_t output,
                   std::optional<std::size_t>& entry, float choice_width) {
    const bool mapped = entry && *entry < project.drivers().size();
    const std::string shown =
        mapped ? project::driver_display_name(project, *entry) : std::string(tr("None (silent)", "Aucun (silence)"));
    ui.label(trf("Output {}", "Sortie {}", output + 1));
    auto box = gui::combo_box(ui, gui::Id("dsp3_upload_out").with(gui::Id(key)).at(output), shortened(shown),
                              {.width = choice_width}, [&] {
                                  if (gui::selectable(ui, !mapped, tr("None (silent)", "Aucun (silence)")).clicked)
                                      entry.reset();
                                  for (std::size_t index = 0; index < project.drivers().size(); ++index)
                                      if (project.drivers()[index].enabled &&
                                          gui::selectable(ui, mapped && *entry == index,
                                                          shortened(project::driver_display_name(project, index)))
                                              .clicked)
                                          entry = index;
                              });
    if (shown.size() > 28)
        box.tooltip(shown);
    ui.end_row();
}

} // namespace

void send_panel(gui::Ui& ui, Dsp3ManagerState& state, const project::Project& project, const engine::Engine& engine,
                const app::WhenComputed& when_computed, bool busy) {
    UploadState& upload = state.upload;
    UploadOptions& options = upload.options;
    ui.titled_card(tr("Send the project", "Envoyer le projet"), [&] {
        if (project.fs_idx != project::fusionamp_fs_idx) {
            gui::callout_frame(ui, StatusKind::Warning, [&] {
                gui::kind_label(ui, StatusKind::Warning,
                                trf("The project runs at {} Hz; the DSP3 runs at 93750 Hz. Set the project's sample "
                                    "rate to 93750 Hz (or create it in Hypex FusionAmp mode) to send it.",
                                    "Le projet fonctionne à {} Hz\u00a0; le DSP3 fonctionne à 93750 Hz. Réglez la "
                                    "fréquence d'échantillonnage du projet sur 93750 Hz (ou créez-le en mode Hypex "
                                    "FusionAmp) pour l'envoyer.",
                                    project.sample_rate()));
            });
            return;
        }
        const bool running = upload.running();
        ui.enabled_if(!busy && !running, tr(app::dsp3_job_running), [&] {
            ui.wrapping_row([&] {
                ui.label(tr("Presets", "Presets"));
                for (std::size_t p = 0; p < 3; ++p) {
                    const bool only = options.presets[p] && std::ranges::count(options.presets, true) == 1;
                    if (gui::selectable(ui, options.presets[p], sformat("{}", p + 1))
                            .on_hover_help(
                                tr("Click to add or remove this preset.", "Cliquez pour ajouter ou retirer ce preset."),
                                send_anchor)
                            .clicked &&
                        !only)
                        options.presets[p] = !options.presets[p];
                }
                ui.space(16);
                gui::checkbox(ui, options.send_fir, tr("FIR filters", "Filtres FIR"))
                    .on_hover_help(tr("The global correction FIR, or else each driver's FIR. Without FIR the "
                                      "preset's FIRs are unloaded.",
                                      "Le FIR de correction global, sinon le FIR de chaque haut-parleur. Sans FIR, les "
                                      "FIR du preset sont déchargés."),
                                   send_anchor);
                gui::checkbox(ui, options.global_iir_as_eq,
                              tr("Global IIR filters as the equalizer", "Filtres IIR globaux comme égaliseur"))
                    .on_hover_help(tr("Up to 9 sections; the equalizer (EQ) of the preset is switched on.",
                                      "Jusqu'à 9 sections\u00a0; l'égaliseur (EQ) du preset est activé."),
                                   send_anchor);
                gui::checkbox(ui, options.select_preset_after,
                              tr("Select the preset afterwards", "Sélectionner le preset ensuite"))
                    .on_hover_help(tr("With several presets: the active one if it is among them, else the first.",
                                      "Avec plusieurs presets\u00a0: le preset actif s'il en fait partie, sinon le "
                                      "premier."),
                                   send_anchor);
            });
            ui.space(4);
            const auto& devices = state.link->devices();
            const ModuleColumns columns = module_columns(ui, devices, project);
            const float width = columns.width;
            const float choice_width = columns.choice;
            const auto per_row = static_cast<std::size_t>(
                std::max(1.0F, std::floor((ui.available_width() + module_column_gap) / (width + module_column_gap))));
            for (std::size_t first = 0; first < devices.size(); first += per_row) {
                ui.container(
                    {.flow = gui::Flow::Right, .align = gui::Align::Start, .spacing = gui::Vec2{module_column_gap, 4}},
                    [&] {
                        for (std::size_t position = first; position < std::min(devices.size(), first + per_row);
                             ++position) {
                            const Dsp3Device& device = devices[position];
                            const std::string& key = device.info.path;
                            UploadTarget current = upload_target(options, device, project.drivers(), position);
                            UploadTarget& target = options.targets[key] = std::move(current);
                            ui.container({.width = width}, [&] {
                                gui::checkbox(ui, target.checked, device.label());
                                if (!target.checked)
                                    return;
                                gui::indented(ui, [&] {
                                    ui.grid(gui::Id("dsp3_upload_map").with(gui::Id(key)),
                                            {.spacing = {output_row_gap, 4}}, [&] {
                                                for (std::size_t k = 0; k < device.outputs(); ++k)
                                                    output_choice(ui, project, key, k, target.outputs[k], choice_width);
                                            });
                                });
                            });
                        }
                    });
            }
        });
        const UploadPlanResult plan = app::dsp3_upload_plan(state, project, engine);
        for (const std::string& refusal : plan.refusals)
            gui::callout_frame(ui, StatusKind::Danger, [&] { gui::kind_label(ui, StatusKind::Danger, refusal); });
        const std::vector<std::uint8_t> presets = selected_preset_numbers(options);
        std::string numbers;
        for (const std::uint8_t p : presets)
            numbers += (numbers.empty() ? "" : ", ") + sformat("{}", p);
        const std::size_t planned = plan.plans.size();
        const std::string text =
            presets.size() == 1 ? (planned <= 1 ? trf("Send to preset {}", "Envoyer dans le preset {}", numbers)
                                                : trf("Send to preset {} of {} devices",
                                                      "Envoyer dans le preset {} de {} appareils", numbers, planned))
                                : (planned <= 1 ? trf("Send to presets {}", "Envoyer dans les presets {}", numbers)
                                                : trf("Send to presets {} of {} devices",
                                                      "Envoyer dans les presets {} de {} appareils", numbers, planned));
        ui.row([&] {
            if (gui::tinted_button(ui, text, plan.refusals.empty() && !busy && !running && planned > 0))
                app::send_project_once_computed(state, project, engine, when_computed);
            if (!upload.last_remarks.empty()) {
                std::string remarks = tr("Remarks on the last send:", "Remarques sur le dernier envoi\u00a0:");
                for (const Phrase& remark : upload.last_remarks)
                    remarks += "\n• " + tr(remark);
                gui::help_marker(ui, remarks, send_anchor);
            }
        });
    });
}

} // namespace korvel::ui::dsp3_view
