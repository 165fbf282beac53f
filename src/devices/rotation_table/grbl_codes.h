#pragma once

#include "base/language.h"

#include <string_view>

/// What GRBL 1.1's alarm and error codes mean, as its documentation lists them, and what the user does about them.
namespace korvel::devices {

/// "ALARM:1": what happened and how the table is freed again. Another code is named as it came.
Phrase grbl_alarm_text(std::string_view line, std::string_view port_name);

/// "ALARM:1": what it means, in a few words; another code is named as an alarm of GRBL's list.
Phrase grbl_alarm_meaning(std::string_view line);

/// "error:9" in answer to a line: what GRBL refused and why.
Phrase grbl_error_text(std::string_view line, std::string_view command);

} // namespace korvel::devices
