#include "project/tables.h"
#include "records/table.h"

namespace korvel::project {

using records::field;

// clang-format off
records::Codec<SpliceWizardStep> describe(records::Of<SpliceWizardStep>) {
    return records::enumeration<SpliceWizardStep>("SpliceWizardStep", {
        "ElementCapture",
        "Geometry",
        "Positioning",
        "LevelMatching",
        "FarFieldWindowAndPredictedLevel",
        "TransitionBlend",
        "Done",
    });
}

records::Codec<NearFieldElement> describe(records::Of<NearFieldElement>) {
    return records::record<NearFieldElement>("NearFieldElement", {
        field("id", &NearFieldElement::id).required(),
        field("kind", &NearFieldElement::kind).required(),
        field("label", &NearFieldElement::label).required(),
        field("mic_distance_mm", &NearFieldElement::mic_distance_mm),
        field("apex_depth_mm", &NearFieldElement::apex_depth_mm),
        field("sd_cm2", &NearFieldElement::sd_cm2),
        field("raw_ir", &NearFieldElement::raw_ir).compact(),
        field("sample_rate", &NearFieldElement::sample_rate),
        field("window_start_ms", &NearFieldElement::window_start_ms),
        field("window_stop_ms", &NearFieldElement::window_stop_ms),
        field("position", &NearFieldElement::position),
        field("level_gain_db", &NearFieldElement::level_gain_db),
        field("manual_sync_offset_ms", &NearFieldElement::manual_sync_offset_ms),
        field("sweep_level_db", &NearFieldElement::sweep_level_db),
        field("radiator_id", &NearFieldElement::radiator_id),
        field("opening", &NearFieldElement::opening),
    });
}

records::Codec<FarFieldReference> describe(records::Of<FarFieldReference>) {
    return records::record<FarFieldReference>("FarFieldReference", {
        field("face", &FarFieldReference::face).required(),
        field("mic_distance_mm", &FarFieldReference::mic_distance_mm).required(),
        field("on_axis_offset_u_mm", &FarFieldReference::on_axis_offset_u_mm),
        field("on_axis_offset_v_mm", &FarFieldReference::on_axis_offset_v_mm),
    });
}

records::Codec<SpliceInputPart> describe(records::Of<SpliceInputPart>) {
    return records::record<SpliceInputPart>("SpliceInputPart", {
        field("part", &SpliceInputPart::part).required(),
        field("fingerprint", &SpliceInputPart::fingerprint).with(records::identifier()).required(),
    });
}

records::Codec<SpliceInputsRead> describe(records::Of<SpliceInputsRead>) {
    return records::record<SpliceInputsRead>("SpliceInputsRead", {
        field("elements", &SpliceInputsRead::elements).with(records::identifier()).required(),
        field("measurements", &SpliceInputsRead::measurements).with(records::identifier()).required(),
        field("enclosure", &SpliceInputsRead::enclosure).with(records::identifier()).required(),
        field("settings", &SpliceInputsRead::settings).with(records::identifier()).required(),
        field("parts", &SpliceInputsRead::parts),
    });
}

records::Codec<SpliceProject> describe(records::Of<SpliceProject>) {
    return records::record<SpliceProject>("SpliceProject", {
        field("elements", &SpliceProject::elements).required(),
        field("next_element_id", &SpliceProject::next_element_id),
        field("sweep_params", &SpliceProject::sweep_params),
        field("output_channel", &SpliceProject::output_channel),
        field("wizard_step", &SpliceProject::wizard_step),
        field("geometry", &SpliceProject::geometry),
        field("baffle_edge", &SpliceProject::baffle_edge),
        field("far_field_ref", &SpliceProject::far_field_ref),
        field("level_match_low_hz", &SpliceProject::level_match_low_hz),
        field("level_match_high_hz", &SpliceProject::level_match_high_hz),
        field("far_field_window_start_ms", &SpliceProject::far_field_window_start_ms),
        field("far_field_window_stop_ms", &SpliceProject::far_field_window_stop_ms),
        field("far_field_boundary_mm", &SpliceProject::far_field_boundary_mm),
        field("predicted_level_gain_db", &SpliceProject::predicted_level_gain_db),
        field("level_chosen_by_hand", &SpliceProject::level_chosen_by_hand).absent(true),
        field("nearfield_time_offset_ms", &SpliceProject::nearfield_time_offset_ms),
        field("offset_chosen_by_hand", &SpliceProject::offset_chosen_by_hand).absent(true),
        field("transition_start_hz", &SpliceProject::transition_start_hz),
        field("transition_stop_hz", &SpliceProject::transition_stop_hz),
        field("blend_range_unlocked", &SpliceProject::blend_range_unlocked),
        field("finalized", &SpliceProject::finalized),
        field("applied_with_boundary_elements", &SpliceProject::applied_with_boundary_elements),
        field("separated_with_boundary_elements", &SpliceProject::separated_with_boundary_elements),
        field("applied_as_flows", &SpliceProject::applied_as_flows),
        field("applied_inputs", &SpliceProject::applied_inputs),
        field("spl_calibration", &SpliceProject::spl_calibration),
    });
}
// clang-format on

} // namespace korvel::project
