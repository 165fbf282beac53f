#include "ui/side_panel/driver_adjustments.h"

#include "app/drivers/driver_edits.h"
#include "app/drivers/driver_fields.h"
#include "app/drivers/driver_limits.h"
#include "gui/gui.h"
#include "ui/filters/fields.h"

namespace korvel::ui {
namespace {

constexpr Text delay_limit_note{"Max 19.2 ms in Hypex FusionAmp mode.", "19,2 ms max. en mode Hypex FusionAmp."};

std::string gain_help(const project::Project& project) {
    std::string help = tr("Adjust the gain of the driver.", "Régler le gain du haut-parleur.");
    if (project.auto_level)
        help += tr(
            "\nSet by Auto-level: changing this gain by hand turns Auto-level off.",
            "\nRéglé par «\u00a0Niveaux auto\u00a0»\u00a0: modifier ce gain à la main désactive «\u00a0Niveaux auto\u00a0».");
    return help;
}

std::string delay_help(const project::Project& project) {
    std::string help = tr("Set the time delay for the driver.", "Régler le retard du haut-parleur.");
    if (project.amplifier())
        help.append(" ").append(tr(delay_limit_note));
    if (project.auto_align_delays)
        help += tr(
            "\nSet by Auto-align delays: changing this delay by hand turns Auto-align delays off.",
            "\nRéglé par «\u00a0Aligner les retards\u00a0»\u00a0: modifier ce retard à la main désactive «\u00a0Aligner les retards\u00a0».");
    return help;
}

/// A field followed by its label, both of which explain it on hover.
bool field_and_label(gui::Ui& ui, double& value, const gui::FieldOptions& options, std::string_view label,
                     std::string_view help, HelpTopic topic) {
    const std::string_view anchor = help_anchor_for_topic(topic);
    const bool changed = gui::numeric_field(ui, value, options).on_hover_help(help, anchor);
    ui.label(label).on_hover_help(help, anchor);
    return changed;
}

/// Edits a number of the driver within the side panel's range, through the function that the assistant calls too.
void number_row(Panel& panel, std::size_t index, const app::DriverNumber& number, gui::FieldOptions options,
                std::string_view label, std::string_view help, HelpTopic topic) {
    const app::ValueRange range = number.window_range(panel.project);
    double value = number.value(panel.project.speakers[index]);
    if (field_and_label(panel.ui, value, within(range, options), label, help, topic))
        panel.changed |= number.apply(panel.project, index, range.clamp(value));
}

void gain_row(Panel& panel, std::size_t index) {
    const project::Project& project = panel.project;
    number_row(panel, index, app::driver_number("gain_db"), {.decimals = 1, .speed = 0.1, .width = setting_field_width},
               "Gain (dB)", gain_help(project), HelpTopic::GainAdjustment);
}

void delay_row(Panel& panel, std::size_t index) {
    const project::Project& project = panel.project;
    const double sample_ms = 1000.0 / project.sample_rate();
    number_row(panel, index, app::driver_number("delay_ms"),
               {.decimals = 3, .speed = sample_ms, .width = setting_field_width}, tr("Time Delay (ms)", "Retard (ms)"),
               delay_help(project), HelpTopic::TimeDelay);
    if (project.amplifier())
        lock_mark(panel.ui).tooltip(tr(delay_limit_note));
}

} // namespace

void driver_adjustments_panel(Panel& panel, std::size_t index) {
    gui::Ui& ui = panel.ui;
    gui::caption_rule(ui, tr("Driver Adjustments", "Réglages du haut-parleur"));
    project::Driver& driver = panel.project.speakers[index];
    if (bool inverted = driver.has_inverted_polarity;
        gui::labelled_toggle(ui, inverted, tr("Invert Polarity", "Inverser la polarité"))
            .on_hover_help(tr("Invert the polarity of the driver.", "Inverser la polarité du haut-parleur."),
                           help_anchor_for_topic(HelpTopic::PolarityInversion)))
        panel.changed |= app::set_polarity_inverted(driver, inverted);
    ui.row([&] { gain_row(panel, index); });
    ui.row([&] { delay_row(panel, index); });
}

} // namespace korvel::ui
