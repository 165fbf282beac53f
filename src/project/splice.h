#pragma once

#include "base/samples.h"
#include "project/calibration.h"
#include "project/geometry.h"
#include "project/sweep_parameters.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel::project {

/// A step of the splice wizard.
enum class SpliceWizardStep : std::uint8_t {
    ElementCapture,
    Geometry,
    Positioning,
    LevelMatching,
    FarFieldWindowAndPredictedLevel,
    TransitionBlend,
    Done,
};

/// The near-field capture of one cone, vent or passive radiator.
struct NearFieldElement {
    std::uint32_t id = 0;
    NearFieldElementKind kind = NearFieldElementKind::Driver;
    std::string label;
    double mic_distance_mm = 0.0; ///< To the top of the dust cap, or to the baffle for a vent.
    double apex_depth_mm = 0.0;   ///< How far the dust cap lies behind the cone's outer edge.
    double sd_cm2 = 0.0;
    Samples raw_ir; ///< Empty until measured.
    std::size_t sample_rate = 0;
    double window_start_ms = 0.0;
    double window_stop_ms = 0.0;
    std::optional<ElementPosition> position;
    double level_gain_db = 0.0;
    double manual_sync_offset_ms = 0.0;       ///< Positive delays the element.
    std::optional<double> sweep_level_db;     ///< None for an imported capture.
    std::optional<std::uint32_t> radiator_id; ///< The radiator that gives its position, area and outline.
    Opening opening;

    Samples working_capture; ///< Not stored: `raw_ir` windowed, or separated from its neighbours.

    bool operator==(const NearFieldElement&) const = default;
};

/// Where the far-field microphone stood.
struct FarFieldReference {
    EnclosureFace face = EnclosureFace::Front;
    double mic_distance_mm = 0.0;
    double on_axis_offset_u_mm = 0.0; ///< With `on_axis_offset_v_mm`, its aim point from the centre of the face.
    double on_axis_offset_v_mm = 0.0;

    bool operator==(const FarFieldReference&) const = default;
};

/// The enclosures that a splice takes along to a worker thread.
struct GeometrySnapshot {
    SpeakerGeometry geometry;
    std::uint32_t enclosure_id = 0;

    bool operator==(const GeometrySnapshot&) const = default;
};

/// One setting of a recipe, or one side of an element, that an application read, by the fingerprint of its contents:
/// what names the setting that moved since.
struct SpliceInputPart {
    std::string part; ///< "far_field_window", "element 3 place" or "measurement 30 0" (see `splice_input_parts`).
    std::uint64_t fingerprint = 0;

    bool operator==(const SpliceInputPart&) const = default;
};

/// What an application of a splice read, each part by the fingerprint of its contents: the near-field elements (their
/// captures, windows, places, sizes and gains), the driver's far-field measurements (their captures, directions and
/// rate), the enclosure with the far-field microphone's place, and the recipe's own numbers (the far-field window, the
/// predicted level and offset, the transition band); and, finer, each of the recipe's numbers, each side of each
/// element, each measurement and each part of the enclosure on its own (none, or only the recipe's and the elements',
/// from an earlier version). The same inputs give the same fingerprints in every run.
struct SpliceInputsRead {
    std::uint64_t elements = 0;
    std::uint64_t measurements = 0;
    std::uint64_t enclosure = 0;
    std::uint64_t settings = 0;
    std::vector<SpliceInputPart> parts;

    bool operator==(const SpliceInputsRead&) const = default;
};

/// A driver's near-field captures, and the recipe that splices them onto its far-field measurements.
struct SpliceProject {
    std::vector<NearFieldElement> elements;
    std::uint32_t next_element_id = 0;
    SweepParameters sweep_params;
    std::size_t output_channel = 0;
    SpliceWizardStep wizard_step = SpliceWizardStep::ElementCapture;
    std::optional<EnclosureGeometry> geometry;
    std::optional<BaffleEdgeTreatment> baffle_edge;
    std::optional<FarFieldReference> far_field_ref;
    double level_match_low_hz = 10.0;
    double level_match_high_hz = 40.0;
    double far_field_window_start_ms = 0.0;
    double far_field_window_stop_ms = 0.0;
    std::optional<double> far_field_boundary_mm; ///< From the microphone to the nearest floor, wall or ceiling.
    double predicted_level_gain_db = 0.0;
    bool level_chosen_by_hand = false;
    double nearfield_time_offset_ms = 0.0;
    bool offset_chosen_by_hand = false;
    double transition_start_hz = 60.0;
    double transition_stop_hz = 150.0;
    bool blend_range_unlocked = false;
    bool finalized = false; ///< The recipe was applied, and new measurements are spliced as they arrive.
    std::optional<bool> applied_with_boundary_elements; ///< None when an earlier version applied the recipe.
    bool separated_with_boundary_elements = false;
    bool applied_as_flows = false;
    /// What the application that made the measurements' spliced responses read; none while none is spliced, or when
    /// an earlier version spliced them.
    std::optional<SpliceInputsRead> applied_inputs;
    std::optional<SplCalibration> spl_calibration; ///< Of the near-field input, not the driver's.

    // Not stored.
    std::optional<GeometrySnapshot> geometry_snapshot;
    bool legacy_capture_reading = false;
    bool legacy_separation = false;
    bool awaiting_solve = false; ///< The applied recipe waits for a new solve of its enclosure.
    std::uint8_t transfer_model = 0;

    bool operator==(const SpliceProject&) const = default;
};

/// What the program keeps in a splice as it applies the recipe and runs, which no edit of the recipe writes: whether it
/// is applied and how, and how the present application reads its captures. An application and its removal write it;
/// an edit of the recipe, made on a copy taken earlier, keeps what the driver's splice holds by then.
struct SpliceApplicationState {
    bool finalized = false;
    std::optional<bool> applied_with_boundary_elements;
    bool separated_with_boundary_elements = false;
    bool applied_as_flows = false;
    std::optional<SpliceInputsRead> applied_inputs;
    bool legacy_capture_reading = false;
    bool legacy_separation = false;
    bool awaiting_solve = false;
    std::uint8_t transfer_model = 0;

    bool operator==(const SpliceApplicationState&) const = default;
};

/// The splice's application state.
SpliceApplicationState application_state(const SpliceProject& splice);

/// Gives the splice that application state; its recipe stays as it is.
void put_application_state(SpliceProject& splice, const SpliceApplicationState& state);

/// The name of a step in the wizard's step bar.
std::string wizard_step_label(SpliceWizardStep step);

/// The heading of a step.
std::string wizard_step_title(SpliceWizardStep step);

/// The name of a kind of element.
std::string element_kind_label(NearFieldElementKind kind);

/// The element's label as the windows show it: a name that the program made from its kind ("Vent", "Évent #2") in
/// the current language, whichever it was made in; any other name as it was given.
std::string shown_element_label(const NearFieldElement& element);

/// The splice with each given capture as the working capture of the element at its position. No samples are copied.
SpliceProject with_separated_captures(SpliceProject splice, std::span<const std::optional<Samples>> captures);

/// Appends a copy of an element under a new id and a numbered label; nothing when no element has this id.
std::optional<std::uint32_t> duplicate_element(SpliceProject& splice, std::uint32_t id);

} // namespace korvel::project
