#include "ui/room_analysis/room_geometry_editor.h"

#include "app/room_geometry.h"
#include "base/language.h"
#include "gui/gui.h"

#include <array>

namespace korvel::ui {
namespace {

constexpr project::Triple default_dimensions_m{5.0, 4.0, 2.5};
constexpr project::Triple default_distances_m{0.5, 1.0, 1.0};
// Unbounded, so that a length beyond the room's range is refused with its reason rather than taken as the nearest end.
const gui::FieldOptions metres{.decimals = 2, .speed = 0.01, .suffix = " m", .width = 80};

/// One length of the room; one that the room cannot have keeps the length before it and says why.
bool length_field(gui::Form& form, std::string_view label, double& length_m, Phrase& refusal) {
    const double before = length_m;
    if (!form.number(label, length_m, metres).changed)
        return false;
    if (const PhraseStatus checked = checked_in_both_languages([&] { return app::check_room_length_m(length_m); });
        !checked) {
        length_m = before;
        refusal = checked.error();
        return false;
    }
    refusal = {};
    return true;
}

} // namespace

bool room_geometry_editor(gui::Ui& ui, project::RoomGeometry& geometry) {
    bool changed = false;
    auto triple = [&](std::string_view key, std::string_view label, std::optional<project::Triple>& values,
                      const project::Triple& defaults, const std::array<Text, 3>& names) {
        ui.row([&] {
            bool set = values.has_value();
            if (gui::labelled_toggle(ui, set, label).changed) {
                values = set ? std::optional(defaults) : std::nullopt;
                changed = true;
            }
        });
        if (!values)
            return;
        // Why the last length was refused stays under the lengths until one is taken, in the language in use.
        Phrase& refusal = ui.memory<Phrase>(gui::Id("room_length_refusal").with(key));
        ui.form_grid(label, [&](gui::Form& form) {
            for (std::size_t i = 0; i < 3; ++i)
                changed |= length_field(form, tr(names[i]), (*values)[i], refusal);
        });
        if (!refusal.empty())
            gui::kind_label(ui, gui::StatusKind::Warning, tr(refusal));
    };
    triple("dimensions", tr("Room dimensions", "Dimensions de la pièce"), geometry.dimensions_m, default_dimensions_m,
           {Text{"Length", "Longueur"}, Text{"Width", "Largeur"}, Text{"Height", "Hauteur"}});
    ui.gap();
    triple("distances", tr("Loudspeaker distances", "Distances de l'enceinte"), geometry.surfaces_m,
           default_distances_m,
           {Text{"To the wall behind", "Au mur derrière"}, Text{"To the side wall", "Au mur latéral"},
            Text{"To the floor", "Au sol"}});
    return changed;
}

} // namespace korvel::ui
