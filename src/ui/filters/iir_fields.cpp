#include "ui/filters/iir_fields.h"

#include "app/choice_labels.h"
#include "app/filters/iir_filter_fields.h"
#include "dsp/design/iir_set.h"
#include "ui/filters/fields.h"

#include <utility>

namespace korvel::ui {
namespace {

using dsp::FilterType;
using dsp::QConvention;

// The fields are as wide as their longest values, so that the columns of a list stand still while one is dragged.
constexpr float frequency_width = 82;
constexpr float q_width = 54;

constexpr Help help;

constexpr gui::Option<dsp::PassType> pass_types[] = {{dsp::PassType::LowPass, {"Low-pass", "Passe-bas"}},
                                                     {dsp::PassType::HighPass, {"High-pass", "Passe-haut"}}};

std::string_view filter_display_name(FilterType type) {
    return app::french_choice_label(dsp::filter_type_name(type));
}

/// As wide as the longest name of a filter kind in the language shown, so that none is cut.
float type_width(gui::Ui& ui) {
    float widest = 0;
    for (auto type = FilterType::Butterworth; type <= FilterType::AsymHighShelf;
         type = FilterType(std::to_underlying(type) + 1))
        widest = std::max(widest, gui::combo_box_width(ui, filter_display_name(type)));
    return widest;
}

float pass_width(gui::Ui& ui) {
    float widest = 0;
    for (const auto& option : pass_types)
        widest = std::max(widest, gui::combo_box_width(ui, tr(option.name)));
    return widest;
}

/// A number of the filter, typed within the window's range and applied through the function that the assistant calls
/// too.
template <class Value = double>
gui::Response parameter(const IirFields& fields, std::string_view key, std::string_view label,
                        const gui::FieldOptions& options) {
    const app::IirNumber& number = app::iir_number(key);
    const app::ValueRange range = number.window_range(fields.filter, fields.window_limits());
    auto value = static_cast<Value>(number.value(fields.filter, fields.q_convention));
    gui::field_label(fields.ui, label);
    const gui::Response response = gui::numeric_field(fields.ui, value, within(range, options));
    if (response.changed)
        number.apply(fields.filter, range.clamp(static_cast<double>(value)), fields.q_convention);
    return response;
}

const gui::FieldOptions frequency_options{.decimals = 1, .unit = gui::FieldUnit::Hz, .width = frequency_width};
const gui::FieldOptions q_options{.decimals = 3, .speed = 0.01, .width = q_width};

const char* q_explanation(FilterType type) {
    if (type == FilterType::Peq)
        return tr(
            "Set the Q factor for this filter: the Audio EQ Cookbook's, the band being frequency / Q wide at half its gain in dB.",
            "Règle le facteur Q de ce filtre\u00a0: celui de l'Audio EQ Cookbook, la bande étant large de fréquence / Q à la moitié de son gain en dB.");
    if (type == FilterType::Allpass2)
        return tr("Set the Q (phase rotation bandwidth) for this all-pass filter.",
                  "Règle le Q (largeur de la rotation de phase) de ce filtre passe-tout.");
    if (dsp::is_asym_shelf(type))
        return tr("Q of the zeros (numerator).\nLinkwitz transform: the speaker's current Q (Qtc).",
                  "Q des zéros (numérateur).\nTransformée de Linkwitz\u00a0: le Q actuel de l'enceinte (Qtc).");
    return tr("Set the Q factor for this filter.", "Règle le facteur Q de ce filtre.");
}

const char* width_explanation(QConvention convention) {
    if (convention == QConvention::Peak)
        return tr(
            "The Q of the peak (of the notch, for a cut), as the target DSP reads it: the Audio EQ Cookbook's Q times 10^(|gain|/40). It stays put when the gain changes.",
            "Le Q du pic (du creux, pour une atténuation), tel que le lit le DSP cible\u00a0: le Q de l'Audio EQ Cookbook multiplié par 10^(|gain|/40). Il ne bouge pas quand le gain change.");
    if (convention == QConvention::Classic)
        return tr(
            "The classical Q, as the target DSP reads it: the Audio EQ Cookbook's Q times 10^(gain/40), with the gain's sign. It stays put when the gain changes.",
            "Le Q classique, tel que le lit le DSP cible\u00a0: le Q de l'Audio EQ Cookbook multiplié par 10^(gain/40), avec le signe du gain. Il ne bouge pas quand le gain change.");
    return tr("The band's width in octaves at half its gain in dB, as the target DSP reads it.",
              "La largeur de la bande en octaves à la moitié de son gain en dB, telle que la lit le DSP cible.");
}

std::string order_explanation(const IirFields& fields, const app::OrderLimits& limits) {
    if (fields.filter.filter_type == FilterType::Bessel && fields.remaining)
        return tr("Bessel order 1 is not supported by HFD (minimum order: 2)",
                  "HFD ne prend pas en charge le Bessel d'ordre 1 (ordre minimal\u00a0: 2)");
    if (limits.affordable < limits.highest)
        return trf("Max order limited to {} due to biquad limit", "Ordre maximal limité à {} par la limite de biquads",
                   limits.affordable);
    return tr("Set the order of this IIR filter.", "Règle l'ordre de ce filtre IIR.");
}

void order_field(const IirFields& fields) {
    const gui::FieldOptions options{.speed = fields.filter.filter_type == FilterType::LinkwitzRiley ? 2.0 : 1.0,
                                    .width = q_width};
    parameter<std::uint32_t>(fields, "order", tr("Order:", "Ordre\u00a0:"), options)
        .tooltip(order_explanation(fields, app::order_limits(fields.filter.filter_type, fields.remaining)));
}

/// The width of a PEQ in the terms of the processor that will run it.
void peq_width_field(const IirFields& fields) {
    const bool octaves = fields.q_convention == QConvention::Octaves;
    gui::FieldOptions options = q_options;
    options.suffix = octaves ? " oct" : "";
    help(parameter(fields, "q", octaves ? tr("BW:", "LB\u00a0:") : "Q:", options), HelpTopic::PeqQ,
         width_explanation(fields.q_convention));
}

void type_entry(const IirFields& fields, FilterType type) {
    const bool fits = app::type_fits_budget(fields.filter, type, fields.remaining);
    fields.ui.enabled_if(fits, [&] {
        const gui::Response entry =
            gui::selectable(fields.ui, type == fields.filter.filter_type, filter_display_name(type));
        if (!fits)
            entry.disabled_tooltip(
                trf("Would exceed {} biquad limit", "Dépasserait la limite de {} biquads", *fields.limit));
        if (entry.clicked)
            app::set_filter_type(fields.filter, type, fields.remaining);
    });
}

} // namespace

void IirFields::enable_switch() const {
    gui::toggle_switch(ui, filter.enabled).tooltip(tr("Enable/disable filter", "Activer/désactiver le filtre"));
}

void IirFields::type_combo(std::span<const FilterType> offered) const {
    const gui::Response combo =
        gui::combo_box(ui, "type", filter_display_name(filter.filter_type), {.width = type_width(ui)}, [&] {
            for (const FilterType type : offered)
                type_entry(*this, type);
        });
    help(
        combo, HelpTopic::ManualTab,
        tr("PEQ: a boost or a cut around the frequency. Shelves: a step in level below or above it. Butterworth, Linkwitz-Riley, Bessel: a low or high pass of the chosen order. All-pass: turns the phase, the level unchanged. Asymmetric shelves: a Linkwitz transform, one roll-off turned into another.",
           "PEQ\u00a0: une bosse ou un creux autour de la fréquence. Plateau bas, plateau haut\u00a0: un palier de niveau en dessous ou au-dessus. Butterworth, Linkwitz-Riley, Bessel\u00a0: un passe-bas ou un passe-haut de l'ordre choisi. Passe-tout\u00a0: fait tourner la phase sans changer le niveau. Plateau bas asym., plateau haut asym.\u00a0: une transformée de Linkwitz, qui change une coupure en une autre."));
}

void IirFields::pass_combo() const {
    help(gui::choice(ui, "pass", filter.pass_type, pass_types, {.width = pass_width(ui)}), HelpTopic::ManualTab,
         tr("Low-pass: keeps what lies below the frequency. High-pass: what lies above it.",
            "Passe-bas\u00a0: garde ce qui est sous la fréquence. Passe-haut\u00a0: ce qui est au-dessus."));
}

void IirFields::frequency() const {
    if (dsp::is_asym_shelf(filter.filter_type))
        parameter(*this, "freq_hz", "F1:", frequency_options)
            .tooltip(tr(
                "Frequency of the zeros (numerator), in Hz.\nIts ratio to F2 sets the shelf gain: 40·log10(F1/F2) dB in the bass for a low shelf, 40·log10(F2/F1) dB in the treble for a high shelf.\nLinkwitz transform: the speaker's current resonance frequency.",
                "Fréquence des zéros (numérateur), en Hz.\nSon rapport à F2 fixe le gain du shelf\u00a0: 40·log10(F1/F2) dB dans le grave pour un low shelf, 40·log10(F2/F1) dB dans l'aigu pour un high shelf.\nTransformée de Linkwitz\u00a0: la fréquence de résonance actuelle de l'enceinte."));
    else
        parameter(*this, "freq_hz", tr("Freq:", "Fréq.\u00a0:"), frequency_options)
            .tooltip(
                tr("Set the cutoff frequency for this IIR filter.", "Règle la fréquence de coupure de ce filtre IIR."));
}

bool IirFields::steepness() const {
    const FilterType type = filter.filter_type;
    if (dsp::is_pass(type))
        order_field(*this);
    else if (type == FilterType::Peq && q_convention != QConvention::Cookbook)
        peq_width_field(*this);
    else if (app::iir_type_takes(type, "q"))
        parameter(*this, "q", dsp::is_asym_shelf(type) ? "Q1:" : "Q:", q_options).tooltip(q_explanation(type));
    else
        return false;
    return true;
}

void IirFields::gain() const {
    parameter(*this, "gain_db",
              "Gain:", {.decimals = 2, .speed = 0.1, .unit = gui::FieldUnit::Db, .width = frequency_width})
        .tooltip(tr("Set the gain in dB for this filter.", "Règle le gain de ce filtre, en dB."));
}

void IirFields::pole_frequency() const {
    parameter(*this, "freq2_hz", "F2:", frequency_options)
        .tooltip(tr(
            "Frequency of the poles (denominator), in Hz.\nLinkwitz transform: the target resonance frequency.",
            "Fréquence des pôles (dénominateur), en Hz.\nTransformée de Linkwitz\u00a0: la fréquence de résonance visée."));
}

void IirFields::pole_q() const {
    parameter(*this, "q2", "Q2:", q_options)
        .tooltip(tr("Q of the poles (denominator).\nLinkwitz transform: the target Q.",
                    "Q des pôles (dénominateur).\nTransformée de Linkwitz\u00a0: le Q visé."));
}

bool IirFields::remove() const {
    return remove_button(ui).tooltip(tr("Remove filter", "Supprimer le filtre"));
}

} // namespace korvel::ui
