#pragma once

#include "platform/manual/pages.h"

namespace korvel::platform {

/// The path under which the local server offers the manual.
inline constexpr std::string_view manual_root = "/doc/korvel/";

/// A help reference ("page", "page/" or "page#anchor"; empty for the start page) as an address relative to the start
/// page: "page/#anchor".
std::string manual_relative_url(std::string_view reference);

/// A page as a whole HTML document, beside a list of `all_pages`. A heading's anchor is what "{#anchor}" at its end
/// says, else its words in lower case joined by "-"; more "{#anchor}" marks, anywhere, add more anchors.
std::string manual_page_html(const ManualPage& page, std::span<const ManualPage> all_pages);

} // namespace korvel::platform
