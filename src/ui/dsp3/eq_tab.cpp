#include "ui/dsp3/eq_tab.h"

#include "app/dsp3/eq_curve.h"
#include "base/format.h"
#include "base/language.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace korvel::ui::dsp3_view {

using namespace dsp3;
using app::EqPlotGeometry;

namespace {

constexpr float curve_height = 260;

constexpr std::array<std::uint32_t, 9> band_palette{0xEE843A, 0xE2BC34, 0x8EC64A, 0x34BA8A, 0x2EB2D6,
                                                    0x4A8CF0, 0x8670F0, 0xB866E4, 0xE862B2};

struct EqKindName {
    EqKind kind;
    std::string_view name;
    Text hover;
};
constexpr std::array<EqKindName, 3> eq_kinds{{{EqKind::BoostCut, "BoostCut", {"Peak", "Cloche"}},
                                              {EqKind::ShelfLo, "ShelfLo", {"Low shelf", "Plateau grave"}},
                                              {EqKind::ShelfHi, "ShelfHi", {"High shelf", "Plateau aigu"}}}};

std::string_view kind_name(EqKind kind) {
    return eq_kinds.at(static_cast<std::size_t>(kind)).name;
}

gui::Color band_colour(const gui::ThemePalette& theme, std::size_t index) {
    const gui::Color colour = gui::Color::hex(band_palette[index % band_palette.size()]);
    return theme.dark ? colour : colour.mixed(gui::black, 0.3F);
}

double linear_channel(std::uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(gui::Color colour) {
    return 0.2126 * linear_channel(colour.r) + 0.7152 * linear_channel(colour.g) + 0.0722 * linear_channel(colour.b);
}

// Near-black or white, whichever stands out more on the disc (WCAG contrast ratio).
gui::Color number_colour(gui::Color disc) {
    constexpr gui::Color near_black = gui::Color::rgb(16, 16, 20);
    const double l = luminance(disc);
    const auto ratio = [&](double other) { return (std::max(l, other) + 0.05) / (std::min(l, other) + 0.05); };
    return ratio(luminance(near_black)) >= ratio(1.0) ? near_black : gui::white;
}

void draw_band_marker(const gui::Painter& painter, const gui::ThemePalette& theme, std::size_t index, bool on,
                      bool highlighted, gui::Vec2 centre) {
    const float radius = highlighted ? 9.5F : 8.0F;
    const gui::Color colour = band_colour(theme, index);
    const std::string number = sformat("{}", index + 1);
    if (on) {
        painter.circle(centre, radius, colour);
        painter.text(centre, gui::anchor::center, number, {.size = 10.5F, .color = number_colour(colour)});
        return;
    }
    painter.circle(centre, radius, theme.extreme_fill, {1.5F, colour.faded(0.7F)});
    painter.text(centre, gui::anchor::center, number, {.size = 10.5F, .color = theme.text_muted});
}

bool is_band_on(const EqSection& section) {
    const auto* band = std::get_if<EqBand>(&section);
    return band != nullptr && band->enabled;
}

// ---- The curve ----

std::string axis_freq_label(double freq_hz) {
    if (freq_hz < 1000.0)
        return sformat("{}", app::round_significant(freq_hz, 3));
    return user_format("{}k", app::round_significant(freq_hz / 1000.0, 3));
}

std::string band_freq_text(double freq_hz) {
    if (freq_hz < 1000.0)
        return user_format("{} Hz", app::round_significant(freq_hz, 4));
    return user_format("{} kHz", app::round_significant(freq_hz / 1000.0, 4));
}

struct PlotFrame {
    gui::Rect area;
    EqPlotGeometry geometry;

    gui::Rect plot() const {
        return {{geometry.left, geometry.top}, {geometry.left + geometry.width, geometry.top + geometry.height}};
    }
    gui::Vec2 point_at(const app::EqPoint& point) const {
        const double freq = std::isnan(point.freq_hz)
                                ? app::eq_curve_min_hz
                                : std::clamp(point.freq_hz, app::eq_curve_min_hz, app::eq_curve_max_hz);
        const double gain =
            std::isnan(point.gain_db) ? 0.0 : std::clamp(point.gain_db, -geometry.range_db, geometry.range_db);
        return {geometry.x_of(freq), geometry.y_of(gain)};
    }
};

std::optional<std::size_t> hit_test(const PlotFrame& frame, const InputEq& bands, gui::Vec2 pointer) {
    const std::vector<std::size_t> order = app::eq_point_order(bands, std::nullopt);
    const auto distance = [&](std::size_t i) {
        const gui::Vec2 p = frame.point_at(*app::eq_point_position(bands, i));
        return std::hypot(p.x - pointer.x, p.y - pointer.y);
    };
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (distance(*it) <= 9.5F)
            return *it;
    std::optional<std::size_t> nearest;
    for (const std::size_t i : order)
        if (distance(i) <= 12.0F && (!nearest || distance(i) < distance(*nearest)))
            nearest = i;
    return nearest;
}

void paint_grid(const gui::Painter& painter, const gui::ThemePalette& theme, const PlotFrame& frame) {
    const gui::Rect plot = frame.plot();
    const EqPlotGeometry& g = frame.geometry;
    const gui::Color grid = theme.text_muted;
    const gui::TextStyle label_style{.size = 10.5F, .color = theme.text_muted};
    for (double decade = 10; decade <= 10000; decade *= 10)
        for (int l = 1; l <= 9; ++l) {
            const double f = l * decade;
            if (f < app::eq_curve_min_hz || f > app::eq_curve_max_hz)
                continue;
            const float x = g.x_of(f);
            painter.vline(x, plot.top(), plot.bottom(), {1, grid.faded(l == 1 ? 0.30F : 0.14F)});
            if (l == 1 || l == 2 || l == 5)
                painter.text({x, plot.bottom() + 10}, gui::anchor::top, axis_freq_label(f), label_style);
        }
    const double step = g.range_db <= 18.0 ? 3.0 : 6.0;
    for (double gain = -step * std::floor(g.range_db / step); gain <= g.range_db + 1e-9; gain += step) {
        const bool six = std::fmod(std::abs(gain), 6.0) < 1e-9;
        const float opacity = gain == 0.0 ? 0.55F : six ? 0.30F : 0.14F;
        const float y = g.y_of(gain);
        painter.hline(plot.left(), plot.right(), y, {1, grid.faded(opacity)});
        if (six)
            painter.text({plot.left() - 14, y}, gui::anchor::right,
                         gain == 0.0 ? std::string("0") : sformat("{:+}", static_cast<int>(gain)), label_style);
    }
}

void paint_curves(const gui::Painter& painter, const gui::ThemePalette& theme, const PlotFrame& frame,
                  const app::EqCurves& curves, std::optional<std::size_t> highlight, bool preset_on) {
    const auto& freqs = app::eq_curve_freqs();
    std::vector<float> xs(freqs.size());
    for (std::size_t k = 0; k < freqs.size(); ++k)
        xs[k] = frame.geometry.x_of(freqs[k]);
    const auto line_of = [&](const std::vector<double>& level) {
        std::vector<gui::Vec2> points(level.size());
        for (std::size_t k = 0; k < level.size(); ++k)
            points[k] = {xs[k], frame.geometry.y_of(level[k])};
        return points;
    };
    const float zero_y = frame.geometry.y_of(0.0);
    for (std::size_t i = 0; i < curves.sections.size(); ++i) {
        if (!curves.sections[i])
            continue;
        const gui::Color colour = band_colour(theme, i);
        const std::vector<gui::Vec2> line = line_of(*curves.sections[i]);
        if (highlight == i) {
            auto mesh = std::make_shared<gui::Mesh>();
            const gui::Color fill = colour.faded(0.22F);
            for (const gui::Vec2& p : line) {
                mesh->vertices.push_back({p, fill});
                mesh->vertices.push_back({{p.x, zero_y}, fill});
            }
            for (std::uint32_t k = 0; k + 1 < line.size(); ++k) {
                const std::uint32_t a = 2 * k;
                mesh->indices.insert(mesh->indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
            }
            painter.mesh(std::move(mesh));
            painter.polyline(line, {1.5F, colour});
        } else {
            painter.polyline(line, {1.0F, colour.faded(theme.dark ? 0.55F : 0.80F)});
        }
    }
    painter.polyline(line_of(curves.total), {2.5F, preset_on ? theme.accent : theme.text_muted});
}

void paint_band_label(const gui::Ui& ui, const gui::Painter& painter, const gui::ThemePalette& theme,
                      const PlotFrame& frame, const InputEq& bands, std::size_t index, bool dragging, bool q_mode) {
    const auto band = app::displayed_band(bands.sections[index], index);
    if (!band)
        return;
    std::string first = trf("Band {}", "Bande {}", index + 1);
    if (!band->enabled)
        first += sformat(" ({})", tr("off", "désactivée"));
    first += sformat(" · {}", kind_name(band->kind));
    const std::string second = user_format("{} · Q\u00a0{} · {:+.1}\u00a0dB", band_freq_text(band->freq_hz),
                                           app::round_significant(band->q, 3), band->gain_db);
    const gui::TextStyle first_style{.size = 11.0F, .color = theme.text_secondary};
    const gui::TextStyle second_style{.size = 12.5F, .color = dragging ? theme.text : theme.text_secondary};
    const gui::Vec2 s1 = ui.text_size(first, first_style);
    const gui::Vec2 s2 = ui.text_size(second, second_style);
    const gui::Vec2 size{std::max(s1.x, s2.x) + 14, s1.y + s2.y + 10};
    const gui::Vec2 p = frame.point_at({band->freq_hz, band->gain_db});
    const std::array<gui::Rect, 4> around{
        gui::Rect::anchored({p.x, p.y - 18}, gui::anchor::bottom, size),
        gui::Rect::anchored({p.x, p.y + 18}, gui::anchor::top, size),
        gui::Rect::anchored({p.x + 18, p.y}, gui::anchor::left, size),
        gui::Rect::anchored({p.x - 18, p.y}, gui::anchor::right, size),
    };
    const std::array<std::size_t, 4> order =
        q_mode ? std::array<std::size_t, 4>{2, 3, 0, 1} : std::array<std::size_t, 4>{0, 1, 2, 3};
    const auto inside = [&](gui::Rect box) {
        const gui::Vec2 shift{
            std::max(0.0F, frame.area.left() - box.left()) + std::min(0.0F, frame.area.right() - box.right()),
            std::max(0.0F, frame.area.top() - box.top()) + std::min(0.0F, frame.area.bottom() - box.bottom())};
        return box.translated(shift);
    };
    const auto covers_point = [&](const gui::Rect& box) {
        for (const std::size_t other : app::eq_point_order(bands, std::nullopt))
            if (other != index && box.expanded(8).contains(frame.point_at(*app::eq_point_position(bands, other))))
                return true;
        return false;
    };
    std::optional<gui::Rect> chosen;
    for (const std::size_t i : order)
        if (const gui::Rect box = inside(around[i]); !box.expanded(8).contains(p) && !covers_point(box)) {
            chosen = box;
            break;
        }
    for (const std::size_t i : order)
        if (const gui::Rect box = inside(around[i]); !chosen && !box.contains(p))
            chosen = box;
    const gui::Rect box = chosen.value_or(inside(around[order[0]]));
    painter.box(box, {.fill = theme.window_fill, .stroke = {1, band_colour(theme, index)}, .radius = 5});
    painter.text({box.left() + 7, box.top() + 4}, gui::anchor::top_left, first, first_style);
    painter.text({box.left() + 7, box.top() + 4 + s1.y + 2}, gui::anchor::top_left, second, second_style);
}

} // namespace

CurveEdit eq_curve_editor(gui::Ui& ui, app::CurveDrag& drag, InputEq& bands, std::optional<std::size_t> highlight,
                          float height, bool preset_on) {
    CurveEdit edit;
    const gui::ThemePalette& theme = ui.themed_text_style();
    const gui::Response area = ui.allocate({ui.available_width(), height}, gui::Sense::Hover, "dsp3_eq_curve");
    const gui::Rect rect = area.rect;
    PlotFrame frame{
        rect, {rect.left() + 46, rect.top() + 10, std::max(1.0F, rect.width() - 60), std::max(1.0F, height - 36)}};
    const bool enabled = ui.enabled();
    if (!enabled)
        drag.active = false;
    frame.geometry.range_db = drag.active ? drag.range_db : app::eq_gain_range_db(bands, app::eq_curves(bands).total);

    gui::Input& input = ui.input();
    std::optional<std::size_t> picked;
    if (!drag.active && enabled && input.pointer)
        picked = hit_test(frame, bands, *input.pointer);
    const std::vector<std::size_t> order = app::eq_point_order(bands, drag.active ? std::optional(drag.band) : picked);
    std::optional<std::size_t> plot_hover;
    for (const std::size_t i : order) {
        const gui::Vec2 at = frame.point_at(*app::eq_point_position(bands, i));
        gui::Response point = ui.interact(gui::Rect{at, at}.expanded(12), gui::Id("dsp3_eq_point").at(i),
                                          enabled ? gui::Sense::Drag : gui::Sense::Hover);
        const std::string name = sformat("EQ point {}", i + 1);
        ui.describe(point, {.role = gui::Role::Other, .label = name});
        if (!enabled)
            continue;
        const gui::Vec2 offset = input.last_pointer - input.press_origin;
        if (point.drag_started) {
            drag = {.band = i,
                    .range_db = frame.geometry.range_db,
                    .anchor = *app::displayed_band(bands.sections[i], i),
                    .q_mode = point.button == gui::MouseButton::Secondary || input.modifiers.ctrl,
                    .fine = input.modifiers.shift,
                    .active = true};
        }
        if (drag.active && drag.band == i && (point.dragged || point.drag_started)) {
            if (input.modifiers.shift != drag.fine) {
                drag.anchor = *app::displayed_band(bands.sections[i], i);
                drag.anchor_dx = offset.x;
                drag.anchor_dy = offset.y;
                drag.fine = input.modifiers.shift;
            }
            const EqBand next = app::dragged_band(drag.anchor, offset.x - drag.anchor_dx, offset.y - drag.anchor_dy,
                                                  drag.q_mode, drag.fine, frame.geometry);
            if (EqSection(next) != bands.sections[i] &&
                !(std::holds_alternative<EqOff>(bands.sections[i]) && next == drag.anchor)) {
                bands.sections[i] = next;
                edit.changed = true;
            }
        }
        if (point.drag_ended)
            drag.active = false;
        if (point.double_clicked) {
            if (auto band = app::displayed_band(bands.sections[i], i); band && band->gain_db != 0.0) {
                band->gain_db = 0.0;
                bands.sections[i] = *band;
                edit.changed = true;
            }
        }
        point.context_menu([&] { edit.changed |= eq_band_menu(ui, bands.sections[i], i); });
        if (point.hovered || (drag.active && drag.band == i))
            plot_hover = i;
        const bool dragged = drag.active && drag.band == i;
        const bool q_cursor = dragged ? drag.q_mode : input.modifiers.ctrl;
        if (dragged || point.hovered)
            ui.set_cursor(q_cursor ? gui::Cursor::ResizeVertical : dragged ? gui::Cursor::Grabbing : gui::Cursor::Grab);
    }
    if (drag.active && !input.any_down())
        drag.active = false;

    const std::optional<std::size_t> shown = drag.active  ? std::optional(drag.band)
                                             : plot_hover ? plot_hover
                                                          : highlight;
    const app::EqCurves curves = app::eq_curves(bands);
    const gui::Painter painter = ui.painter().clipped(rect);
    const gui::Rect plot = frame.plot();
    painter.fill(plot, theme.extreme_fill, 4);
    paint_grid(painter, theme, frame);
    paint_curves(painter, theme, frame, curves, shown, preset_on);
    painter.outline(plot, {1, theme.border}, 4);
    const gui::Painter points = ui.painter().clipped(plot.expanded(13));
    for (const std::size_t i : app::eq_point_order(bands, shown))
        draw_band_marker(points, theme, i, is_band_on(bands.sections[i]), shown == i,
                         frame.point_at(*app::eq_point_position(bands, i)));
    const std::optional<std::size_t> labelled = drag.active ? std::optional(drag.band) : plot_hover;
    if (labelled)
        paint_band_label(ui, painter, theme, frame, bands, *labelled, drag.active, drag.active && drag.q_mode);
    edit.hovered = drag.active ? std::optional(drag.band) : plot_hover;
    return edit;
}

bool eq_band_menu(gui::Ui& ui, EqSection& section, std::size_t index) {
    auto shown = app::displayed_band(section, index);
    if (!shown)
        return false;
    const EqSection before = section;
    EqBand band = *shown;
    gui::ui_heading_label(ui, trf("Band {}", "Bande {}", index + 1));
    for (const EqKindName& kind : eq_kinds)
        if (gui::selectable(ui, band.kind == kind.kind, kind.name)
                .on_hover_help(tr(kind.hover), settings_anchor)
                .clicked) {
            band.kind = kind.kind;
            section = band;
            ui.close_popup();
        }
    if (gui::checkbox(ui, band.enabled, tr("Band on", "Bande active")))
        section = band;
    if (ui.button(tr("Gain to 0 dB", "Gain à 0 dB")).clicked) {
        band.gain_db = 0.0;
        section = band;
        ui.close_popup();
    }
    if (ui.button(tr("Default band settings", "Réglages par défaut de la bande")).clicked) {
        section = default_eq_band(index);
        ui.close_popup();
    }
    return section != before;
}

GridEdit eq_band_grid(gui::Ui& ui, InputEq& bands, std::optional<std::size_t> highlight) {
    GridEdit edit;
    const gui::ThemePalette& theme = ui.themed_text_style();
    ui.grid("dsp3_eq_grid", {.spacing = {10, 4}}, [&] {
        for (const std::string_view header :
             {std::string_view(), std::string_view(), std::string_view("Type"),
              std::string_view(tr("Frequency", "Fréquence")), std::string_view("Q"), std::string_view("Gain")})
            header.empty() ? (void)ui.allocate({1, 1}) : (void)gui::field_label(ui, header);
        ui.end_row();
        for (std::size_t i = 0; i < eq_section_count; ++i) {
            EqSection& section = bands.sections[i];
            bool hovered = false;
            const auto note = [&](const gui::Response& r) { hovered |= r.hovered || r.contains_pointer; };
            ui.with_id(gui::Id("dsp3_eq_row").at(i), [&] {
                const gui::Response marker = ui.allocate({26, 24}, gui::Sense::Hover, "marker");
                draw_band_marker(ui.painter(), theme, i, is_band_on(section), highlight == i, marker.rect.center());
                note(marker);
                if (auto* band = std::get_if<EqBand>(&section)) {
                    const auto on = gui::toggle_switch(ui, band->enabled, trf("Band {}", "Bande {}", i + 1));
                    note(on);
                    edit.changed |= on.changed;
                    const auto combo = gui::combo_box(ui, gui::Id("dsp3_eq_type").at(i), kind_name(band->kind), [&] {
                        for (const EqKindName& kind : eq_kinds)
                            if (gui::selectable(ui, band->kind == kind.kind, kind.name)
                                    .on_hover_help(tr(kind.hover), settings_anchor)
                                    .clicked &&
                                band->kind != kind.kind) {
                                band->kind = kind.kind;
                                edit.changed = true;
                            }
                    });
                    note(combo);
                    const auto field = [&](double& value, const gui::FieldOptions& options) {
                        const auto r = gui::numeric_field(ui, value, options);
                        note(r);
                        edit.changed |= r.changed;
                    };
                    field(band->freq_hz, {.max_decimals = 1,
                                          .min = app::eq_edit_min_hz,
                                          .max = app::eq_edit_max_hz,
                                          .speed = 1,
                                          .suffix = " Hz",
                                          .width = 80});
                    field(band->q, {.max_decimals = 3,
                                    .min = app::eq_edit_min_q,
                                    .max = app::eq_edit_max_q,
                                    .speed = 0.01,
                                    .width = 56});
                    field(band->gain_db, {.max_decimals = 2,
                                          .min = -app::eq_edit_max_gain_db,
                                          .max = app::eq_edit_max_gain_db,
                                          .speed = 0.05,
                                          .suffix = " dB",
                                          .width = 70});
                } else if (std::holds_alternative<EqOff>(section)) {
                    bool on = false;
                    const auto r = gui::toggle_switch(ui, on, trf("Band {}", "Bande {}", i + 1));
                    note(r);
                    if (r.changed) {
                        section = default_eq_band(i);
                        edit.changed = true;
                    }
                    note(ui.label(tr("Off", "Désactivé")));
                    for (int empty = 0; empty < 3; ++empty) // frequency, Q, gain
                        ui.allocate({1, 1});
                } else {
                    ui.allocate({1, 1});
                    note(gui::ui_hint_label(
                        ui, tr("Custom biquad (from a Korvel upload)", "Biquad personnalisé (envoyé par Korvel)")));
                    ui.allocate({1, 1});
                    ui.allocate({1, 1});
                    const auto r = ui.button(tr("Replace", "Remplacer"));
                    note(r);
                    if (r.clicked) {
                        section = default_eq_band(i);
                        edit.changed = true;
                    }
                }
            });
            ui.end_row();
            if (hovered && !edit.hovered)
                edit.hovered = i;
        }
    });
    return edit;
}

bool eq_tab_body(gui::Ui& ui, DeviceView& view, app::EqTabState& tab) {
    const Dsp3Device& device = view.device;
    const std::optional<std::string> guard = view.blocked(ProtectionItem::Equalizer);
    const bool can_write = !guard;
    const bool preset_on =
        tab.preset >= 1 && tab.preset <= 3 && (device.status.preset_config[tab.preset - 1] & preset_eq_on_bit) != 0;
    std::optional<Dsp3Job> job;
    bool write = false;
    ui.row([&] {
        ui.label(tr("Preset", "Preset"));
        gui::segmented_choice(ui, {}, false, [&] {
            for (std::uint8_t p = 1; p <= 3; ++p)
                if (gui::selectable(ui, tab.preset == p, sformat("{}", p)).clicked && tab.preset != p) {
                    tab.preset = p;
                    tab.bands.reset();
                    tab.read_failed = false;
                    tab.dirty = false;
                }
        });
        ui.space(12);
        ui.enabled_if(can_write, guard.value_or(""), [&] {
            bool on = preset_on;
            auto toggle = gui::toggle_switch(ui, on, tr("Equalizer on", "Égaliseur activé"));
            if (guard)
                toggle.disabled_tooltip(*guard);
            else
                toggle.on_hover_help(
                    tr("Switch this preset's equalizer on or off.", "Activer ou désactiver l'égaliseur de ce preset."),
                    settings_anchor);
            if (toggle.changed)
                job = devices::dsp3::job::EqActive{on, tab.preset};
        });
        ui.label("EQ");
        ui.space(12);
        gui::help_marker(
            ui,
            tr("On the curve: drag a point for its frequency and gain; drag it up or down with the right button (or "
               "Ctrl / Cmd) for its Q, a narrower band upwards; Shift while dragging for fine moves; double-click for "
               "a gain of 0 dB; right-click for its type, on / off and defaults. A band that is off shows as a ring, "
               "and comes on when dragged.",
               "Sur la courbe\u00a0: faites glisser un point pour sa fréquence et son gain\u00a0; faites-le glisser "
               "vers le haut ou le bas avec le bouton droit (ou Ctrl / Cmd) pour son Q, une bande plus étroite vers le "
               "haut\u00a0; Maj en glissant pour un réglage fin\u00a0; double-clic pour un gain de 0 dB\u00a0; clic "
               "droit pour son type, l'activation et les réglages par défaut. Une bande désactivée est un anneau, et "
               "s'active quand on la fait glisser."),
            settings_anchor);
    });

    std::optional<std::size_t> grid_hover;
    if (tab.bands) {
        ui.enabled_if(can_write, guard.value_or(""), [&] {
            const CurveEdit curve = eq_curve_editor(ui, tab.drag, *tab.bands, tab.grid_hover, curve_height, preset_on);
            tab.curve_hover = curve.hovered;
            tab.dirty |= curve.changed;
            ui.space(6);
            const GridEdit grid = eq_band_grid(ui, *tab.bands, tab.curve_hover);
            tab.dirty |= grid.changed;
            grid_hover = grid.hovered;
        });
    } else if (tab.read_failed) {
        gui::ui_hint_label(
            ui, tr("The equalizer of this preset could not be read.", "L'égaliseur de ce preset n'a pas pu être lu."));
    } else {
        if (!tab.read_requested && view.idle()) {
            view.offer(devices::dsp3::job::ReadInputEq{tab.preset});
            tab.read_requested = true;
        }
        gui::spinner(ui);
    }

    ui.wrapping_row([&] {
        ui.enabled_if(can_write, guard.value_or(""), [&] {
            auto upload = ui.button(tr("Upload to DSP", "Envoyer au DSP"));
            if (guard)
                upload.disabled_tooltip(*guard);
            else
                upload.on_hover_help(trf("Write these bands to preset {} of the module.",
                                         "Écrire ces bandes dans le preset {} du module.", tab.preset),
                                     settings_anchor);
            if (upload.clicked && tab.bands) {
                job = devices::dsp3::job::WriteInputEq{*tab.bands, false, tab.preset};
                write = true;
            }
            if (ui.button(tr("Upload to all presets", "Envoyer à tous les presets")).clicked && tab.bands) {
                job = devices::dsp3::job::WriteInputEq{*tab.bands, true, tab.preset};
                write = true;
            }
            if (ui.button(tr("Default EQ", "EQ par défaut"))
                    .on_hover_help(tr("The HFD default bands (flat, not written yet).",
                                      "Les bandes par défaut de HFD (neutres, pas encore écrites)."),
                                   settings_anchor)
                    .clicked) {
                tab.bands = default_input_eq();
                tab.dirty = true;
            }
        });
        ui.space(8);
        if (gui::icon_button(ui, "📋").tooltip(tr("Copy the 9 sections", "Copier les 9 sections")).clicked) {
            if (tab.bands)
                tab.clipboard = tab.bands->sections;
            else
                tab.clipboard.reset();
        }
        if (gui::icon_button(ui, "📥", can_write && tab.clipboard)
                .tooltip(tr("Paste the copied sections (not written yet)",
                            "Coller les sections copiées (pas encore écrites)"))
                .clicked) {
            if (!tab.bands)
                tab.bands = InputEq{};
            tab.bands->sections = *tab.clipboard;
            tab.dirty = true;
        }
    });
    if (tab.bands)
        tab.grid_hover = grid_hover;
    const bool offered = job && view.idle();
    view.offer(std::move(job));
    return offered && write;
}

} // namespace korvel::ui::dsp3_view
