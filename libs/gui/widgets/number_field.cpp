#include "gui/widgets/number_field.h"

#include "base/format.h"
#include "base/language.h"
#include "base/unicode.h"
#include "gui/widgets/containers.h"
#include "gui/widgets/control.h"
#include "gui/widgets/text_box.h"

namespace korvel::gui {
namespace {

constexpr float least_field_width = 40;
constexpr float default_track_width = 110;
constexpr float knob_radius = 7;
constexpr double fine_factor = 0.1;
constexpr int most_automatic_decimals = 6;
constexpr float range_note_gap = 2;

/// A number while it is typed.
struct Typing {
    std::string text;
    TextBoxState box;
    double original = 0;
    float width = 0;
    bool edited = false; ///< Until then the shown digits must not replace the exact value.
};

/// What a field says under it once it has taken a number typed beyond its range and kept the end in its place, so
/// that the user sees why the number is not the one typed. It stays until the field is edited again, its value changes
/// otherwise or another field is typed in.
struct KeptEndNote {
    std::string text;
    double value = 0; ///< The end that was kept.
};

struct FieldState {
    std::optional<Typing> typing;
    double dragged_value = 0; ///< Not rounded, so that slow movement adds up.
    std::optional<KeptEndNote> kept_end;
};

std::string_view suffix_of(const FieldOptions& options) {
    constexpr std::string_view units[] = {"", " Hz", " dB", " ms", "%", "°"};
    return options.unit == FieldUnit::None ? options.suffix : units[std::size_t(options.unit)];
}

double rounded_to(double value, int decimals) {
    return parse_double(sformat("{:.{}}", value, decimals)).value_or(value) + 0.0;
}

/// The decimals that it takes to see a change of this size.
int decimals_of_step(double step) {
    return std::clamp(saturate_cast<int>(std::ceil(-std::log10(std::abs(step)) - 1e-9)), 0, most_automatic_decimals);
}

int least_decimals(const FieldOptions& options) {
    return options.decimals.value_or(options.slider_step ? 2 : decimals_of_step(options.speed));
}

int most_decimals(const FieldOptions& options) {
    const int least = least_decimals(options);
    return std::max(least, options.max_decimals.value_or(options.decimals || options.slider_step ? least : least + 2));
}

std::string digits_of(double value, const FieldOptions& options) {
    if (options.format)
        return options.format(value);
    const int most = most_decimals(options);
    int decimals = least_decimals(options);
    while (decimals < most && rounded_to(value, decimals) != rounded_to(value, most))
        ++decimals;
    return format_field_value(value, decimals);
}

std::string shown_text(double value, const FieldOptions& options) {
    return sformat("{}{}{}", options.prefix, digits_of(value, options), suffix_of(options));
}

TypedNumber typed_value(const Typing& typing, const FieldOptions& options) {
    return options.parse ? options.parse(typing.text) : parse_field_text(typing.text);
}

/// What is said under a field while it is typed in.
struct TypingNote {
    std::string text;
    bool refused = false; ///< Else the number is beyond the range, and the field keeps its end.
};

/// Why a typed text is not taken, and the value that the field keeps meanwhile.
std::string refusal_text(const TypedNumberRefusal& refusal, const std::string& kept) {
    switch (refusal.fault) {
    case TypedNumberFault::Empty:
        return trf("Type a number\nThe value stays {}", "Tapez un nombre\nLa valeur reste {}", kept);
    case TypedNumberFault::Ambiguous:
        return trf("{} or {}?\nThe value stays {}", "{} ou {}\u00a0?\nLa valeur reste {}", refusal.as_decimals,
                   refusal.as_grouped, kept);
    case TypedNumberFault::Grouped:
        return trf("Type {} (no thousands separator)\nThe value stays {}",
                   "Tapez {} (sans séparateur de milliers)\nLa valeur reste {}", refusal.as_grouped, kept);
    case TypedNumberFault::TooLarge:
        return trf("Too large\nThe value stays {}", "Trop grand\nLa valeur reste {}", kept);
    case TypedNumberFault::NotNumber: break;
    }
    return trf("Not a number\nThe value stays {}", "Pas un nombre\nLa valeur reste {}", kept);
}

/// Why a typed text is refused, or what the field keeps in place of a number beyond its range.
std::optional<TypingNote> typing_note(const Typing& typing, const FieldOptions& options) {
    if (!typing.edited)
        return std::nullopt;
    const TypedNumber typed = typed_value(typing, options);
    if (!typed)
        return TypingNote{refusal_text(typed.error(), shown_text(typing.original, options)), true};
    if (*typed < options.min)
        return TypingNote{trf("At least {}", "Au moins {}", shown_text(options.min, options))};
    if (*typed > options.max)
        return TypingNote{trf("At most {}", "Au plus {}", shown_text(options.max, options))};
    return std::nullopt;
}

/// What the field keeps in place of a typed number beyond its range; nothing for a number within it or a refused text.
std::optional<std::string> range_note(const Typing& typing, const FieldOptions& options) {
    std::optional<TypingNote> note = typing_note(typing, options);
    if (!note || note->refused)
        return std::nullopt;
    return std::move(note->text);
}

/// Stores what the user entered, within the range; a limit that is not a number is ignored.
void store(double& value, double entered, const FieldOptions& options, Response& response) {
    if (!std::isfinite(entered))
        return;
    if (const double step = options.slider_step.value_or(0); step > 0)
        entered = rounded_to(std::round(entered / step) * step, 12);
    entered = clamp_to(entered, options.min, options.max);
    response.changed |= entered != value;
    value = entered;
}

void restore(double& value, const Typing& typing, Response& response) {
    response.changed |= value != typing.original;
    value = typing.original;
}

/// Takes the number of the whole text, or goes back to the value from before the typing: never one of a part of it.
void store_typed(double& value, const Typing& typing, const FieldOptions& options, Response& response) {
    if (!typing.edited)
        return;
    if (const TypedNumber typed = typed_value(typing, options))
        store(value, *typed, options, response);
    else
        restore(value, typing, response);
}

void restart_text(Typing& typing, double value, const FieldOptions& options) {
    typing.text = digits_of(value, options);
    typing.box.editor.select_all(typing.text);
    typing.edited = false;
}

/// Up and Down change the value by one point of dragging, and at least by its last digit.
void step_with_keys(Ui& ui, double& value, Typing& typing, const FieldOptions& options, Response& response) {
    const int steps = int(ui.input().take_key(Key::Up).has_value()) - int(ui.input().take_key(Key::Down).has_value());
    if (steps == 0)
        return;
    const int decimals = most_decimals(options);
    const double step = std::max(options.slider_step.value_or(options.speed), std::pow(10.0, -decimals));
    store_typed(value, typing, options, response);
    store(value, rounded_to(value + steps * step, decimals), options, response);
    restart_text(typing, value, options);
}

/// Types in the field; returns the note of a number beyond the range that Enter took, which the field goes on saying.
std::optional<std::string> type_number(Ui& ui, double& value, Typing& typing, const FieldOptions& options,
                                       Response& response) {
    step_with_keys(ui, value, typing, options, response);
    Response box = response;
    const bool escaped = text_box(ui, box, typing.text, typing.box, {.style = {.tabular = true}});
    typing.edited |= box.changed;
    response.submitted = box.submitted;
    response.dragged = response.drag_started = response.drag_ended = false;
    if (escaped && typing.edited) {
        restore(value, typing, response);
        typing.edited = false;
    }
    if (box.submitted || (box.changed && !options.disable_default_switch))
        store_typed(value, typing, options, response);
    if (box.submitted && typing.edited && !typed_value(typing, options)) {
        // A refused text stays in the field with its note, to be mended; Escape or leaving the field drops it.
        ui.set_focus(response.id);
        response.submitted = false;
        return std::nullopt;
    }
    std::optional<std::string> taken_beyond = box.submitted ? range_note(typing, options) : std::nullopt;
    typing.edited &= !box.submitted;
    return taken_beyond;
}

void drag_number(Ui& ui, double& value, double& dragged_value, const FieldOptions& options, Response& response) {
    if (response.drag_started)
        dragged_value = std::isfinite(value) ? value : 0;
    if (!response.dragged_by(MouseButton::Primary) || response.drag_delta.x == 0)
        return;
    const double speed = options.speed * (ui.input().modifiers.shift ? fine_factor : 1);
    dragged_value = clamp_to(dragged_value + response.drag_delta.x * speed, options.min, options.max);
    const int decimals = std::clamp(decimals_of_step(speed), least_decimals(options), most_decimals(options));
    store(value, options.format ? dragged_value : rounded_to(dragged_value, decimals), options, response);
}

void paint_number(Ui& ui, const Response& response, std::string_view text) {
    const WidgetStateColours& colours = state_colours(response);
    const Painter painter = ui.painter();
    painter.box(response.rect,
                {.fill = colours.weak_fill, .stroke = {1, colours.stroke}, .radius = metrics::control_radius});
    painter.text(response.rect.center(), anchor::center, text, {.color = colours.text, .tabular = true});
    response.cursor(Cursor::ResizeHorizontal);
}

/// Whether the field still holds the end that it kept: the same number, seen through a float or an integer.
bool holds_kept_end(double value, const KeptEndNote& note) {
    return std::abs(value - note.value) <= 1e-6 * std::max(1.0, std::abs(note.value));
}

void show_typing_note(Ui& ui, const Response& field, const TypingNote& note) {
    const ThemePalette& theme = ui.themed_text_style();
    ui.overlay(field.id.with("range note"),
               {.position = {field.rect.left(), field.rect.bottom() + range_note_gap},
                .level = Level::Tooltip,
                .interactive = false,
                .layout = {.frame = popup_frame(theme, Margin::symmetric(6, 3))}},
               [&] { ui.label(note.text, {.color = note.refused ? theme.error : theme.warning}); });
}

float text_width(Ui& ui, std::string_view text) {
    return ui.text_size(text, {.tabular = true}).x + 2 * text_box_padding.x;
}

Response drag_field(Ui& ui, double& value, const FieldOptions& options, float least_width) {
    const Id id = ui.next_id("number");
    auto& [typing, dragged_value, kept_end] = ui.memory<FieldState>(id);
    std::string shown = shown_text(value, options);
    const float width = typing ? std::max(typing->width, std::min(text_width(ui, typing->text), 160.0f))
                               : std::max({least_width, least_field_width, text_width(ui, shown)});
    Response response = ui.interact(ui.allocate({width, control_height(ui)}), id, Sense::Edit);
    response.edits_value = true;
    if (response.clicked)
        ui.set_focus(id);
    std::optional<std::string> taken_beyond;
    if (!response.focused && !response.clicked) {
        if (typing && response.lost_focus && response.enabled) {
            taken_beyond = range_note(*typing, options);
            store_typed(value, *typing, options, response);
        }
        typing.reset();
    } else if (!typing) {
        kept_end.reset();
        restart_text(typing.emplace(Typing{.original = value, .width = width}), value, options);
        response.focused = true;
    } else if (!typing->edited && value != typing->original) {
        // Changed elsewhere (undo, the assistant) before a key was typed: a refusal goes back to the new value.
        typing->original = value;
        restart_text(*typing, value, options);
    }
    if (typing) {
        taken_beyond = type_number(ui, value, *typing, options, response);
        if (const std::optional<TypingNote> note = typing_note(*typing, options))
            show_typing_note(ui, response, *note);
    } else {
        if (response.drag_started)
            kept_end.reset();
        drag_number(ui, value, dragged_value, options, response);
    }
    if (taken_beyond)
        kept_end = KeptEndNote{std::move(*taken_beyond), value};
    // Edited otherwise, or another field is typed in, which the note would cover.
    if (kept_end && (!holds_kept_end(value, *kept_end) || (!typing && ui.editing_text())))
        kept_end.reset();
    if (kept_end && (!typing || !typing->edited))
        show_typing_note(ui, response, {kept_end->text});
    if (response.changed)
        shown = shown_text(value, options);
    if (!typing)
        paint_number(ui, response, shown);
    ui.describe(response, {.role = Role::Number, .value = shown});
    return response;
}

/// Where a value lies along a slider, from 0 to 1, and back.
struct SliderScale {
    double min;
    double max;
    bool logarithmic;

