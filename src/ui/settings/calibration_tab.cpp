#include "app/calibration/libraries.h"
#include "app/measurements/measurement_list.h"
#include "app/settings/effects.h"
#include "base/ellipsis.h"
#include "platform/file_dialogs.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/settings/tabs.h"
#include "view/toasts.h"

namespace korvel::ui {
namespace {

using app::CalibrationKind;

/// A calibration as its library lists it.
struct Entry {
    std::string name;
    std::vector<std::string> facts;
};

/// What tells the two libraries apart.
struct Library {
    CalibrationKind kind;
    std::vector<Entry> entries;
    std::optional<std::string>& default_name;
    CalibrationPreview& preview;
    std::vector<std::string_view> fact_titles;
    std::string_view when_empty;
    std::string_view delete_anchor;
};

Library microphone_library(project::Settings& settings, CalibrationPreview& preview) {
    std::vector<Entry> entries;
    for (const project::MicCalibration& mic : settings.mic_calibrations)
        entries.push_back({mic.name,
                           {user_format("{:.2} dB", mic.sens_factor_db),
                            user_format("{}", mic.frequency_error_pairs.size()), mic.serial_number.value_or("—")}});
    return {CalibrationKind::Microphone,
            std::move(entries),
            settings.default_mic_calibration,
            preview,
            {tr("Sensitivity", "Sensibilité"), "Points", tr("Serial Number", "N° de série")},
            tr("No calibrations imported", "Aucune calibration importée"),
            "mic-calibration#calibration-file-list"};
}

Library soundcard_library(project::Settings& settings, CalibrationPreview& preview) {
    std::vector<Entry> entries;
    for (const project::SoundcardCalibration& card : settings.soundcard_calibrations) {
        const std::size_t samples = card.raw_ir.size();
        const double length_ms =
            card.sample_rate > 0.0 ? 1000.0 * static_cast<double>(samples) / card.sample_rate : 0.0;
        entries.push_back({card.name,
                           {trf("{} smp ({:.0} ms)", "{} éch. ({:.0} ms)", samples, length_ms),
                            user_format("{:.0} Hz", card.sample_rate)}});
    }
    return {CalibrationKind::Soundcard,
            std::move(entries),
            settings.default_soundcard_calibration,
            preview,
            {tr("Length", "Longueur"), tr("Sample Rate", "Fréq. d'échantillonnage")},
            tr("No calibrations measured yet", "Aucune calibration mesurée pour l'instant"),
            "mic-calibration#calibration-library"};
}

void default_calibration_combo(const SettingsPage& page, const Library& library) {
    const char* none = tr("None", "Aucune");
    gui::combo_box(page.ui, "default_calibration", library.default_name.value_or(none), {.width = 250}, [&] {
        bool changed = gui::selectable_value(page.ui, library.default_name, std::nullopt, none);
        for (const Entry& entry : library.entries)
            changed |= gui::selectable_value(page.ui, library.default_name, entry.name, entry.name);
        if (changed)
            app::report_filters_changed(page.context.table);
    });
}

void default_calibration_section(const SettingsPage& page, gui::Id id, const Library& library) {
    page.ui.titled_card(tr("Default Calibration for New Drivers", "Calibration par défaut des nouveaux haut-parleurs"),
                        [&] {
                            page.form(id, {}, [&](gui::Form& form) {
                                form.label(tr("Default calibration:", "Calibration par défaut\u00a0:"));
                                default_calibration_combo(page, library);
                            });
                            page.hint(tr("(applied to newly created drivers)", "(appliquée aux nouveaux HP)"));
                        });
}

void library_row(const SettingsPage& page, const Library& library, const Entry& entry) {
    constexpr std::size_t longest_name = 30;
    constexpr float name_width = 210;
    gui::Ui& ui = page.ui;
    gui::elided_label(ui, truncate_with_ellipsis(entry.name, longest_name), {}, name_width).tooltip(entry.name);
    for (const std::string& fact : entry.facts)
        ui.label(fact, {.tabular = true});

    const std::vector<std::string> users = app::calibration_users(page.context.project, library.kind, entry.name);
    if (users.empty())
        ui.label("—");
    else
        ui.label(tr("Yes", "Oui")).tooltip(trf("Used by:\n{}", "Utilisée par\u00a0:\n{}", join(users, "\n")));

    if (ui.button(tr("Plot", "Graphe")).tooltip(tr("Show frequency response", "Afficher la réponse en fréquence")))
        library.preview.toggle(entry.name);
    if (gui::danger_icon_button(ui, "🗑")
            .on_hover_help(tr("Remove this calibration", "Supprimer cette calibration"), library.delete_anchor))
        page.context.table.changed |= app::delete_calibration({page.context.project, page.context.settings},
                                                              page.context.toasts, library.kind, entry.name);
}

void library_grid(const SettingsPage& page, gui::Id id, const Library& library) {
    gui::Ui& ui = page.ui;
    if (library.entries.empty())
        return page.hint(library.when_empty);
    const auto rows = [&] {
        const auto title = [&](std::string_view text) { ui.label(text, {.bold = true}); };
        title(tr("Name", "Nom"));
        for (const std::string_view fact : library.fact_titles)
            title(fact);
        title(tr("In Use", "Utilisée"));
        for (const Entry& entry : library.entries) {
            ui.end_row();
            ui.with_id(std::string_view(entry.name), [&] { library_row(page, library, entry); });
        }
    };
    ui.scroll_area(id, {.max_height = 400, .shrink = true}, [&] { ui.grid("grid", {.striped = true}, rows); });
}

void information(const SettingsPage& page, std::initializer_list<std::string_view> lines) {
    page.ui.space(4);
    gui::caption_rule(page.ui, "ℹ Info");
    for (const std::string_view line : lines)
        page.hint(line);
}

void calibration_files_section(const SettingsPage& page, const Library& library) {
    if (page.ui.button(tr("Import Calibration File", "Importer un fichier de calibration"))
            .on_hover_help(
                tr("Import the file as supplied with the microphone: it gives the microphone's response, which Korvel "
                   "inverts itself. Never invert it: an inverted file doubles the microphone's error.",
                   "Importez le fichier tel que livré avec le microphone\u00a0: il donne la réponse du microphone, que "
                   "Korvel inverse lui-même. Ne l'inversez jamais\u00a0: un fichier inversé double l'erreur du "
                   "microphone."),
                "mic-calibration#import-calibration-file"))
        app::import_mic_calibration_file(page.context.file_dialogs,
                                         {page.context.settings, page.context.table.changed, page.context.toasts});
    page.ui.space(4);
    library_grid(page, "mic_calibration_library", library);
    information(page,
                {tr("Calibration files must be in text format with frequency (Hz) and error (dB) columns.",
                    "Les fichiers de calibration doivent être au format texte, avec une colonne fréquence (Hz) et une "
                    "colonne erreur (dB)."),
                 tr("The sensitivity factor is automatically extracted from the file header.",
                    "Le facteur de sensibilité est extrait automatiquement de l'en-tête du fichier."),
                 tr("Calibrations are applied as minimum-phase corrections during IR processing.",
                    "Les calibrations sont appliquées comme corrections à phase minimale lors du traitement des RI.")});
}

void microphone_half(const SettingsPage& page, const Library& library) {
    gui::Ui& ui = page.ui;
    gui::ui_heading_label(ui, "Microphone");
    page.hint(tr("Manage microphone calibration files for frequency response correction.",
                 "Gérer les fichiers de calibration du microphone pour la correction de la réponse en fréquence."));
    ui.space(4);
    default_calibration_section(page, "mic_default_calibration_grid", library);
    ui.titled_card(tr("Calibration Files", "Fichiers de calibration"),
                   [&] { calibration_files_section(page, library); });
}

void soundcard_half(const SettingsPage& page, const Library& library) {
    gui::Ui& ui = page.ui;
    gui::ui_heading_label(ui, tr("Soundcard", "Carte son"));
    page.hint(tr("Measure and correct your audio interface's own D/A + A/D response, via an output-to-input loopback "
                 "(cable the two channels directly together).",
                 "Mesurer et corriger la réponse propre de votre interface audio (N/A + A/N), via une boucle "
                 "sortie-entrée (reliez directement les deux voies par un câble)."));
    ui.space(4);
    default_calibration_section(page, "soundcard_default_calibration_grid", library);
    ui.titled_card(tr("Measure a New Calibration", "Mesurer une nouvelle calibration"),
                   [&] { soundcard_measure_section(page); });
    ui.titled_card(tr("Calibration Library", "Bibliothèque de calibrations"), [&] {
        library_grid(page, "soundcard_calibration_library", library);
        information(page,
                    {tr("Corrects the interface's own measured response - magnitude and phase - via a regularized "
                        "(Kirkeby) inverse filter, independent of any microphone calibration.",
                        "Corrige la réponse mesurée propre à l'interface - magnitude et phase - par un filtre "
                        "inverse régularisé (Kirkeby), indépendamment de toute calibration du microphone.")});
    });
}

} // namespace

void measurement_calibration_tab(const SettingsPage& page, CalibrationPreview& microphone,
                                 CalibrationPreview& soundcard) {
    gui::ui_section_heading(
        page.ui, tr("Measurement Calibration", "Calibration de la mesure"),
        tr("Correct measurements for the measurement chain itself: the microphone and the audio interface. Each driver "
           "selects its own calibrations in its IR window.",
           "Corriger les mesures des défauts de la chaîne de mesure elle-même\u00a0: le microphone et l'interface "
           "audio. Chaque haut-parleur choisit ses calibrations dans sa fenêtre de RI."));
    microphone_half(page, microphone_library(page.context.settings, microphone));
    soundcard_half(page, soundcard_library(page.context.settings, soundcard));
}

} // namespace korvel::ui
