#include "app/names.h"

#include "base/ellipsis.h"
#include "base/language.h"
#include "base/unicode.h"

#include <algorithm>

namespace korvel::app {
namespace {

/// The characters of a refused name that its refusal quotes.
constexpr std::size_t quoted_characters = 40;

std::string quoted_start(std::string_view given) {
    return shown_name(truncate_with_ellipsis(given, quoted_characters));
}

} // namespace

Result<std::string> checked_name(std::string_view given, std::size_t max_characters) {
    if (const std::size_t characters = code_point_count(given); characters > max_characters)
        return fail(trf("A name has at most {} characters; \"{}\" has {}",
                        "Un nom a au plus {} caractères\u00a0; «\u00a0{}\u00a0» en a {}", max_characters,
                        quoted_start(given), characters));
    for (std::string_view rest = given; !rest.empty();)
        if (is_control(take_code_point(rest)))
            return fail(trf("A name holds no control character (line break, tab, escape, NUL); \"{}\" has one",
                            "Un nom ne contient aucun caractère de contrôle (saut de ligne, tabulation, échappement, "
                            "NUL)\u00a0; «\u00a0{}\u00a0» en a un",
                            quoted_start(given)));
    return std::string(given);
}

std::string name_from_file(std::string_view file_name) {
    if (checked_name(file_name))
        return std::string(file_name);
    return truncate_with_ellipsis(shown_name(file_name), max_name_characters);
}

std::string shown_name(std::string_view name) {
    return escape_invisible(name);
}

} // namespace korvel::app
