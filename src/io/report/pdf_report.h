#pragma once

#include "base/language.h"
#include "base/result.h"
#include "project/project.h"

#include <filesystem>

namespace korvel::io {

/// Writes the detailed report on A4 pages, in English; a failure leaves an existing file as it was.
PhraseStatus generate_pdf_report(const project::Project& project, const std::filesystem::path& path);

} // namespace korvel::io
