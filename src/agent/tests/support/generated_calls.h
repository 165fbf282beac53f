#pragma once

#include "agent/tests/support/assistant_app.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "project/project.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Calls of the assistant's tools generated from what tools/list says of their arguments: every switch both ways, the
/// numbers of each range, every word that a description lists, and objects and lists made of those; on a measured
/// two-way loudspeaker that has something for every tool to edit.
namespace korvel::agent::generated {

/// One generated call; `property` is "tool.key" for a value that the generator chose, else empty.
struct Case {
    std::string tool;
    std::string arguments;
    std::string property;
};

/// How far into a number's range the values reach.
enum class Spread {
    Inside, ///< A third and two thirds into its range.
    Whole,  ///< Besides, each end, just past each end, and a value with more digits than a reply prints.
};

/// What a tool answers to a call whose value of the property holds "1e9" in place of one number, which the call gives
/// far out of range on either side.
using FarRefusal = std::function<std::string(const std::string&)>;

/// What a tool says to a call, as its refusal, which leaves the project as it was.
using Refusal = std::function<std::string(std::string_view tool, const std::string& arguments)>;

bool changes_the_project(const Tool& tool);

/// The values of a field, as JSON texts, from its kind and its description.
std::vector<std::string> field_values(const Field& field, const FarRefusal& refused, std::string_view item_needs = {},
                                      Spread spread = Spread::Inside);

/// Every property of a tool with each of its values, each with what it needs beside it to reach its edit.
std::vector<Case> property_cases(const Tool& tool, const Refusal& refusal, Spread spread);

/// Edits of lists and of the measurements, whose arguments no field's kind gives; "{wav}" is a file to import.
std::span<const std::pair<std::string_view, std::string_view>> whole_edits();

/// The keys of the project file whose values differ, with a driver's as "speakers[i].key".
std::string differing_fields(const project::Project& a, const project::Project& b);

/// What the user set: neither the views nor what is computed from the settings.
bool same_settings(const project::Project& a, const project::Project& b);

/// What is shown, which no undo step holds.
bool same_view(const project::Project& a, const project::Project& b);

/// Two drivers, the woofer measured on axis and 30° and 60° to either side, with a peaking filter, and its low-pass
/// linked with the tweeter's high-pass; the woofer is calibrated in SPL, the tweeter delayed and louder; a turntable
/// on a serial port, and a file to import.
struct MeasuredTwoWay : AssistantApp {
    MeasuredTwoWay();

    /// The arguments of a case, its "{wav}" the file to import.
    std::string arguments_of(const Case& edit) const;

    /// Opens the project as it was made, with a file of its own.
    void reopen();

    project::Project opened;
    devices::testing::GrblSimulator board{{.time_scale = 50.0}};
};

} // namespace korvel::agent::generated
