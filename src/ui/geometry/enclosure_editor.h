#pragma once

#include "acoustics/geometry/listening_points.h"
#include "app/parts.h"
#include "base/language.h"
#include "base/result.h"
#include "gui/ui.h"
#include "project/change.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/// The editor of a driver's enclosure, under its drawing in the polar view. Every edit goes through the geometry's
/// functions of the application, each one an undo step, the same as the assistant's.
namespace korvel::ui {

/// What the editors change: the project's geometry, what the frame's commit is to recompute, and the toasts that say
/// why an edit was refused.
struct GeometryEditing {
    project::Project& project;
    view::Toasts& toasts;
    project::Change& changed; ///< What the edits changed in this frame.

    /// Hands what an edit changed to the commit.
    void report(project::Change change) const { changed |= change; }
    /// The same for an edit that a rule may refuse, whose reason a toast then shows; tells whether it was taken.
    bool report(const PhraseResult<project::Change>& edited) const;
};

/// What the editor keeps from frame to frame: the name being typed, and the listening points found inside the
/// enclosures for the geometry that they were worked out for.
struct EnclosureEditorState {
    std::optional<std::uint32_t> naming; ///< The enclosure whose name is being typed.
    std::string name;
    std::optional<project::SpeakerGeometry> warned_geometry;
    std::vector<acoustics::ListeningPointWarning> warnings;
};

/// The loudspeaker's enclosures, the driver's picked: a click mounts it in another, and enclosures are added,
/// renamed and removed here.
void enclosure_picker(gui::Ui& ui, const GeometryEditing& editing, std::size_t driver, EnclosureEditorState& state);

/// The cabinet of the driver's enclosure, its reference point, how it stood on the turntable in both planes, where it
/// stands in the system, the calculation distance, and the driver's radiators on it.
void enclosure_editor(gui::Ui& ui, const GeometryEditing& editing, std::size_t driver, EnclosureEditorState& state);

/// The cones, vents and passive radiators of a driver, on its enclosure.
void radiator_editor(gui::Ui& ui, const GeometryEditing& editing, std::size_t driver);

} // namespace korvel::ui
