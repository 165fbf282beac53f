#include "engine/splice_applications.h"

#include <algorithm>

namespace korvel::engine {

SpliceApplications::Ticket SpliceApplications::begin(std::uint64_t driver_uid) {
    std::erase_if(tickets_, [](const auto& ticket) { return ticket.expired(); });
    Ticket ticket = std::make_shared<const std::uint64_t>(driver_uid);
    tickets_.push_back(ticket);
    return ticket;
}

std::vector<std::uint64_t> SpliceApplications::drivers() const {
    std::vector<std::uint64_t> uids;
    for (const auto& held : tickets_)
        if (const Ticket ticket = held.lock())
            uids.push_back(*ticket);
    return uids;
}

} // namespace korvel::engine
