#pragma once

#include "base/embedded.h"

#include <string>
#include <vector>

// The user's manual: the Markdown pages of docs/, embedded in the executable.
//
// A page starts with `key = "value"` lines between two "+++" marks (title, description, draft). It links to another as
// [text](@/page.md#anchor), and shows a picture of docs/images with a line {{< shot src="x.png" alt="..." />}}.

namespace korvel::platform {

/// What stands before a page's name in its address for an assistant.
inline constexpr std::string_view docs_uri_prefix = "korvel://docs/";

/// A page of the manual.
struct ManualPage {
    /// The file's name without ".md"; the start page is "index".
    std::string name;
    std::string title;
    std::string description;
    /// The Markdown after the front matter.
    std::string body;
};

/// A line of a page that shows a picture.
struct ManualFigure {
    std::string_view src;
    std::string_view alt;
};

/// The files that were built into the program: pages, and pictures under "images/".
std::span<const EmbeddedFile> manual_files();

/// The value of a key in a page's front matter.
std::optional<std::string_view> docs_front_matter_value(std::string_view text, std::string_view key);

/// The figure that a line stands for, if it is one.
std::optional<ManualFigure> docs_figure(std::string_view line);

/// The page of that name, unless there is none or it is a draft.
std::optional<ManualPage> docs_page(std::string_view name, std::span<const EmbeddedFile> files = manual_files());

/// Every page but the drafts, in the byte order of their names.
std::vector<ManualPage> docs_pages(std::span<const EmbeddedFile> files = manual_files());

/// The page at a "korvel://docs/" address as Markdown that stands alone: under its title, with such addresses for its
/// links and words for its figures.
std::optional<std::string> docs_resource_text(std::string_view uri,
                                              std::span<const EmbeddedFile> files = manual_files());

} // namespace korvel::platform
