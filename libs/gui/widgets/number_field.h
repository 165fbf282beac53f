#pragma once

#include <concepts>
#include <functional>

#include "base/numeric.h"
#include "base/typed_number.h"
#include "gui/ui.h"

namespace korvel::gui {

enum class FieldUnit { None, Hz, Db, Ms, Percent, Degrees };

/// Describes a number field. The range binds what the user enters; showing a value never clamps or rounds it.
struct FieldOptions {
    std::optional<int> decimals;       ///< Absent: as many as the value and the speed call for (2 on a slider).
    std::optional<int> max_decimals;   ///< Show up to this many when `decimals` would hide some.
    std::optional<double> slider_step; ///< Present: a slider, which moves in these steps unless 0.
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    double speed = 1;                    ///< Change for each point of dragging; Shift makes it ten times finer.
    bool disable_default_switch = false; ///< Typed text counts only on Enter or loss of focus, not at each key.
    FieldUnit unit = FieldUnit::None;
    std::string_view suffix; ///< For other units, with its leading space: " mm".
    std::string_view prefix;
    float width = 0;                           ///< Least width of the field, or the length of a slider's track.
    bool logarithmic = false;                  ///< Of a slider over a positive range.
    bool show_value = true;                    ///< Of a slider: the number field after the track.
    std::function<std::string(double)> format; ///< Replaces the digits that are shown.
    std::function<TypedNumber(std::string_view)> parse; ///< Replaces `parse_field_text`.
};

/// A number that is dragged sideways, or clicked and typed; a slider when the options have a step.
Response numeric_field(Ui& ui, double& value, const FieldOptions& options = {});

/// The same for an integer or a float. What is entered is rounded and kept within the type's range.
template <class T>
requires std::integral<T> || std::same_as<T, float> Response numeric_field(Ui& ui, T& value,
                                                                           FieldOptions options = {}) {
    if constexpr (std::integral<T>)
        options.decimals = 0;
    options.min = std::fmax(options.min, double(std::numeric_limits<T>::lowest()));
    options.max = std::fmin(options.max, double(std::numeric_limits<T>::max()));
    double edited = double(value);
    Response response = numeric_field(ui, edited, options);
    if (response.changed) {
        const T before = value;
        if constexpr (std::integral<T>)
            value = round_to<T>(edited);
        else
            value = T(edited);
        response.changed = value != before;
    }
    return response;
}

/// The number that the whole of a typed text stands for, in the language's way of writing it, or why it is refused.
/// While a text is refused the field holds the value that it had before the typing, and says why under it.
TypedNumber parse_field_text(std::string_view text);
/// `value` with exactly `decimals` decimals, in the decimal mark of the language, followed by `suffix`.
std::string format_field_value(double value, int decimals, std::string_view suffix = {});

} // namespace korvel::gui
