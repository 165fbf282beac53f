#include "ui/exports/iir_q_choices.h"

#include "gui/gui.h"
#include "project/iir_q_platform.h"

namespace korvel::ui {
namespace {

const char* q_rule_help(dsp::QConvention convention) {
    switch (convention) {
    case dsp::QConvention::Peak:
        return tr(
            "The Q of the peak (of the notch, for a cut): the Audio EQ Cookbook's Q times 10^(|gain|/40).",
            "Le Q du pic (du creux, pour une coupure) : le Q de l'Audio EQ Cookbook multiplié par 10^(|gain|/40).");
    case dsp::QConvention::Classic:
        return tr("The classical Q: the Audio EQ Cookbook's Q times 10^(gain/40), with the gain's sign.",
                  "Le Q classique : le Q de l'Audio EQ Cookbook multiplié par 10^(gain/40), avec le signe du gain.");
    case dsp::QConvention::Octaves:
        return tr("The width of a peak in octaves, at half its gain in dB, in place of its Q.",
                  "La largeur d'un PEQ en octaves, à la moitié de son gain en dB, à la place de son Q.");
    case dsp::QConvention::Cookbook: break;
    }
    return tr(
        "The Audio EQ Cookbook's Q, Korvel's: a peak is frequency / Q wide at half its gain in dB.",
        "Le Q de l'Audio EQ Cookbook, celui de Korvel : un PEQ fait fréquence / Q de large à la moitié de son gain en dB.");
}

} // namespace

bool iir_q_platform_choices(gui::Ui& ui, project::IirQPlatform& current) {
    using enum project::IirQPlatform;
    bool changed = false;
    for (const auto platform : {BehringerDcx2496, CamillaDsp, HypexFilterDesign, RePhase, Rew, SigmaStudio,
                                SigmaStudioClassic, Cookbook, PeakQ, ClassicQ, Octaves}) {
        if (platform == Cookbook)
            ui.separator();
        changed |= gui::selectable_value(ui, current, platform, project::iir_q_platform_label(platform))
                       .on_hover_help(q_rule_help(project::q_convention_of(platform)), "export#which-q");
    }
    return changed;
}

} // namespace korvel::ui
