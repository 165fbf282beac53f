#include "ui/driver_ir/frd_report.h"

#include "gui/gui.h"
#include "ui/hosting/windows.h"

namespace korvel::ui {
namespace {

using gui::StatusKind;

void finding(gui::Ui& ui, StatusKind kind, std::string_view headline, const std::vector<std::string>& details) {
    gui::kind_label(ui, kind, headline);
    gui::indented(ui, [&] {
        for (const std::string& detail : details)
            ui.label(detail);
    });
    ui.space(6);
}

void pre_ringing_finding(gui::Ui& ui, const app::FrdQuality& quality) {
    const double percent = quality.pre_ring_energy_percent;
    const auto [kind, headline] =
        percent >= 1.0 ? std::pair(StatusKind::Danger,
                                   tr("⚠ Significant pre-ringing detected", "⚠ Pré-oscillation importante détectée"))
        : percent >= 0.5
            ? std::pair(StatusKind::Warning,
                        tr("⚠ Moderate pre-ringing detected", "⚠ Pré-oscillation modérée détectée"))
            : std::pair(StatusKind::Info, tr("⚠ Minor pre-ringing detected", "⚠ Légère pré-oscillation détectée"));
    std::vector<std::string> details{
        trf("Pre-ring duration: {:.2} ms", "Durée de la pré-oscillation\u00a0: {:.2} ms", quality.pre_ring_duration_ms),
        tr("This indicates the phase response may have been altered\n(smoothing, wrapping errors, or measurement "
           "artifacts).",
           "Cela indique que la réponse en phase a peut-être été altérée\n(lissage, erreurs de repliement ou artefacts "
           "de mesure).")};
    if (kind == StatusKind::Danger)
        details.push_back(tr("This level of pre-ringing will affect transient response and introduce errors with phase "
                             "correction.\nConsider using 'Minimum Phase' option to eliminate pre-ringing.",
                             "Ce niveau de pré-oscillation affectera la réponse transitoire et introduira des erreurs "
                             "dans la correction de phase.\nEnvisagez l'option «\u00a0Phase minimale\u00a0» pour "
                             "supprimer la pré-oscillation."));
    finding(ui, kind,
            trf("{} ({:.2}% energy before main peak)", "{} ({:.2}\u00a0% de l'énergie avant le pic principal)",
                headline, percent),
            details);
}

void findings(gui::Ui& ui, const app::FrdQuality& quality, double nyquist_hz) {
    if (quality.has_dc && quality.reaches_nyquist && quality.is_dense() && !quality.pre_rings())
        finding(ui, StatusKind::Success, tr("✔ No major issues detected", "✔ Aucun problème majeur détecté"),
                {tr("The FRD file contains DC, data up to Nyquist, and sufficient frequency points.",
                    "Le fichier FRD contient le DC, des données jusqu'à Nyquist et suffisamment de points de "
                    "fréquence.")});
    if (!quality.has_dc)
        finding(ui, StatusKind::Warning, tr("⚠ Missing DC (0 Hz) data point", "⚠ Point de donnée DC (0 Hz) manquant"),
                {tr("The FRD file does not contain a measurement at 0 Hz.",
                    "Le fichier FRD ne contient pas de mesure à 0 Hz.")});
    if (!quality.reaches_nyquist)
        finding(ui, StatusKind::Warning,
                trf("⚠ Missing data near Nyquist frequency ({:.0} Hz)",
                    "⚠ Données manquantes près de la fréquence de Nyquist ({:.0} Hz)", nyquist_hz),
                {trf("The FRD file does not contain measurements up to {:.0} Hz.",
                     "Le fichier FRD ne contient pas de mesures jusqu'à {:.0} Hz.", nyquist_hz)});
    if (const double missing = 100.0 - quality.coverage_percent; !quality.is_dense())
        finding(ui, StatusKind::Danger,
                trf("⚠ Sparse frequency data ({:.1}% missing)",
                    "⚠ Données fréquentielles clairsemées ({:.1}\u00a0% manquantes)", missing),
                {trf("Only {} out of {} expected frequency points are present.",
                     "Seuls {} points de fréquence sur {} attendus sont présents.", quality.points_in_band,
                     quality.expected_points),
                 trf("{:.1}% of the frequency data is missing and will be interpolated.",
                     "{:.1}\u00a0% des données fréquentielles manquent et seront interpolées.", missing)});
    if (quality.pre_rings())
        pre_ringing_finding(ui, quality);
}

constexpr Text best_files{
    "For best results, use FRD files with:\n• A data point at DC (0 Hz)\n• Data extending to at least the Nyquist "
    "frequency\n• Dense frequency spacing (> 50% coverage)\n• Linear frequency spacing if possible",
    "Pour de meilleurs résultats, utilisez des fichiers FRD avec\u00a0:\n• Un point de donnée au DC (0 Hz)\n• Des "
    "données allant au moins jusqu'à la fréquence de Nyquist\n• Un espacement fréquentiel dense (> 50\u00a0% de "
    "couverture)\n• Un espacement fréquentiel linéaire si possible"};

constexpr Text recommendation[] = {
    {"When possible, it is preferable to import an impulse response (time-domain data)\nrather than an FRD file, for "
     "the reasons outlined in the diagnostics above.",
     "Quand c'est possible, il est préférable d'importer une réponse impulsionnelle (données temporelles)\nplutôt "
     "qu'un fichier FRD, pour les raisons exposées dans le diagnostic ci-dessus."},
    {"Additionally, FRD files often do not contain the time of flight of the measurement,\nwhich can affect driver "
     "alignment during crossover design:",
     "De plus, les fichiers FRD ne contiennent souvent pas le temps de vol de la mesure,\nce qui peut affecter "
     "l'alignement des haut-parleurs lors de la conception du filtrage\u00a0:"},
    {"• Speaker driver motors are not necessarily in the same plane\n• Diaphragm geometry affects the acoustic "
     "center\n• Horns can also affect the total group delay",
     "• Les moteurs des haut-parleurs ne sont pas forcément dans le même plan\n• La géométrie de la membrane influe "
     "sur le centre acoustique\n• Les pavillons peuvent aussi modifier le retard de groupe total"},
    {"For proper crossover design, relative delays are essential,\neven if things work out \"well enough\" in many "
     "cases.",
     "Pour concevoir correctement un filtrage, les retards relatifs sont essentiels,\nmême si les choses fonctionnent "
     "«\u00a0assez bien\u00a0» dans de nombreux cas."}};

void cards(gui::Ui& ui, const app::FrdQuality& quality, double sample_rate) {
    ui.titled_card(tr("Issues Detected in FRD File", "Problèmes détectés dans le fichier FRD"),
                   [&] { findings(ui, quality, sample_rate / 2.0); });
    ui.titled_card(tr("Impact on Impulse Response", "Impact sur la réponse impulsionnelle"),
                   [&] { ui.label(best_files); });
    ui.titled_card(tr("Recommendation: Use Time-Domain Data", "Recommandation\u00a0: utilisez des données temporelles"),
                   [&] {
                       for (const Text& paragraph : recommendation) {
                           ui.label(paragraph);
                           ui.space(2);
                       }
                   });
}

} // namespace

void frd_quality_report(gui::Ui& ui, const app::FrdQuality& quality, double sample_rate) {
    gui::themed_central_panel(ui, [&] {
        gui::ui_section_heading(ui, windows::frd_info.title);
        gui::themed_scroll_body(ui, [&] { cards(ui, quality, sample_rate); });
    });
}

} // namespace korvel::ui
