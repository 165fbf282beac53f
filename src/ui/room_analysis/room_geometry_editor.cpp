#include "ui/room_analysis/room_geometry_editor.h"

#include "app/room_geometry.h"
#include "base/language.h"
#include "gui/gui.h"

#include <array>

namespace korvel::ui {
namespace {

constexpr project::Triple default_dimensions_m{5.0, 4.0, 2.5};
constexpr project::Triple default_distances_m{0.5, 1.0, 1.0};
const gui::FieldOptions metres{.decimals = 2,
                               .min = app::room_length_range_m.min,
                               .max = app::room_length_range_m.max,
                               .speed = 0.01,
                               .suffix = " m",
                               .width = 80};

} // namespace

bool room_geometry_editor(gui::Ui& ui, project::RoomGeometry& geometry) {
    bool changed = false;
    auto triple = [&](std::string_view label, std::optional<project::Triple>& values, const project::Triple& defaults,
                      const std::array<Text, 3>& names) {
        ui.row([&] {
            bool set = values.has_value();
            if (gui::labelled_toggle(ui, set, label).changed) {
                values = set ? std::optional(defaults) : std::nullopt;
                changed = true;
            }
        });
        if (!values)
            return;
        ui.form_grid(label, [&](gui::Form& form) {
            for (std::size_t i = 0; i < 3; ++i)
                changed |= form.number(tr(names[i]), (*values)[i], metres).changed;
        });
    };
    triple(tr("Room dimensions", "Dimensions de la pièce"), geometry.dimensions_m, default_dimensions_m,
           {Text{"Length", "Longueur"}, Text{"Width", "Largeur"}, Text{"Height", "Hauteur"}});
    ui.gap();
    triple(tr("Loudspeaker distances", "Distances de l'enceinte"), geometry.surfaces_m, default_distances_m,
           {Text{"To the wall behind", "Au mur derrière"}, Text{"To the side wall", "Au mur latéral"},
            Text{"To the floor", "Au sol"}});
    return changed;
}

} // namespace korvel::ui
