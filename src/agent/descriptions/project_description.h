#pragma once

#include "app/filters/subject.h"
#include "app/parts.h"

#include <filesystem>
#include <functional>
#include <optional>

/// The open project in Markdown, for a language model: a line names the tool that changes what it shows.
namespace korvel::agent {

/// What a description of the project reads: the project, its computed results and its file.
struct DescribedProject {
    const project::Project& project;
    const engine::Engine& engine;
    const std::optional<std::filesystem::path>& file; ///< Where it was opened from or saved to.
    std::function<bool()> unsaved_changes;            ///< Whether replacing it could lose work.
};

/// The mode, the lengths, every driver in short and the global filters.
std::string describe_project(const DescribedProject& described);

/// One driver in full; it must exist.
std::string describe_driver(const project::Project& project, const engine::Engine& engine, std::size_t index);

/// The driver's description, or the project's for the global filters.
std::string describe_subject(const DescribedProject& described, app::FilterSubject subject);

/// The project's file, or "not saved yet".
std::string describe_project_file(const std::optional<std::filesystem::path>& file);

/// How many of a driver's measurements hold an impulse response.
std::size_t measurement_count(const project::Driver& driver);

/// That count, and the angles of each plane.
std::string describe_measurements(const project::Driver& driver);

} // namespace korvel::agent
