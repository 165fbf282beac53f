#include "ui/filters/global_filter_rows.h"

#include "base/language.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/choices.h"
#include "ui/filters/help_topics.h"

namespace korvel::ui {
namespace {

struct GlobalFilterRow {
    app::FilterWindowKind window;
    HelpTopic topic;
    Text label;
    Text on_sum;
    Text on_average;
    Text configure;
};

constexpr GlobalFilterRow iir_row{
    app::FilterWindowKind::GlobalIir,
    HelpTopic::IirFiltering,
    {"Global IIR", "IIR global"},
    {"Enable or disable global IIR filters applied to the summed response.",
     "Activer ou désactiver les filtres IIR globaux appliqués à la réponse sommée."},
    {"Enable or disable global IIR filters applied to the averaged response.",
     "Activer ou désactiver les filtres IIR globaux appliqués à la réponse moyennée."},
    {"Open IIR filter configuration window", "Ouvrir la fenêtre de configuration des filtres IIR"}};

constexpr GlobalFilterRow fir_row{
    app::FilterWindowKind::GlobalCorrection,
    HelpTopic::FirCorrectionFilter,
    {"Global FIR", "FIR global"},
    {"Enable or disable global FIR correction filters applied to the summed response.",
     "Activer ou désactiver les filtres de correction FIR globaux appliqués à la réponse sommée."},
    {"Enable or disable global FIR correction filters applied to the averaged response.",
     "Activer ou désactiver les filtres de correction FIR globaux appliqués à la réponse moyennée."},
    {"Open global FIR correction filter configuration window",
     "Ouvrir la fenêtre de configuration du filtre de correction FIR global"}};

} // namespace

GlobalFilterEdit global_filter_rows(gui::Ui& ui, project::Project& project, std::string_view fir_unavailable) {
    GlobalFilterEdit edit;
    const auto show = [&](const GlobalFilterRow& row, bool& on, std::string_view unavailable) {
        ui.enabled_if(unavailable.empty(), [&] {
            edit.changed |= gui::switch_row(ui, on, row.label)
                                .on_hover_help(project.is_room_calibration() ? row.on_average : row.on_sum,
                                               help_anchor_for_topic(row.topic, true))
                                .disabled_tooltip(unavailable);
        });
        if (gui::configure_button(ui, on && unavailable.empty(), row.configure))
            edit.configure = app::FilterWindow{row.window};
        ui.end_row();
    };
    show(iir_row, project.global_iir.enabled, {});
    show(fir_row, project.has_global_corr_filter, fir_unavailable);
    return edit;
}

} // namespace korvel::ui
