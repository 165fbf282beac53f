#pragma once

#include "base/language.h"
#include "base/result.h"
#include "project/project.h"

#include <filesystem>

/// The files in which a list of IIR filters leaves the program.
namespace korvel::io {

/// FQG and CamillaDSP give each filter's parameters; the others give coefficients at the project's rate.
enum class IirExportFormat : std::uint8_t { FqgText, CamillaDspYaml, QSysCsv, MiniDspText };

/// A row of the table of IIR formats.
struct IirFormatInfo {
    IirExportFormat value;
    Text name;
    std::string_view file_type; ///< For a save dialog.
    std::string_view extension;
    std::string_view short_name;           ///< For the log.
    std::string_view label;                ///< For the assistant.
    std::vector<std::string_view> aliases; ///< What the assistant calls it.
};

/// The four formats, in the order of `IirExportFormat`.
std::span<const IirFormatInfo> iir_export_formats();

/// The row of one format.
const IirFormatInfo& iir_format_info(IirExportFormat format);

/// The text of a file with the enabled filters; `label` names the list in the header.
std::string iir_filter_list_text(const project::Project& project, std::span<const dsp::IIRFilter> filters,
                                 std::string_view label, IirExportFormat format);

/// Writes that text, or nothing when no filter is enabled. A failure is logged, and leaves an existing file as it was.
Status export_iir_filter_list(const project::Project& project, std::span<const dsp::IIRFilter> filters,
                              const std::filesystem::path& path, std::string_view label, IirExportFormat format);

} // namespace korvel::io
