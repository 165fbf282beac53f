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

void ensure_unique_driver_uids(Project& project) {
    std::uint64_t last = 0;
    for (const Driver& driver : project.speakers)
        last = std::max(last, driver.uid);
    for (std::size_t i = 0; i < project.speakers.size(); ++i) {
        if (project.driver_index(project.speakers[i].uid) == i)
            continue;
        // The next number is free, unless a file held the largest one and the count has wrapped around.
        do
            ++last;
        while (last == 0 || project.driver_index(last));
        project.speakers[i].uid = last;
    }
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

} // namespace korvel::project
