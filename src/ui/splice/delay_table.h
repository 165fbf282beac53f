#pragma once

#include "acoustics/geometry/enclosure_frame.h"
#include "dsp/signal/types.h"
#include "gui/ui.h"
#include "project/splice.h"

#include <optional>
#include <span>
#include <string>

/// The check of the positions against the on-axis microphone: each placed element's delay relative to the reference,
/// its angle off the microphone's direction and its transfer levels at 100 Hz and 1 kHz.
namespace korvel::ui {

/// The level of an element's transfer at a frequency, "+5.8": read from its solved curve when there is one ("…" when
/// that curve is too short to read), else from the piston-and-diffraction model.
std::string element_transfer_level_text(const project::NearFieldElement& element,
                                        const project::EnclosureGeometry& shape,
                                        const project::BaffleEdgeTreatment& edge, const acoustics::Vec3& far_mm,
                                        const dsp::ResponseCurve* solved, double freq_hz);

/// The table's header and one row per placed element, into the four-column grid the caller opened. `transfers` holds
/// one curve per placed element, in list order, when the enclosure's transfers are known.
void element_delay_table(gui::Ui& ui, const project::SpliceProject& splice, const project::EnclosureGeometry& shape,
                         std::optional<std::span<const dsp::ResponseCurve* const>> transfers,
                         const acoustics::Vec3& microphone_mm, double reference_time_s,
                         const project::BaffleEdgeTreatment& edge);

} // namespace korvel::ui
