#include "ui/filters/help_topics.h"

#include <iterator>

namespace korvel::ui {
namespace {

struct Anchors {
    HelpTopic topic;
    std::string_view driver;
    std::string_view system = driver;
};

using enum HelpTopic;

constexpr Anchors anchors[] = {
    {PolarityInversion, "driver-processing#polarity-inversion"},
    {GainAdjustment, "driver-processing#gain-adjustment"},
    {TimeDelay, "driver-processing#time-delay"},
    {FirLowPassFilter, "driver-processing#fir-low-pass-filter"},
    {FirHighPassFilter, "driver-processing#fir-high-pass-filter"},
    {LinkingCrossoverFilters, "driver-processing#linking-crossover-filters"},
    {FirCorrectionFilter, "driver-processing#fir-correction-filter", "system-processing#global-fir-correction-filter"},
    {IirFiltering, "driver-processing#iir-filtering", "system-processing#global-iir-filtering"},
    {FilterType, "driver-processing#filter-type"},
    {CutoffFrequency, "driver-processing#cutoff-frequency"},
    {KaiserBeta, "driver-processing#kaiser-b"},
    {Order, "driver-processing#order-butterworth-linkwitz-riley-bessel-only"},
    {Causality, "driver-processing#causality"},
    {Taps, "driver-processing#taps", "system-processing#taps-of-each-correction"},
    {FinalWindowBeta, "driver-processing#final-window-b"},
    {CalculationOrder, "driver-processing#calculation-order", "system-processing#calculation-order"},
    {EnableMagnitudeCorrection, "driver-processing#enable-magnitude-correction",
     "system-processing#enable-magnitude-correction"},
    {ReferenceMagnitude, "driver-processing#reference-magnitude", "system-processing#reference-magnitude"},
    {TargetCurve, "driver-processing#target-curve", "system-processing#target-curve"},
    {Resolution, "driver-processing#resolution", "system-processing#resolution-magnitude"},
    {UseLegacyFirCorrectionTuning, "driver-processing#use-legacy-fir-correction-tuning",
     "system-processing#use-legacy-fir-correction-tuning"},
    {Strength, "driver-processing#strength", "system-processing#strength"},
    {CorrectionGain, "driver-processing#correction-gain-db", "system-processing#correction-gain"},
    {KaiserBetaMagnitude, "driver-processing#kaiser-b-magnitude", "system-processing#kaiser-b-magnitude"},
    {CausalityMagnitude, "driver-processing#causality-magnitude", "system-processing#causality-magnitude"},
    {FrequencyRange, "driver-processing#frequency-range", "system-processing#frequency-range-magnitude"},
    {EnablePhaseCorrection, "driver-processing#enable-phase-correction", "system-processing#enable-phase-correction"},
    {ResolutionPhase, "driver-processing#resolution-phase", "system-processing#resolution-phase"},
    {Intensity, "driver-processing#intensity", "system-processing#intensity"},
    {PhaseOffset, "driver-processing#phase-offset", "system-processing#phase-offset"},
    {KaiserBetaPhase, "driver-processing#kaiser-b-phase", "system-processing#kaiser-b-phase"},
    {GuardTolerance, "driver-processing#guard-tolerance", "system-processing#guard-tolerance"},
    {FrequencyRangePhase, "driver-processing#frequency-range-phase", "system-processing#frequency-range-phase"},
    {IirFilterTabs, "driver-processing#iir-filter-tabs", "system-processing#manual-vs-auto-eq-tabs"},
    {ManualTab, "driver-processing#manual-tab"},
    {PeqQ, "driver-processing#peq-q"},
    {AutoEqReference, "driver-processing#auto-eq-parameters", "system-processing#reference"},
    {TargetCurveConfiguration, "target-curves#accessing-target-curve-configuration"},
    {AutoEqParameters, "driver-processing#auto-eq-parameters", "system-processing#auto-eq-global"},
    {ManualTabActions, "driver-processing#manual-tab"},
    {ImportExport, "target-curves#import-export"},
    {EditingPointsInTheList, "target-curves#editing-points-in-the-list"},
    {EditingPointsOnTheGraph, "target-curves#editing-points-on-the-graph"},
    {TargetFilters, "target-curves#filters"},
    {PhaseTargets, "target-curves#phase-targets"},
};

consteval bool lists_every_topic_in_order() {
    for (std::size_t i = 0; i < std::size(anchors); ++i)
        if (anchors[i].topic != static_cast<HelpTopic>(i))
            return false;
    return anchors[std::size(anchors) - 1].topic == PhaseTargets;
}
static_assert(lists_every_topic_in_order());

} // namespace

std::string_view help_anchor_for_topic(HelpTopic topic, bool system) {
    const Anchors& entry = anchors[static_cast<std::size_t>(topic)];
    return system ? entry.system : entry.driver;
}

} // namespace korvel::ui
