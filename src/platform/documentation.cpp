#include "platform/documentation.h"

#include "base/log.h"
#include "platform/http.h"
#include "platform/manual/html.h"

namespace korvel::platform {

void Documentation::open(std::string_view reference) {
    std::erase_if(openings_, [](const Job<bool>& opening) { return opening.finished(); });
    openings_.emplace_back("open-manual", [this, url = manual_relative_url(reference)] {
        const Status opened = open_online(url) ? Status() : open_local(url);
        if (!opened)
            log::error("[Documentation] Failed to open the local documentation: {}", opened.error());
        return opened.has_value();
    });
}

bool Documentation::has_page(std::string_view page) const {
    if (page.ends_with('/'))
        page.remove_suffix(1);
    return !online_.empty() || docs_page(page.empty() ? "index" : page).has_value();
}

Status Documentation::open_online(const std::string& relative_url) {
    constexpr auto patience = std::chrono::seconds(3);
    if (online_.empty() || http_status(online_, patience).value_or(0) / 100 != 2) {
        log::info("[Documentation] Online documentation not available, using local embedded server");
        return fail("not reachable");
    }
    const Status opened = browser_(sformat("{}{}{}", online_, online_.ends_with('/') ? "" : "/", relative_url));
    if (!opened)
        log::warn("[Documentation] Failed to open online documentation: {}", opened.error());
    return opened;
}

Status Documentation::open_local(const std::string& relative_url) {
    const std::scoped_lock lock(server_mutex_);
    if (!server_) {
        Result<ManualServer> started = ManualServer::start();
        if (!started)
            return fail(started.error());
        server_.emplace(std::move(*started));
    }
    return browser_(server_->url() + relative_url);
}

} // namespace korvel::platform
