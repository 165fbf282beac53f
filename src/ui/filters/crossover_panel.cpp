#include "ui/filters/crossover_panel.h"

#include "app/filters/crossover_fields.h"
#include "app/filters/crossover_resolution.h"
#include "app/filters/crossover_rules.h"
#include "ui/filters/fields.h"

#include <cmath>
#include <iterator>
#include <string_view>
#include <vector>

namespace korvel::ui {
namespace {

using dsp::CrossoverType;
using project::CrossoverSide;
using project::LinkSetting;

constexpr Help help;
constexpr float control_width = 240;

namespace label {
constexpr Text type{"Type:", "Type\u00a0:"};
constexpr Text cutoff{"Cutoff:", "Coupure\u00a0:"};
constexpr Text kaiser_beta{"Kaiser β:", "Kaiser β\u00a0:"};
constexpr Text taps{"Taps:", "Taps\u00a0:"};
constexpr Text order{"Order:", "Ordre\u00a0:"};
constexpr Text linked_to{"Linked to:", "Lié à\u00a0:"};

/// Both cards of the window, so that their fields stand in one column.
constexpr Text all[] = {type, cutoff, kaiser_beta, taps, order, causality_label, linked_to, final_window_label};
} // namespace label

constexpr gui::Option<CrossoverType> crossover_types[] = {
    {CrossoverType::Brickwall, {"Brickwall", "Brickwall"}},
    {CrossoverType::LinkwitzRiley, {"Linkwitz-Riley", "Linkwitz-Riley"}},
    {CrossoverType::Butterworth, {"Butterworth", "Butterworth"}},
    {CrossoverType::Bessel, {"Bessel", "Bessel"}},
};

const char* lock_explanation(LinkSetting setting, bool shared) {
    if (setting == LinkSetting::Slope)
        return shared
                   ? tr("Type and order shared with the linked filters. Click to set them for this filter only.",
                        "Type et ordre partagés avec les filtres liés. Cliquez pour les régler pour ce filtre seul.")
                   : tr("Type and order set for this filter only. Click to give the linked filters this filter's type and order.",
                        "Type et ordre réglés pour ce filtre seul. Cliquez pour donner aux filtres liés le type et l'ordre de ce filtre.");
    return shared ? tr("Shared with the linked filters. Click to set it for this filter only.",
                       "Partagé avec les filtres liés. Cliquez pour le régler pour ce filtre seul.")
                  : tr("Set for this filter only. Click to give the linked filters this filter's value.",
                       "Réglé pour ce filtre seul. Cliquez pour donner aux filtres liés la valeur de ce filtre.");
}

std::string link_explanation(const app::CrossoverLinkView& view) {
    const std::string members = view.link ? trf("Linked with {}\n\n", "Lié avec {}\n\n", view.linked_long) : "";
    const char* offer = view.side == CrossoverSide::Lp ? tr("Link this low-pass with the high-pass of other drivers",
                                                            "Liez ce passe-bas au passe-haut d'autres haut-parleurs")
                                                       : tr("Link this high-pass with the low-pass of other drivers",
                                                            "Liez ce passe-haut au passe-bas d'autres haut-parleurs");
    return members + offer +
           tr(": they make one crossover (in an MTM, the tweeter with both mids). The settings with a closed lock are shared: editing one in any of the linked filters changes it in all of them.",
              "\u00a0: ils forment une seule coupure (dans un MTM, le tweeter avec les deux médiums). Les réglages au cadenas fermé sont partagés\u00a0: en modifier un dans l'un des filtres liés le change dans tous.");
}

/// The locks and the "Linked to:" row of a crossover's form. They only collect what the user asks for.
struct LinkControls {
    gui::Ui& ui;
    app::CrossoverLinkView view;
    std::vector<app::LinkAction> actions;

    void lock(LinkSetting setting) {
        if (!view.link)
            return;
        const bool shared = view.link->shares(setting);
        if (help(gui::icon_button(ui, shared ? "🔒" : "🔓"), HelpTopic::LinkingCrossoverFilters,
                 lock_explanation(setting, shared)))
            actions.push_back(app::ShareSetting{setting, !shared});
    }

