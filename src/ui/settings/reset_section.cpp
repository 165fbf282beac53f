#include "ui/settings/reset_section.h"

#include "base/language.h"
#include "gui/gui.h"
#include "view/toasts.h"

namespace korvel::ui {
namespace {

constexpr double farewell_seconds = 3.0;

constexpr Text consequences[] = {
    {"  • Delete all application settings and preferences",
     "  • Supprimer tous les réglages et préférences de l'application"},
    {"  • Clear the application cache", "  • Vider le cache de l'application"},
    {"  • Reset all default values to factory settings", "  • Rétablir toutes les valeurs par défaut d'usine"},
    {"  • Close the application immediately", "  • Fermer immédiatement l'application"},
};

} // namespace

void show_reset_settings_section(gui::Ui& ui, const std::function<Status()>& reset_settings, view::Toasts& toasts) {
    using gui::StatusKind;
    gui::callout_frame(ui, StatusKind::Warning, [&] {
        gui::kind_label(ui, StatusKind::Warning, tr("⚠ Warning", "⚠ Attention"), {.bold = true});
        ui.label(tr("Resetting will:", "La réinitialisation va\u00a0:"));
        for (const Text& consequence : consequences)
            ui.label(consequence);
    });
    ui.space(4);
    gui::kind_label(ui, StatusKind::Danger,
                    tr("💾 Make sure to save your current project before resetting!",
                       "💾 Pensez à enregistrer votre projet avant la réinitialisation\u00a0!"));
    gui::ui_hint_label(ui, tr("You may need to restart Korvel manually after the reset.",
                              "Il faudra peut-être relancer Korvel manuellement après la réinitialisation."));
    ui.space(6);
    if (!gui::kind_button(ui, StatusKind::Danger,
                          tr("🔄 Reset Application Settings", "🔄 Réinitialiser les réglages de l'application"))
             .on_hover_help(tr("Reset all settings to default values (will close the application)",
                               "Rétablir tous les réglages par défaut (fermera l'application)"),
                            "general-settings#reset-application-settings"))
        return;
    if (const Status reset = reset_settings(); !reset)
        toasts.about_korvel().error(
            phrase("The settings are reset for this run only: the settings file cannot be written ({}). "
                   "Application will now close.",
                   "Les réglages ne sont réinitialisés que pour cette session : le fichier des réglages "
                   "ne peut pas être écrit ({}). L'application va maintenant se fermer.",
                   reset.error()),
            farewell_seconds);
    else
        toasts.about_korvel().info(Phrase("Settings reset successfully. Application will now close.",
                                          "Réglages réinitialisés. L'application va maintenant se fermer."),
                                   farewell_seconds);
}

} // namespace korvel::ui
