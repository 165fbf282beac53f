#pragma once

#include "project/splice.h"

#include <optional>
#include <string>

/// How a finalized recipe was applied, against the model the wizard now draws: the note that asks the user to check
/// the level and the phase and apply again.
namespace korvel::app {

/// What radiates the elements in the wizard now.
enum class DrawnModel : std::uint8_t {
    BoundaryElements, ///< The switch is on and the enclosure is solved.
    Pending,          ///< The switch is on and the enclosure is being solved.
    EdgeModel,
};

/// The model that the settings' switch and the enclosure's solve give now, `solving` telling whether the solve is
/// under way; never waits.
DrawnModel drawn_model(const project::SpliceProject& splice, bool boundary_elements_on, bool solving);

struct AppliedModelNote {
    std::string title;
    std::string help;
    std::string anchor;
};

/// The note for a recipe applied otherwise than the wizard draws now, or by an earlier version; nothing when it
/// matches. `elements_off_axis` tells whether some placed element is seen more than 2° off the reference direction.
std::optional<AppliedModelNote> applied_model_note(const project::SpliceProject& splice, DrawnModel drawn,
                                                   bool elements_off_axis);

} // namespace korvel::app
