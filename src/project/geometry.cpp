#include "project/geometry.h"

#include <algorithm>
#include <utility>

namespace korvel::project {

const Enclosure* SpeakerGeometry::find_enclosure(std::uint32_t id) const {
    const auto found = std::ranges::find(enclosures, id, &Enclosure::id);
    return found == enclosures.end() ? nullptr : &*found;
}

Enclosure* SpeakerGeometry::find_enclosure(std::uint32_t id) {
    return const_cast<Enclosure*>(std::as_const(*this).find_enclosure(id));
}

std::uint32_t SpeakerGeometry::take_id() {
    // A file may carry a counter that lags behind its enclosures.
    std::uint32_t id = std::max(next_id, 1U);
    for (const Enclosure& enclosure : enclosures)
        id = std::max(id, enclosure.id + 1);
    next_id = id + 1;
    return id;
}

std::uint32_t SpeakerGeometry::add_enclosure(std::string name) {
    const std::uint32_t id = take_id();
    enclosures.push_back({.id = id, .name = std::move(name)});
    return id;
}

} // namespace korvel::project
