#pragma once

#include "base/language.h"
#include "ui/filters/help_topics.h"
#include "ui/side_panel/panel.h"

namespace korvel::ui {

/// The words of a filter's row, and the window that it leads to.
struct FilterRow {
    app::FilterWindowKind window;
    HelpTopic topic;
    Text label;
    Text help;
    Text configure_help;
};

/// What else a row may have to say.
struct FilterRowNotes {
    std::string_view unavailable = {}; ///< Why the filter cannot be used; this disables the row.
    std::string_view linked_with = {}; ///< The drivers whose crossovers it is linked with.
};

/// A filter's switch and its "Configure" button; `driver` is 0 for a global filter.
void filter_row(Panel& panel, const FilterRow& row, std::size_t driver, const FilterRowNotes& notes = {});

} // namespace korvel::ui
