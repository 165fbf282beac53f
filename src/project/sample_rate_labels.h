#pragma once

#include <string>
#include <vector>

namespace korvel::project {

/// The short name of each of `sample_rates`, in their order: "44.1k", "48k" and so on.
std::vector<std::string> sample_rate_labels();

} // namespace korvel::project
