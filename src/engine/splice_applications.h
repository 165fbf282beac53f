#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace korvel::engine {

/// The applications of near-field splices that have begun and not landed, from the wizards and the assistant alike.
/// Each runs on a job of its own and holds a ticket until it lands or is dropped: what it lands replaces its driver's
/// measurements, so the curves are not final while a ticket is held.
class SpliceApplications {
public:
    /// Held for as long as the application to that driver runs or waits to land.
    using Ticket = std::shared_ptr<const std::uint64_t>;

    /// A ticket for an application to the driver of that uid.
    [[nodiscard]] Ticket begin(std::uint64_t driver_uid);

    /// The uids of the drivers being spliced, in the order their applications began.
    std::vector<std::uint64_t> drivers() const;

private:
    std::vector<std::weak_ptr<const std::uint64_t>> tickets_;
};

} // namespace korvel::engine
