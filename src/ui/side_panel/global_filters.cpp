#include "ui/side_panel/global_filters.h"

#include "app/drivers/driver_limits.h"
#include "app/measurements/measurement_list.h"
#include "ui/side_panel/driver_cards.h"
#include "ui/side_panel/filter_row.h"

#include <algorithm>

namespace korvel::ui {
namespace {

FilterRow iir_row(bool room) {
    return {app::FilterWindowKind::GlobalIir,
            HelpTopic::IirFiltering,
            {"Global IIR", "IIR global"},
            room ? Text{"Enable or disable global IIR filters applied to the averaged response.",
                        "Activer ou désactiver les filtres IIR globaux appliqués à la réponse moyennée."}
                 : Text{"Enable or disable global IIR filters applied to the summed response.",
                        "Activer ou désactiver les filtres IIR globaux appliqués à la réponse sommée."},
            {"Open IIR filter configuration window", "Ouvrir la fenêtre de configuration des filtres IIR"}};
}

FilterRow fir_row(bool room) {
    return {app::FilterWindowKind::GlobalCorrection,
            HelpTopic::FirCorrectionFilter,
            {"Global FIR", "FIR global"},
            room ? Text{"Enable or disable global FIR correction filters applied to the averaged response.",
                        "Activer ou désactiver les filtres de correction FIR globaux appliqués à la réponse moyennée."}
                 : Text{"Enable or disable global FIR correction filters applied to the summed response.",
                        "Activer ou désactiver les filtres de correction FIR globaux appliqués à la réponse sommée."},
            {"Open global FIR correction filter configuration window",
             "Ouvrir la fenêtre de configuration du filtre de correction FIR global"}};
}

std::string_view why_no_global_fir(const project::Project& project) {
    if (std::ranges::any_of(project.drivers(), app::has_ir_loaded))
        return {};
    return tr("Import at least one impulse response to enable global FIR correction filters.",
              "Importez au moins une réponse impulsionnelle pour activer les filtres de correction FIR globaux.");
}

} // namespace

void global_filters_panel(Panel& panel) {
    project::Project& project = panel.project;
    const bool room = project.is_room_calibration();
    if (!app::has_global_iir(project) && !app::has_global_fir(project))
        return;
    panel.ui.gap();
    panel.ui.titled_card(tr("Global Filters", "Filtres globaux"), [&] {
        if (app::has_global_iir(project))
            filter_row(panel, iir_row(room), 0);
        if (app::has_global_fir(project))
            filter_row(panel, fir_row(room), 0, {.unavailable = why_no_global_fir(project)});
    });
}

} // namespace korvel::ui
