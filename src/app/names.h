#pragma once

#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>

/// What a name that a person or the assistant gives may hold: a driver's, a measurement position's, an enclosure's, a
/// calibration's. The window's fields and the assistant's tools check it alike.
namespace korvel::app {

/// The most characters that a name may have.
inline constexpr std::size_t max_name_characters = 100;

/// The name as given, or why it is refused, in the current language: longer than `max_characters`, or holding a control
/// character (NUL, an escape, a line break or a tab), which would be kept in files and written to terminals. Marks that
/// steer the layout, such as U+202E, are kept, and shown written out (`shown_name`).
Result<std::string> checked_name(std::string_view given, std::size_t max_characters = max_name_characters);

/// A name that the rule takes, made from a file's name: the file's name itself when the rule takes it, else with its
/// control characters written out and cut to the length of a name.
std::string name_from_file(std::string_view file_name);

/// A name as a text must quote it: each control character and each mark that shows nothing but steers the layout
/// written out, so that "Bass\u{202e}" cannot pass for another name.
std::string shown_name(std::string_view name);

} // namespace korvel::app
