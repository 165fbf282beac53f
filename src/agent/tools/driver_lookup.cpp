#include "agent/tools/driver_lookup.h"

#include "agent/tools/quotes.h"
#include "app/names.h"
#include "base/language.h"
#include "base/unicode.h"

namespace korvel::agent {
namespace {

std::vector<std::string> driver_labels(const project::Project& project) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < project.drivers().size(); ++i)
        labels.push_back(driver_label(project, i));
    return labels;
}

template <class Integer>
std::optional<std::size_t> driver_numbered(const project::Project& project, std::optional<Integer> number) {
    if (!number || *number < 1 || std::cmp_greater(*number, project.drivers().size()))
        return std::nullopt;
    return static_cast<std::size_t>(*number - 1);
}

/// An equal label wins over an earlier one that only contains the name.
std::optional<std::size_t> driver_named(const project::Project& project, std::string_view name) {
    const EnglishScope english;
    const std::string wanted = to_lower(name);
    std::optional<std::size_t> containing;
    for (std::size_t i = 0; i < project.drivers().size(); ++i) {
        const std::string label = to_lower(project::driver_display_name(project, i));
        if (label == wanted)
            return i;
        if (!containing && label.contains(wanted))
            containing = i;
    }
    return containing;
}

} // namespace

std::string driver_label(const project::Project& project, std::size_t index) {
    const EnglishScope english;
    return app::shown_name(project::driver_display_name(project, index));
}

Phrase driver_label_for_user(const project::Project& project, std::size_t index) {
    return in_both_languages(
        [&] { return escape_invisible(app::shown_name(project::driver_display_name(project, index))); });
}

std::string driver_list_text(const project::Project& project) {
    // A name that was set earlier may be long: the list quotes the start of each.
    std::vector<std::string> labels = driver_labels(project);
    for (std::string& label : labels)
        label = quoted_excerpt(label);
    return join(labels, ", ");
}

Result<std::size_t> resolve_driver(const project::Project& project, const Json& name) {
    if (name.number()) {
        if (const std::optional<std::size_t> index = driver_numbered(project, name.whole()))
            return *index;
        return fail("There is no driver {}: the drivers are {}.", name.text(), driver_list_text(project));
    }
    const std::string_view text = name.string() ? trim(*name.string()) : std::string_view();
    if (text.empty())
        return fail("Say which driver (`driver`: its number from 1, or its name): the drivers are {}.",
                    driver_list_text(project));
    if (const std::optional<std::size_t> index = driver_numbered(project, parse_integer<std::uint64_t>(text)))
        return *index;
    if (const Result<std::string> checked =
            [&] {
                const EnglishScope english;
                return app::checked_name(text);
            }();
        !checked)
        return fail("{}: {}.", checked.error(), driver_list_text(project));
    if (const std::optional<std::size_t> index = driver_named(project, text))
        return *index;
    return fail("No driver is named {}: the drivers are {}.", app::shown_name(*name.string()),
                driver_list_text(project));
}

Result<std::size_t> resolve_driver_param(const project::Project& project, const Json& params) {
    return resolve_driver(project, params["driver"]);
}

Result<std::optional<std::size_t>> read_optional_driver(const project::Project& project, const Json& params) {
    if (params["driver"].is_null())
        return std::nullopt;
    const Result<std::size_t> index = resolve_driver_param(project, params);
    if (!index)
        return fail(index.error());
    return *index;
}

Result<app::FilterSubject> resolve_driver_or_global(const project::Project& project, const Json& params) {
    if (const std::string* name = params["driver"].string(); name && to_lower(trim(*name)) == "global")
        return app::FilterSubject::global();
    const Result<std::size_t> index = resolve_driver_param(project, params);
    if (!index)
        return fail(index.error());
    return app::FilterSubject{*index};
}

Result<std::size_t> find_driver_again(const project::Project& project, std::uint64_t uid) {
    if (const std::optional<std::size_t> index = project.driver_index(uid))
        return *index;
    return fail("The driver is gone.");
}

} // namespace korvel::agent
