#pragma once

#include "platform/documentation.h"
#include "view/toasts.h"

namespace korvel::app {

/// The legal texts that come with the program.
enum class LegalPage { License, ThirdPartyLicenses };

/// Writes the page into a temporary folder that only this user can enter, and opens it. Failures are logged, and told
/// in `toasts` with what the user can do.
void open_legal_page(LegalPage page, const platform::Documentation::Browser& browser, view::Toasts& toasts);

} // namespace korvel::app
