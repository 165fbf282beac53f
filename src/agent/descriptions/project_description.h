#pragma once

#include "app/filters/subject.h"

namespace korvel::app {
struct KorvelApp;
}

/// The open project in Markdown, for a language model: a line names the tool that changes what it shows.
namespace korvel::agent {

/// The mode, the lengths, every driver in short and the global filters.
std::string describe_project(const app::KorvelApp& app);

/// One driver in full; it must exist.
std::string describe_driver(const app::KorvelApp& app, std::size_t index);

/// The driver's description, or the project's for the global filters.
std::string describe_subject(const app::KorvelApp& app, app::FilterSubject subject);

/// The project's file, or "not saved yet".
std::string describe_project_file(const app::KorvelApp& app);

/// How many of a driver's measurements hold an impulse response.
std::size_t measurement_count(const project::Driver& driver);

/// That count, and the angles of each plane.
std::string describe_measurements(const project::Driver& driver);

} // namespace korvel::agent
