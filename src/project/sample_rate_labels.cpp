#include "project/sample_rate_labels.h"

#include "base/format.h"
#include "project/limits.h"

namespace korvel::project {

std::vector<std::string> sample_rate_labels() {
    std::vector<std::string> labels;
    for (const std::uint32_t rate : sample_rates)
        labels.push_back(sformat("{}k", rate / 1000.0));
    return labels;
}

} // namespace korvel::project
