#pragma once

#include "base/language.h"
#include "base/value_range.h"
#include "dsp3/model.h"
#include "dsp3/records.h"
#include "dsp3/settings.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

/// The device settings and the limiter of a module as the manager window and the assistant both edit them, each
/// field described once: its key, its label, its range and the function that applies it.
namespace korvel::dsp3 {

/// How a field is given: a switch (0 or 1), a number, or one of the assistant's names (its index).
enum class SettingKind : std::uint8_t { Switch, Number, Choice };

/// One field of the device settings, valued as the window shows it and the assistant gives it: a detection level
/// 1 to 4, a choice by its index in `names`.
struct SettingField {
    std::string_view key;  ///< The assistant's parameter, or the window's name where `assistant` is false.
    Text label;            ///< The window's row, and the assistant's line unless `line_label` is given.
    Text line_label;       ///< The assistant's line, where it names the field otherwise.
    std::string_view item; ///< What a switch that shares its row names: its channels ("CH1/CH2").
    SettingKind kind = SettingKind::Number;
    ValueRange range;      ///< What the window and the assistant take.
    ValueRange accepted;   ///< What the module takes: `to_patch` leaves out, and `check_patch` refuses, the rest.
    int decimals = 0;      ///< A value is rounded to so many decimals, and written with them.
    std::string_view unit; ///< As a value is written, with its leading space; empty for none.
    std::span<const std::string_view> names; ///< The assistant's words of a choice, in the order of its codes.
    /// The user's words of a choice, for every code of `names` and any more that the module may hold.
    std::span<const Text> choice_labels;
    std::size_t count = 1; ///< Values of the field: one per preset for the volume offsets.
    /// The field, earlier in the table, whose value this one's may not pass (the OFF level's ON level), and the rule
    /// in the assistant's words; empty for none.
    std::string_view not_above;
    std::string_view not_above_rule;
    bool assistant = true;                           ///< The assistant sets it; it does not set the start volume.
    bool (*present)(const DeviceSettings& settings); ///< The module has the field.
    double (*value)(const DeviceSettings& settings, std::size_t index);
    void (*apply)(DeviceSettings& settings, std::size_t index, double value);
};

/// Every field, in the order in which the assistant applies them.
std::span<const SettingField> setting_fields();

/// The field with this key; it must exist.
const SettingField& setting_field(std::string_view key);

/// The field's label for the assistant's line.
Text line_label(const SettingField& field);

/// The user's words of a choice's code, in the present language; "Unknown (7)" for a code that has none.
std::string choice_text(const SettingField& field, std::size_t code);

/// The field's value as the window and the assistant's lines write it, in the present language: a choice's words, a
/// switch's channels and whether it is on, a number with its decimals and its unit.
std::string value_text(const SettingField& field, const DeviceSettings& settings, std::size_t index = 0);

/// The value rounded to the field's decimals.
double rounded(const SettingField& field, double value);

/// The values that the window offers a field while the others keep theirs: its range, narrowed by the field that it
/// may not pass and by those that may not pass it (a detection level within the rule).
ValueRange offered_range(const SettingField& field, const DeviceSettings& settings);

/// Why the field's value breaks its rule of order in these settings, naming both fields by the assistant's keys and
/// their values as shown: "detection_off_level 3 is above detection_on_level 2: the OFF level may not be above the ON
/// level."; nothing for a field that keeps its rule or has none.
std::optional<std::string> order_refusal(const SettingField& field, const DeviceSettings& settings);

/// The refusal of the first field of the table that breaks its rule of order in these settings.
std::optional<std::string> order_refusal(const DeviceSettings& settings);

/// One number of a limiter: per output (the load of either model, the attack and decay of a DSP3-224), or the shared
/// timing of a DSP3-213.
struct LimiterNumber {
    std::string_view key;                 ///< The assistant's parameter.
    std::string_view what;                ///< As the module's refusal names it.
    Text label;                           ///< The window's column or row.
    std::string_view unit;                ///< As the assistant's texts write it, with its leading space.
    ValueRange (*range)(Dsp3Model model); ///< What the window, the assistant and the module take.
    bool per_output_only = false;         ///< A DSP3-224's setting, which the DSP3-213 shares.
    double (*value)(const LimiterSettings& settings, std::size_t output);
    /// Sets the value, rounded as the module keeps it; an attack time that has no code is refused.
    Dsp3Status (*apply)(LimiterSettings& settings, std::size_t output, double value);
};

/// The numbers of each output: power, impedance, and on a DSP3-224 attack and decay.
std::span<const LimiterNumber> limiter_output_numbers();

/// The DSP3-213's attack and release, shared by its outputs.
std::span<const LimiterNumber> limiter_timing_numbers();

/// The row of either list with this key; it must exist.
const LimiterNumber& limiter_output_number(std::string_view key);
const LimiterNumber& limiter_timing_number(std::string_view key);

/// What a module refuses to store as its limiter: a value outside its row's range, an attack code outside 1 to
/// 10000, a shared time that is not positive. The first value out of range is named.
Dsp3Status check_limiter(const LimiterSettings& settings, Dsp3Model model);

} // namespace korvel::dsp3
