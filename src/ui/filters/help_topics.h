#pragma once

#include <cstdint>
#include <string_view>

namespace korvel::ui {

/// A setting that the manual explains.
enum class HelpTopic : std::uint8_t {
    PolarityInversion,
    GainAdjustment,
    TimeDelay,
    FirLowPassFilter,
    FirHighPassFilter,
    LinkingCrossoverFilters,
    FirCorrectionFilter,
    IirFiltering,
    FilterType,
    CutoffFrequency,
    KaiserBeta,
    Order,
    Causality,
    Taps,
    FinalWindowBeta,
    CalculationOrder,
    EnableMagnitudeCorrection,
    ReferenceMagnitude,
    TargetCurve,
    Resolution,
    UseLegacyFirCorrectionTuning,
    Strength,
    CorrectionGain,
    KaiserBetaMagnitude,
    CausalityMagnitude,
    FrequencyRange,
    EnablePhaseCorrection,
    ResolutionPhase,
    Intensity,
    PhaseOffset,
    KaiserBetaPhase,
    GuardTolerance,
    FrequencyRangePhase,
    IirFilterTabs,
    ManualTab,
    PeqQ,
    AutoEqReference,
    TargetCurveConfiguration,
    AutoEqParameters,
    ManualTabActions,
    ImportExport,
    EditingPointsInTheList,
    EditingPointsOnTheGraph,
    TargetFilters,
    PhaseTargets,
};

/// The "page#section" of a topic; `system` asks for that of the global filters, where they have their own.
std::string_view help_anchor_for_topic(HelpTopic topic, bool system = false);

} // namespace korvel::ui
