#pragma once

#include "base/job.h"
#include "platform/launcher.h"
#include "platform/maker.h"
#include "platform/manual/server.h"

#include <mutex>

namespace korvel::platform {

/// Opens the manual in the web browser: the online one when it answers, else the program's own copy.
class Documentation {
public:
    using Browser = std::function<Status(std::string_view url)>;

    explicit Documentation(Browser browser = open_on_desktop, std::string_view online = maker_addresses().documentation)
        : browser_(std::move(browser)), online_(online) {}

    /// Opens "page", "page/" or "page#anchor", or the start page for an empty reference. It returns at once, and
    /// failures are logged.
    void open(std::string_view reference);

    /// Whether `page` ("page" or "page/") is there to be opened: the online manual has every page, the program's own
    /// copy only those that were built into it.
    bool has_page(std::string_view page) const;

private:
    Status open_online(const std::string& relative_url);
    Status open_local(const std::string& relative_url);

    Browser browser_;
    std::string online_;
    std::mutex server_mutex_;
    std::optional<ManualServer> server_;
    std::vector<Job<bool>> openings_;
};

} // namespace korvel::platform