    double fraction(double value) const {
        const double along = logarithmic ? std::log(value / min) / std::log(max / min) : (value - min) / (max - min);
        return min_of(max_of(along, 0.0), 1.0);
    }
    double value(double fraction) const {
        return logarithmic ? min * std::pow(max / min, fraction) : std::lerp(min, max, fraction);
    }
};

void paint_slider(Ui& ui, const Response& response, const Rect& rail, float fraction) {
    const ThemePalette& theme = ui.themed_text_style();
    const Painter painter = ui.painter();
    const Vec2 knob = rail.at({fraction, 0.5f});
    const Rect groove = rail.expanded({knob_radius - 1, 2});
    // The groove stops at the knob, through which it would show on a faded slider.
    const float reach = knob_radius - 0.5f;
    painter.fill({groove.min, {knob.x - reach, groove.bottom()}}, theme.accent_fill, {2, 0, 0, 2});
    painter.fill({{knob.x + reach, groove.top()}, groove.max}, state_colours(response).fill, {0, 2, 2, 0});
    const bool lit = response.enabled && (response.hovered || response.held);
    painter.box(Rect{knob, knob}.expanded(knob_radius), {.fill = lit ? white : theme.toggle_knob,
                                                         .stroke = {1, theme.dark ? transparent : theme.divider},
                                                         .radius = knob_radius,
                                                         .shadow = theme.knob_shadow});
    paint_focus_ring(response);
}

Response slider_track(Ui& ui, double& value, const FieldOptions& options, float width) {
    Response response = ui.allocate({width, control_height(ui)}, Sense::Edit, "slider");
    response.edits_value = true;
    const SliderScale scale{options.min, options.max, options.logarithmic && options.min > 0};
    const Rect rail = response.rect.expanded({-knob_radius, -response.rect.height() / 2});
    const bool stepped = *options.slider_step > 0;
    const auto move_to = [&](double fraction) {
        const double exact = scale.value(std::clamp(fraction, 0.0, 1.0));
        store(value, stepped || options.format ? exact : rounded_to(exact, most_decimals(options)), options, response);
    };
    if (response.held && response.button == MouseButton::Primary)
        move_to((ui.input().last_pointer.x - rail.left()) / rail.width());
    for (const auto& [key, sign] : {std::pair{Key::Left, -1}, {Key::Right, 1}}) {
        if (!response.focused || !ui.input().take_key(key))
            continue;
        if (stepped)
            store(value, value + sign * *options.slider_step, options, response);
        else
            move_to(scale.fraction(value) + sign * 0.01);
    }
    paint_slider(ui, response, rail, float(scale.fraction(value)));
    ui.describe(response, {.role = options.show_value ? Role::Other : Role::Number,
                           .value = options.show_value ? "" : shown_text(value, options)});
    return response;
}

Response slider(Ui& ui, double& value, const FieldOptions& options) {
    const float field_width =
        std::max(text_width(ui, shown_text(options.min, options)), text_width(ui, shown_text(options.max, options)));
    const float room = ui.available_width() -
                       (options.show_value ? std::max(field_width, least_field_width) + ui.style().item_spacing.x : 0);
    const float width = std::max(std::min(options.width > 0 ? options.width : default_track_width, room), 48.0f);
    if (!options.show_value)
        return slider_track(ui, value, options, width);

    Response track;
    Response field;
    const Response both = ui.row([&] {
        track = slider_track(ui, value, options, width);
        FieldOptions typed = options;
        typed.speed = (options.max - options.min) / width;
        field = drag_field(ui, value, typed, field_width);
    });
    Response response = track.held || track.drag_ended || track.changed || track.focused ? track : field;
    response.id = field.id;
    response.rect = both.rect;
    response.contains_pointer = both.contains_pointer;
    response.hovered = both.hovered;
    response.changed = track.changed || field.changed;
    return response;
}

} // namespace

Response numeric_field(Ui& ui, double& value, const FieldOptions& options) {
    if (options.slider_step)
        return slider(ui, value, options);
    return drag_field(ui, value, options, options.width > 0 ? options.width : ui.style().field_width);
}

TypedNumber parse_field_text(std::string_view text) {
    return read_typed_number(text, decimal_mark(speaks_french()));
}

std::string format_field_value(double value, int decimals, std::string_view suffix) {
    return user_format("{:.{}}{}", value, decimals, suffix);
}

} // namespace korvel::gui
