#pragma once

#include "app/filters/value_range.h"
#include "app/parts.h"
#include "base/clock.h"
#include "base/language.h"
#include "project/change.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace korvel::app {

struct Appearance;
struct AnalysisSettings;
struct DirectivityWindow;

/// Where the settings of the table are kept, to be read.
struct SettingValues {
    const project::Settings& settings;
    const Appearance& appearance;
    const bool& verbose_logging;
};

/// Where the settings of the table are kept, and what their changes reach besides.
struct SettingTargets {
    project::Settings& settings;
    Appearance& appearance;
    bool& verbose_logging;
    project::Project& project;
    project::Change& changed; ///< What the effects changed of the project, for the commit to recompute.
    AnalysisSettings& analysis;
    DirectivityWindow& directivity;
    const Clock& clock;

    operator SettingValues() const { return {settings, appearance, verbose_logging}; }
};

/// What a setting holds. Whichever it is, its value travels as a number: 0 or 1 for a switch, and for a choice the
/// `value` of one of its entries.
enum class SettingKind : std::uint8_t { Switch, Number, Choice };

/// One entry of a choice.
struct SettingChoice {
    double value = 0.0;
    std::string_view name; ///< For the assistant.
    Text label;            ///< For the user.
};

/// Where a setting is kept.
struct SettingStorage {
    double (*get)(const SettingValues&) = nullptr;
    void (*store)(const SettingTargets&, double) = nullptr; ///< Nothing but that; `Setting::set` is the one to call.
};

/// A row of the table of settings: what may be entered, where it goes and what follows from it. The settings window
/// and the assistant both change settings through it.
struct Setting {
    std::string_view key;
    std::string_view member{}; ///< Its name among the settings that share one key.
    std::string_view subject;  ///< What is said to have changed, in English; neighbours may share one.
    SettingKind kind = SettingKind::Switch;
    SettingStorage storage;

    ValueRange range{0.0, 1.0}; ///< Of a number.
    std::string_view unit{};    ///< With its leading space.
    double step = 0.0;          ///< A number is stored as the nearest multiple of this, unless it is 0.
    std::span<const SettingChoice> choices{};

    void (*effect)(const SettingTargets&) = nullptr; ///< What a change sets off.
    bool changes_filters = false;                    ///< The assistant needs the right to change the project.

    double get(const SettingValues& values) const { return storage.get(values); }

    /// The entry of a choice that is in force; null if the stored value is none of them.
    const SettingChoice* current_choice(const SettingValues& values) const;

    /// Whether a number is stored as it is given: a multiple of the step, when there is one. One that is not would be
    /// rounded, so the assistant refuses it.
    bool on_step(double value) const;

    /// Whether the number is a whole one, and read as such.
    bool whole() const { return kind == SettingKind::Number && step == 1.0; }

    /// Stores a value that the caller has checked, and runs the effect even if it is the value of before.
    void set(const SettingTargets& targets, double value) const;
};

} // namespace korvel::app
