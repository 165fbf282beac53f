#pragma once

#include "base/job.h"
#include "platform/maker.h"
#include "platform/manual/server.h"

#include <mutex>

namespace korvel::platform {

/// Opens the manual in the web browser: the online one when it answers, else the program's own copy.
class Documentation {
public:
    using Browser = std::function<Status(std::string_view url)>;

    /// `wake_up` is called when an opening has failed, for `take_unopened` to tell the user.
    explicit Documentation(Browser browser, std::string_view online = maker_addresses().documentation,
                           WakeUp wake_up = {})
        : browser_(std::move(browser)), online_(online), wake_up_(std::move(wake_up)) {}

    /// Opens "page", "page/" or "page#anchor", or the start page for an empty reference. It returns at once, and
    /// failures are logged.
    void open(std::string_view reference);

    /// The openings that failed since the last call: each is the address that the user may open themselves, or empty
    /// when the manual has none that works.
    std::vector<std::string> take_unopened();

    /// Whether `page` ("page" or "page/") is there to be opened: the online manual has every page, the program's own
    /// copy only those that were built into it.
    bool has_page(std::string_view page) const;

private:
    /// The address that could not be shown, none when it was.
    using Unopened = std::optional<std::string>;

    std::string online_url(const std::string& relative_url) const;
    Status open_online(const std::string& relative_url);
    Unopened open_local(const std::string& relative_url);

    Browser browser_;
    std::string online_;
    WakeUp wake_up_;
    std::mutex server_mutex_;
    std::optional<ManualServer> server_;
    std::vector<Job<Unopened>> openings_;
};

} // namespace korvel::platform
