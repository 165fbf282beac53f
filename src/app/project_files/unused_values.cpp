#include "app/project_files/unused_values.h"

#include "base/format.h"
#include "base/language.h"

#include <optional>

namespace korvel::app {
namespace {

/// Notes each number of one owner that differs from a new project's.
class UnusedValues {
public:
    UnusedValues(std::string owner, std::vector<std::string>& notes) : owner_(std::move(owner)), notes_(notes) {}

    void smoothing(const dsp::TargetCurveConfig& target, Text whose) const {
        number(target.smoothing_octave, dsp::TargetCurveConfig{}.smoothing_octave,
               trf("{}'s smoothing width (octaves)", "largeur de lissage (octaves) de {}", tr(whose)));
    }

    void auto_eq(const dsp::AutoEqParams& params) const {
        const dsp::AutoEqParams fresh;
        number(params.target_loss, fresh.target_loss, tr("Auto EQ's target loss", "perte visée de l'Auto EQ"));
        number(params.min_std, fresh.min_std, tr("Auto EQ's least deviation", "écart minimal de l'Auto EQ"));
        number(params.shelf_threshold_db, fresh.shelf_threshold_db,
               tr("Auto EQ's shelf threshold (dB)", "seuil des plateaux de l'Auto EQ (dB)"));
        number(params.prune_gain_threshold_db, fresh.prune_gain_threshold_db,
               tr("Auto EQ's pruning threshold (dB)", "seuil d'élagage de l'Auto EQ (dB)"));
    }

private:
    void number(std::optional<double> value, std::optional<double> fresh, const std::string& what) const {
        if (!value || value == fresh)
            return;
        notes_.push_back(trf("{}: {} = {} is kept as the file holds it; no setting of Korvel uses it.",
                             "{}\u00a0: {} = {}, valeur gardée telle que le fichier la donne\u00a0; aucun réglage de "
                             "Korvel ne s'en sert.",
                             owner_, what, sformat("{}", *value)));
    }

    std::string owner_;
    std::vector<std::string>& notes_;
};

} // namespace

std::vector<std::string> unused_value_notes(const project::Project& project) {
    std::vector<std::string> notes;
    for (std::size_t index = 0; index < project.speakers.size(); ++index) {
        const project::Driver& driver = project.speakers[index];
        const UnusedValues values(project::driver_display_name(project, index), notes);
        values.smoothing(driver.cor.target_curve_config, {"correction target", "la cible de la correction"});
        values.smoothing(driver.cor.phase_target_config,
                         {"correction phase target", "la cible de phase de la correction"});
        values.smoothing(driver.auto_eq.params.target_curve_config, {"Auto EQ target", "la cible de l'Auto EQ"});
        values.auto_eq(driver.auto_eq.params);
    }
    const UnusedValues values(tr("project", "projet"), notes);
    values.smoothing(project.phase_target, {"phase target", "la cible de phase"});
    values.smoothing(project.global_cor.target_curve_config,
                     {"global correction target", "la cible de la correction globale"});
    values.smoothing(project.global_cor.phase_target_config,
                     {"global correction phase target", "la cible de phase de la correction globale"});
    values.smoothing(project.auto_eq.params.target_curve_config,
                     {"global Auto EQ target", "la cible de l'Auto EQ global"});
    values.auto_eq(project.auto_eq.params);
    return notes;
}

} // namespace korvel::app
