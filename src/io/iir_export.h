#pragma once

#include "io/iir_file.h"

namespace korvel::io {

/// One list, ready for `export_iir_filter_list`.
struct IirExportItem {
    std::optional<std::size_t> driver_index; ///< None for the global list.
    std::string label;                       ///< "Global", or the driver's name.
    std::string file_name;                   ///< One path component, with the format's extension.
    std::vector<dsp::IIRFilter> filters;     ///< Those that are turned off too.
};

/// The lists in force that are not empty: the global one, then those of the enabled drivers of a loudspeaker.
std::vector<IirExportItem> export_iir_filters(const project::Project& project, IirExportFormat format);

/// The lists, by label, that hold an enabled asymmetric shelf: FQG types each filter by its parameters, and a shelf
/// with two corners has no such type there, so it writes that one as a line of coefficients. In export order.
std::vector<std::string> lists_with_asym_shelves(const project::Project& project);

} // namespace korvel::io
