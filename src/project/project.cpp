#include "project/project.h"

#include "base/language.h"
#include "base/unicode.h"

#include <algorithm>

namespace korvel::project {

std::span<Driver> Project::drivers() {
    return std::span(speakers).first(std::min<std::size_t>(n_speakers, speakers.size()));
}

std::span<const Driver> Project::drivers() const {
    return std::span(speakers).first(std::min<std::size_t>(n_speakers, speakers.size()));
}

std::optional<std::size_t> Project::driver_index(std::uint64_t uid) const {
    const auto found = std::ranges::find(speakers, uid, &Driver::uid);
    if (uid == 0 || found == speakers.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - speakers.begin());
}

Project default_project() {
    return {};
}

std::vector<std::uint64_t> unique_driver_uids(const Project& project) {
    std::vector<std::uint64_t> uids;
    uids.reserve(project.speakers.size());
    std::uint64_t last = 0;
    for (const Driver& driver : project.speakers)
        last = std::max(last, driver.uid);
    const auto given = [&](std::uint64_t uid) { return std::ranges::find(uids, uid) != uids.end(); };
    for (const Driver& driver : project.speakers) {
        if (driver.uid == 0 || given(driver.uid)) {
            // The next number is free, unless a file held the largest one and the count has wrapped around.
            do
                ++last;
            while (last == 0 || project.driver_index(last) || given(last));
            uids.push_back(last);
        } else
            uids.push_back(driver.uid);
    }
    return uids;
}

void ensure_unique_driver_uids(Project& project) {
    const std::vector<std::uint64_t> uids = unique_driver_uids(project);
    for (std::size_t i = 0; i < uids.size(); ++i)
        project.speakers[i].uid = uids[i];
}

std::string driver_display_name(const Project& project, std::size_t index) {
    if (index < project.speakers.size()) {
        const std::optional<std::string>& name = project.speakers[index].file_name;
        if (name && !trim(*name).empty())
            return *name;
    }
    // A room calibration's drivers are its measurement positions.
    if (project.is_room_calibration())
        return trf("Measurement {}", "Mesure {}", index + 1);
    return trf("Driver {}", "HP {}", index + 1);
}

Phrase driver_display_phrase(const Project& project, std::size_t index) {
    return in_both_languages([&] { return driver_display_name(project, index); });
}

} // namespace korvel::project