    void members_row(gui::Form& form) {
        form.label(label::linked_to);
        const std::string shown = view.link ? view.linked_short : tr("Not linked", "Non lié");
        help(gui::combo_box(ui, "crossover_link", shown, {.width = ui.style().field_width, .stay_open = true},
                            [&] { candidate_list(); }),
             HelpTopic::LinkingCrossoverFilters, link_explanation(view));
    }

    void candidate_list() {
        for (const app::LinkCandidate& candidate : view.candidates)
            ui.enabled_if(!candidate.mixes_sides, [&] { candidate_box(candidate); });
        if (view.candidates.empty())
            gui::ui_hint_label(ui, tr("No other driver", "Aucun autre haut-parleur"));
        if (!view.link)
            return;
        ui.separator();
        if (ui.button(tr("Unlink", "Délier"))) {
            actions.push_back(app::Unlink{});
            ui.close_popup();
        }
    }

    void candidate_box(const app::LinkCandidate& candidate) {
        bool linked = candidate.linked;
        const gui::Response box = gui::checkbox(ui, linked, candidate.label);
        if (candidate.mixes_sides)
            help(box, HelpTopic::LinkingCrossoverFilters,
                 tr("Linking it would put a driver's low-pass and high-pass in the same link.",
                    "Le lier mettrait le passe-bas et le passe-haut d'un même haut-parleur dans la même liaison."));
        if (box.changed)
            actions.push_back(app::LinkWith{candidate.driver, linked});
    }
};

/// A number of the crossover, typed within the window's range and applied through the function that the assistant calls
/// too.
template <class Value>
gui::Response number_field(gui::Form& form, project::Project& project, project::CrossoverSlot slot,
                           project::Change& change, std::string_view key, std::string_view label,
                           gui::FieldOptions options) {
    const app::CrossoverNumber& number = app::crossover_number(key);
    const app::ValueRange range = number.window_range(project, slot);
    auto value = static_cast<Value>(number.value(project.speakers[slot.driver].crossover(slot.side)));
    const gui::Response response = form.number(label, value, within(range, options));
    if (response.changed)
        change |= number.apply(project, slot, range.clamp(static_cast<double>(value)));
    return response;
}

/// The filter's own length, at most the driver's FIR.
gui::Response taps_field(gui::Ui& ui, project::Project& project, project::CrossoverSlot slot, project::Change& change) {
    std::size_t taps = project.speakers[slot.driver].crossover(slot.side).n_taps;
    const gui::Response response = own_taps_field(ui, taps, app::fir_taps(project, {slot.driver}));
    if (response.changed)
        change |= app::set_crossover_taps(project, slot, taps);
    return response;
}

project::Change crossover_rows(gui::Ui& ui, gui::Form& form, project::Project& project, project::CrossoverSlot slot,
                               LinkControls& link) {
    dsp::CrossoverSettings& filter = project.speakers.at(slot.driver).crossover(slot.side);
    project::Change change = project::Change::None;
    const auto finish_row = [&](const gui::Response& control, LinkSetting setting, HelpTopic topic,
                                std::string_view text) {
        change |= project::filters_if(help(control, topic, text));
        link.lock(setting);
    };

    form.label(label::type);
    CrossoverType type = filter.type_index;
    const gui::Response type_choice = picking_choice(ui, "type", type, crossover_types);
    if (type_choice.changed)
        change |= app::set_crossover_type(project, slot, type);
    finish_row(
        type_choice, LinkSetting::Slope, HelpTopic::FilterType,
        tr("Brickwall: the sharpest slope, its transition set by the Kaiser β. Linkwitz-Riley: -6 dB at the cutoff, sums flat with the matching pass (even orders). Butterworth: the flattest passband. Bessel: a gentler roll-off.",
           "Brickwall\u00a0: la pente la plus raide, sa transition réglée par le β de Kaiser. Linkwitz-Riley\u00a0: -6 dB à la coupure, somme plate avec le filtre complémentaire (ordres pairs). Butterworth\u00a0: la bande passante la plus plate. Bessel\u00a0: une pente plus douce."));

    finish_row(
        number_field<double>(form, project, slot, change, "freq_hz", label::cutoff, {.unit = gui::FieldUnit::Hz}),
        LinkSetting::Frequency, HelpTopic::CutoffFrequency,
        tr("The crossover frequency: the -6 dB point of a brickwall, the characteristic frequency of a Linkwitz-Riley, Butterworth or Bessel.",
           "La fréquence de coupure\u00a0: le point à -6 dB d'un brickwall, la fréquence caractéristique d'un Linkwitz-Riley, d'un Butterworth ou d'un Bessel."));

    gui::Response beta;
    ui.enabled_if(app::kaiser_beta_acts(project, slot), [&] {
        beta =
            number_field<double>(form, project, slot, change, "kaiser_beta", label::kaiser_beta,
                                 {.decimals = 1, .speed = 0.5})
                .disabled_tooltip(tr(
                    "The Kaiser window shapes linear-phase and brickwall crossovers; at this causality the filter is its prototype's own response. Its β is kept for causality 0.",
                    "La fenêtre de Kaiser façonne les coupures à phase linéaire et les brickwall\u00a0; à cette causalité, le filtre est la réponse même de son prototype. Son β est conservé pour la causalité 0."));
    });
    finish_row(
        beta, LinkSetting::KaiserBeta, HelpTopic::KaiserBeta,
        tr("The Kaiser window of the FIR filter: lower narrows the transition and raises the ripple beyond it, higher widens it and attenuates more. 8 to 9 is the usual compromise.",
           "La fenêtre de Kaiser du filtre FIR\u00a0: plus bas, la transition se resserre et l'ondulation augmente au-delà\u00a0; plus haut, elle s'élargit et atténue davantage. 8 à 9 est le compromis habituel."));

    form.label(label::taps);
    finish_row(
        taps_field(ui, project, slot, change), LinkSetting::Taps, HelpTopic::Taps,
        tr("The filter's own length, at most the driver's FIR. Shorter: a gentler slope and less delay, the FIR filled with zeros after it. At the driver's length (the default), it follows the driver's.",
           "La longueur propre du filtre, au plus celle du FIR du haut-parleur. Plus court\u00a0: une pente plus douce et moins de retard, le FIR étant complété par des zéros. À la longueur du haut-parleur (par défaut), il la suit."));

    if (filter.type_index != CrossoverType::Brickwall) {
        const double step = filter.type_index == CrossoverType::LinkwitzRiley ? 2 : 1;
        ui.with_id("order", [&] {
            finish_row(
                number_field<std::uint32_t>(form, project, slot, change, "order", label::order, {.speed = step}),
                LinkSetting::Slope, HelpTopic::Order,
                tr("Steeper with each order: 6 dB/octave more per order (4th order: 24 dB/octave). A Linkwitz-Riley's is even.",
                   "Plus raide à chaque ordre\u00a0: 6 dB/octave de plus par ordre (ordre 4\u00a0: 24 dB/octave). Celui d'un Linkwitz-Riley est pair."));
        });
        // An odd order read from a file is mended the first time it is shown.
        change |= project::filters_if(app::even_out_crossover_order(filter));
    }

    form.label(causality_label);
    double causality = filter.causality;
    const gui::Response slider = causality_slider(ui, causality);
    if (slider.changed)
        change |= app::crossover_number("causality").apply(project, slot, causality);
    finish_row(slider, LinkSetting::Causality, HelpTopic::Causality,
               tr("Adjust phase behavior (0=linear, 1=minimum) for this filter.",
                  "Règle le comportement en phase de ce filtre (0 = linéaire, 1 = minimale)."));
    return change;
}

/// What would give the crossover the taps it needs: its own, the driver's FIR, or no FIR at all.
std::string resolution_remedy(const project::Project& project, const app::CrossoverResolution& resolution) {
    switch (app::more_taps(project, resolution)) {
    case app::MoreTaps::Own:
        return trf("Raise its Taps to {} or more, or use an IIR filter for this crossover.",
                   "Portez ses taps à {} ou plus, ou utilisez un filtre IIR pour cette coupure.",
                   resolution.least_taps);
    case app::MoreTaps::Fir:
        return trf("Lengthen the driver's FIR to {} taps or more, or use an IIR filter for this crossover.",
                   "Allongez le FIR du haut-parleur à {} taps ou plus, ou utilisez un filtre IIR pour cette coupure.",
                   resolution.least_taps);
    case app::MoreTaps::OwnAndFir:
        return trf("Raise its Taps and the driver's FIR to {} or more, or use an IIR filter for this crossover.",
                   "Portez ses taps et le FIR du haut-parleur à {} ou plus, ou utilisez un filtre IIR pour cette "
                   "coupure.",
                   resolution.least_taps);
    case app::MoreTaps::Neither: break;
    }
    return tr("No FIR of this project can be that long: use an IIR filter for this crossover.",
              "Aucun FIR de ce projet ne peut être aussi long\u00a0: utilisez un filtre IIR pour cette coupure.");
}

/// Says so when the crossover has too few taps for its frequency: its slope would spread far into its stop band, above
/// the cutoff of a low-pass and below that of a high-pass.
void resolution_note(gui::Ui& ui, const project::Project& project, project::CrossoverSlot slot) {
    const app::CrossoverResolution resolution = app::crossover_resolution(project, slot);
    if (resolution.enough())
        return;
    const double freq_hz = project.drivers()[slot.driver].crossover(slot.side).freq;
    const bool low_pass = slot.side == project::CrossoverSide::Lp;
    const std::string text = trf(
        "At {:.0} Hz this crossover needs at least {} taps at {} Hz: with {} (a resolution of {:.0} Hz), its slope cannot be steep and falls well {} its cutoff. {}",
        "À {:.0} Hz, cette coupure demande au moins {} taps à {} Hz : avec {} (une résolution de {:.0} Hz), sa pente ne peut pas être raide et tombe bien {} de sa coupure. {}",
        freq_hz, resolution.least_taps, project.sample_rate(), resolution.taps, resolution.resolution_hz,
        tr(low_pass ? "above" : "below", low_pass ? "au-dessus" : "en dessous"),
        resolution_remedy(project, resolution));
    gui::callout_frame(ui, gui::StatusKind::Info, [&] { gui::kind_label(ui, gui::StatusKind::Info, text); });
    ui.gap();
}

} // namespace

project::Change crossover_panel(gui::Ui& ui, project::Project& project, project::CrossoverSlot slot) {
    const app::FilterSubject subject{slot.driver};
    LinkControls link{ui, app::build_crossover_link_view(project, slot)};
    project::Change change = project::Change::None;

    filter_heading(ui,
                   slot.side == CrossoverSide::Lp ? tr("Low-Pass Filter Parameters", "Paramètres du passe-bas")
                                                  : tr("High-Pass Filter Parameters", "Paramètres du passe-haut"),
                   driver_tag(project, subject));
    const std::vector<std::string_view> labels(std::begin(label::all), std::end(label::all));
    const float label_width = std::ceil(gui::max_trimmed_text_width(ui, labels));
    ui.titled_card([&] {
        aligned_form(ui, "filter_params", label_width, control_width, [&](gui::Form& form) {
            change |= crossover_rows(ui, form, project, slot, link);
            link.members_row(form);
        });
    });
    resolution_note(ui, project, slot);
    ui.titled_card([&] {
        aligned_form(ui, "final_window", label_width, control_width,
                     [&](gui::Form& form) { change |= final_window_beta_field(form, project, subject); });
    });

    return change | project::filters_if(app::apply_crossover_link_actions(project, slot, link.actions));
}

} // namespace korvel::ui
