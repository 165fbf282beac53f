#pragma once

#include "ui/tests/support/test_window.h"

namespace korvel::ui::fixtures {

/// The example loudspeaker's woofer measured at every angle, with the near-field captures of its cone and its port in
/// its splice, and the splicing wizard open as the window in use. `example` is the script that writes the example.
void open_example_splice(TestWindow& korvel, const std::filesystem::path& example);

} // namespace korvel::ui::fixtures
