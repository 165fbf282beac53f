#include "app/state/app_state.h"
#include "base/folders.h"
#include "project/file/cache_files.h"
#include "project/settings/settings.h"
#include "ui/filters/fields.h"
#include "ui/settings/reset_section.h"
#include "ui/settings/tabs.h"

namespace korvel::ui {
namespace {

using app::setting;

struct ThemeButton {
    app::ThemePreference theme;
    Text label;
    Text help;
};

constexpr ThemeButton theme_buttons[] = {
    {app::ThemePreference::System,
     {"💻 System", "💻 Système"},
     {"Follow the system theme preference.", "Suivre le thème du système."}},
    {app::ThemePreference::Dark, {"🌙 Dark", "🌙 Sombre"}, {"Use the dark mode theme", "Utiliser le thème sombre"}},
    {app::ThemePreference::Light, {"☀ Light", "☀ Clair"}, {"Use the light mode theme", "Utiliser le thème clair"}},
};

void project_section(const SettingsPage& page) {
    page.ui.row([&] {
        page.toggle(setting("auto_save"), tr("Auto-save", "Enregistrement auto"))
            .on_hover_help(tr("Automatically save the project after committed changes (requires project path).",
                              "Enregistrer automatiquement le projet après chaque modification validée (le projet doit "
                              "avoir un fichier)."),
                           "general-settings#auto-save");
        if (!page.context.settings.auto_save_enabled)
            page.hint(tr("(disabled)", "(désactivé)"));
    });
    if (!page.context.session.project_path)
        page.hint(tr("💡 Auto-save will activate after first manual save",
                     "💡 L'enregistrement auto s'activera après le premier enregistrement manuel"));
}

void theme_choice(const SettingsPage& page) {
    gui::segmented_choice(page.ui, {}, false, [&] {
        for (const ThemeButton& button : theme_buttons) {
            app::ThemePreference theme = page.context.appearance.theme;
            if (gui::selectable_value(page.ui, theme, button.theme, button.label)
                    .on_hover_help(button.help, "general-settings#theme"))
                app::set_theme(page.context.appearance, page.context.store, page.context.state,
                               page.context.theme_query, theme);
        }
    });
}

std::string language_label(project::LanguagePreference language) {
    using enum project::LanguagePreference;
    if (language == Auto)
        return trf("Automatic ({})", "Automatique ({})", system_language_is_french() ? "Français" : "English");
    return language == English ? "English" : language == French ? "Français" : "Pseudo (test)";
}

void language_choice(const SettingsPage& page) {
    const app::Setting& row = setting("language");
    const project::LanguagePreference current = page.context.settings.language;
    const auto entries = [&] {
        for (const app::SettingChoice& choice : row.choices) {
            const auto language = static_cast<project::LanguagePreference>(choice.value);
            if (gui::selectable(page.ui, language == current, language_label(language)))
                row.set(page.context.table, choice.value);
        }
    };
    gui::combo_box(page.ui, "ui_language", language_label(current), entries)
        .on_hover_help(tr("Language of the user interface. Automatic follows the language of the operating system "
                          "(English when it isn't available). The documentation stays in English.",
                          "Langue de l'interface. Automatique suit la langue du système (l'anglais si elle n'est pas "
                          "disponible). La documentation reste en anglais."),
                       "general-settings#language");
}

void appearance_section(const SettingsPage& page) {
    page.form("appearance_grid", {}, [&](gui::Form& form) {
        form.label(tr("UI Color Scheme:", "Couleurs de l'interface\u00a0:"));
        page.choice(setting("color_scheme"));
        form.label(tr("Theme:", "Thème\u00a0:"));
        theme_choice(page);
        form.label(tr("Language:", "Langue\u00a0:"));
        language_choice(page);
    });
}

void measurement_quality_section(const SettingsPage& page) {
    page.toggle(setting("always_keep_low_snr_measurements"),
                tr("Always keep low-SNR measurements", "Toujours conserver les mesures à faible SNR"))
        .on_hover_help(
            tr("Skip the confirmation dialog and always keep sweep measurements and imported impulse responses whose "
               "peak level is below the -25 dB quality threshold.\n\nCorrection filter quality strongly depends on "
               "measurement quality: a low signal-to-noise ratio produces noisier data and can lead to inaccurate "
               "correction filters. Leave this disabled to review and confirm each low-level capture or import "
               "individually.",
               "Ne pas demander de confirmation et toujours conserver les mesures par balayage et les réponses "
               "impulsionnelles importées dont la crête est sous le seuil de qualité de -25 dB.\n\nLa qualité d'un "
               "filtre de correction dépend fortement de celle de la mesure\u00a0: un faible rapport signal/bruit donne "
               "des données plus bruitées et peut fausser les filtres de correction. Laissez cette option désactivée "
               "pour examiner et confirmer chaque capture ou importation de faible niveau."),
            "general-settings#always-keep-low-snr-measurements");
    if (page.context.settings.always_keep_low_snr_measurements)
        page.warning(
            tr("⚠ Low-level measurements/imports are kept automatically without asking",
               "⚠ Les mesures/importations de faible niveau sont conservées automatiquement, sans confirmation"));
}

/// The size of the cache, as it was last measured.
struct CacheUsage {
    std::optional<double> measured_at_s;
    std::uint64_t bytes = 0;
};

void cache_usage(gui::Ui& ui, const std::filesystem::path& root, CacheUsage& usage) {
    constexpr double lifetime_s = 1.0;
    if (!usage.measured_at_s || ui.time() - *usage.measured_at_s >= lifetime_s) {
        usage = {ui.time(), project::cache_size_bytes(root)};
    }
    ui.label(trf("{:.2} GB used", "{:.2} Go utilisés", static_cast<double>(usage.bytes) / 1e9), {.tabular = true});
}

void cache_section(gui::Ui& ui, double& limit_gb) {
    constexpr const char* anchor = "general-settings#cache";
    const char* description =
        tr("What Korvel keeps on this computer to open projects faster: each driver's rebuilt measurements "
           "(calibrated, windowed, resampled). Past this size, what was read longest ago is dropped. Everything in it "
           "is made again when needed: clearing it only costs that time.",
           "Ce que Korvel garde sur cet ordinateur pour ouvrir les projets plus vite\u00a0: les mesures reconstruites "
           "de chaque haut-parleur (calibrées, fenêtrées, rééchantillonnées). Au-delà de cette taille, ce qui a été lu "
           "il y a le plus longtemps est supprimé. Tout y est refait au besoin\u00a0: le vider ne coûte que ce "
           "temps.");
    ui.label(tr("Size", "Taille"));
    gui::numeric_field(
        ui, limit_gb, within(project::cache_limit_range_gb, {.decimals = 2, .speed = 0.05, .suffix = tr(" GB", " Go")}))
        .on_hover_help(description, anchor);

    const std::optional<std::filesystem::path> root = cache_dir();
    if (!root)
        return;
    auto& usage = ui.memory<CacheUsage>("cache_usage");
    cache_usage(ui, *root, usage);
    if (ui.button(tr("Clear the cache", "Vider le cache")).on_hover_help(description, anchor)) {
        project::trim_cache_dir(*root, 0);
        usage = {};
    }
}

void diagnostics_section(const SettingsPage& page) {
    page.toggle(setting("verbose_logging"), tr("Verbose logging", "Journal détaillé"))
        .on_hover_help(tr("Log detailed troubleshooting information to the application log file. Only enable this when "
                          "asked to by support while reproducing an issue - it increases the log file's size and "
                          "turnover.",
                          "Écrire des informations de dépannage détaillées dans le journal de l'application. À "
                          "n'activer qu'à la demande du support, pour reproduire un problème - le journal grossit et "
                          "se renouvelle plus vite."),
                       "general-settings#verbose-logging");
    page.hint(trf("For troubleshooting only. Enable if asked to, reproduce the issue, then send the log: it is in {}.",
                  "Pour le dépannage uniquement. Activez-le si on vous le demande, reproduisez le problème, puis "
                  "envoyez le journal\u00a0: il se trouve dans {}.",
                  log_dir()));
}

} // namespace

void general_settings_headers(const SettingsPage& page) {
    gui::Ui& ui = page.ui;
    gui::ui_section_heading(ui, tr("General Settings", "Réglages généraux"));
    ui.titled_card(tr("Project", "Projet"), [&] { project_section(page); });
    ui.titled_card(tr("Appearance", "Apparence"), [&] { appearance_section(page); });
    ui.titled_card(tr("Filter Processing", "Traitement des filtres"), [&] { filter_processing_section(page); });
    ui.titled_card(tr("Measurement & Import Quality", "Qualité des mesures et importations"),
                   [&] { measurement_quality_section(page); });
    ui.titled_card("Cache", [&] { ui.row([&] { cache_section(ui, page.context.settings.cache_limit_gb); }); });
    ui.titled_card(tr("Default Values for New Projects", "Valeurs par défaut des nouveaux projets"),
                   [&] { default_values_grid(page); });
    ui.titled_card(tr("Diagnostics", "Diagnostic"), [&] { diagnostics_section(page); });
    ui.titled_card(tr("Reset", "Réinit."), [&] {
        show_reset_settings_section(ui, page.context.reset_application_settings, page.context.toasts);
    });
}

} // namespace korvel::ui
