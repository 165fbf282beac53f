#include "agent/descriptions/link_words.h"

#include "agent/descriptions/filter_words.h"
#include "agent/tools/driver_lookup.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using project::LinkSetting;
using project::Project;

constexpr std::pair<LinkSetting, std::string_view> setting_names[] = {
    {LinkSetting::Slope, "slope"},         {LinkSetting::Frequency, "frequency"}, {LinkSetting::KaiserBeta, "Kaiser β"},
    {LinkSetting::Causality, "causality"}, {LinkSetting::Taps, "taps"},
};

} // namespace

std::string_view link_setting_name(LinkSetting setting) {
    return std::ranges::find(setting_names, setting, &std::pair<LinkSetting, std::string_view>::first)->second;
}

std::string crossover_link_member_label(const Project& project, project::CrossoverSlot slot) {
    return sformat("{} {}", driver_label(project, slot.driver), side_name(slot.side));
}

std::string describe_link(const Project& project, const project::CrossoverLink& link, std::string_view separator) {
    std::vector<std::string> members;
    for (const project::CrossoverFilter& filter : link.filters) {
        if (const std::optional<std::size_t> driver = project.driver_index(filter.driver))
            members.push_back(crossover_link_member_label(project, {*driver, filter.side}));
    }
    std::vector<std::string_view> shared;
    for (const auto& [setting, name] : setting_names) {
        if (link.shares(setting))
            shared.push_back(name);
    }
    return sformat("{}; shared: {}", join(members, separator), shared.empty() ? "nothing" : join(shared, ", "));
}

} // namespace korvel::agent
