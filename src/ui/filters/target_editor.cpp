#include "ui/filters/target_editor.h"

#include "dsp/design/target_curve.h"
#include "ui/filters/target_filters.h"

namespace korvel::ui {
namespace {

constexpr Help help;
constexpr float lists_width = 388;
constexpr float point_field_width = 139;

/// The card of the control points.
struct PointsCard {
    gui::Ui& ui;
    dsp::TargetCurveConfig& config;
    app::TargetRole role;
    std::optional<std::size_t> plot_hovered;
    TargetEditorResult& result;
    std::optional<std::size_t> list_hovered;
    bool typing = false;

    void preset_button(std::string_view name, void (*set_points)(dsp::TargetCurveConfig&)) {
        if (ui.button(name)) {
            set_points(config);
            result.changed = true;
        }
    }

    void presets() {
        ui.label(tr("Initialize from:", "Partir de\u00a0:"));
        preset_button(tr("Flat", "Plate"), dsp::set_flat_target_points);
        if (!app::is_phase(role))
            preset_button("Harman", dsp::set_harman_target_points);
    }

    void file_buttons() {
        result.import_requested = help(
            ui.button(tr("📂 Import", "📂 Importer")), HelpTopic::ImportExport,
            tr("Load the target from a text file: its points in two columns (frequency Hz, gain dB), its filters on #filter lines, which replace these when it has some",
               "Charger la cible depuis un fichier texte\u00a0: ses points sur deux colonnes (fréquence en Hz, gain en dB), ses filtres sur des lignes #filter, qui remplacent ceux-ci s'il en contient"));
        result.export_requested = help(
            ui.button(tr("💾 Export", "💾 Exporter")), HelpTopic::ImportExport,
            tr("Save the target to a text file: its points in two columns (frequency Hz, gain dB), its filters on #filter lines",
               "Enregistrer la cible dans un fichier texte\u00a0: ses points sur deux colonnes (fréquence en Hz, gain en dB), ses filtres sur des lignes #filter"));
    }

    /// True when the pointer is over the field.
    bool point_field(double& value, const gui::FieldOptions& options, std::string_view name) {
        const gui::Response field =
            help(gui::numeric_field(ui, value, options), HelpTopic::EditingPointsInTheList, name);
        result.changed |= field.changed;
        typing |= field.focused;
        return field.hovered;
    }

    /// True when the user asks for the point to be removed.
    bool point_row(std::size_t index) {
        dsp::CurvePoint& point = config.points[index];
        const bool lit = plot_hovered == index;
        const gui::TextStyle number{.color = lit ? ui.themed_text_style().text : ui.themed_text_style().text_muted,
                                    .bold = lit,
                                    .tabular = true};
        bool hovered =
            ui.container({.min_size = {26, 0}}, [&] { ui.label(sformat("#{}", index + 1), number); }).contains_pointer;
        hovered |=
            point_field(point.freq_hz,
                        within(app::target_frequency_range, {.decimals = 0, .speed = 20, .unit = gui::FieldUnit::Hz}),
                        tr("Frequency", "Fréquence"));
        const app::ValueRange range = app::target_value_range(role);
        hovered |=
            app::is_phase(role)
                ? point_field(point.value, within(range, {.decimals = 1, .unit = gui::FieldUnit::Degrees}), "Phase")
                : point_field(point.value, within(range, {.decimals = 1, .speed = 0.1, .unit = gui::FieldUnit::Db}),
                              "Gain");
        if (hovered)
            list_hovered = index;
        return remove_button(ui, config.points.size() > app::min_target_points)
            .tooltip(tr("Remove this point", "Supprimer ce point"))
            .disabled_tooltip(
                tr("Cannot remove (minimum 2 points required)", "Suppression impossible (2 points au minimum)"));
    }

    void point_list() {
        std::optional<std::size_t> removed;
        ui.grid("points", list_grid, [&] {
            ui.style().field_width = point_field_width;
            for (std::size_t index = 0; index < config.points.size(); ++index) {
                if (point_row(index))
                    removed = index;
                ui.end_row();
            }
        });
        result.changed |= removed && app::remove_target_point(config, *removed);
        // A point keeps its row for as long as it is being edited.
        if (!typing && !ui.input().any_down() && !dsp::target_points_sorted(config)) {
            dsp::sort_target_points(config);
            result.changed = true;
        }
    }

    void add_button() {
        if (help(ui.button(tr("+ Add Point", "+ Ajouter un point")), HelpTopic::EditingPointsInTheList,
                 tr("In the widest gap between two points, on the curve",
                    "Dans le plus grand intervalle entre deux points, sur la courbe"))) {
            const dsp::CurvePoint point = dsp::new_target_point(config);
            dsp::insert_target_point(config, point.freq_hz, point.value);
            result.changed = true;
        }
    }

    void show() {
        ui.titled_card(tr("Control Points", "Points de contrôle"), [&] {
            ui.row([&] { presets(); });
            ui.row([&] { file_buttons(); });
            ui.gap();
            point_list();
            ui.gap();
            add_button();
        });
    }
};

} // namespace

TargetEditorResult show_target_curve_editor(gui::Ui& ui, dsp::TargetCurveConfig& config, const TargetView& view,
                                            const std::optional<DriverTag>& tag) {
    gui::section_title_row(ui,
                           app::is_phase(view.role)
                               ? tr("Phase Target Configuration", "Configuration de la cible de phase")
                               : tr("Target Curve Configuration", "Configuration de la courbe cible"),
                           [&] {
                               if (tag)
                                   ui.row_from_right([&] { gui::status_chip(ui, tag->name, tag->colour); });
                           });

    TargetEditorResult result;
    auto& plot_hovered = ui.memory<std::optional<std::size_t>>("target_curve_highlight");
    PointsCard points{ui, config, view.role, plot_hovered, result};
    ui.panel(gui::Side::Left, "lists", {.width = lists_width, .separator = false, .frame = gui::Frame{}}, [&] {
        ui.scroll_area("cards", {.keep_gutter = true}, [&] {
            points.show();
            result.changed |= show_target_filters(ui, config.filters, view.role, view.nyquist_hz);
        });
    });
    gui::section_card(ui, {}, [&] {
        const PreviewEdit edit = target_curve_preview_plot(ui, config, view, points.list_hovered);
        result.changed |= edit.changed;
        // The list was drawn before the plot, and has yet to show what happened there.
        if (std::exchange(plot_hovered, edit.hovered_point) != edit.hovered_point || result.changed)
            ui.request_repaint();
    });
    return result;
}

} // namespace korvel::ui
