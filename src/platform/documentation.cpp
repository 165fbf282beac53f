#include "platform/documentation.h"

#include "base/log.h"
#include "platform/http.h"
#include "platform/manual/html.h"

namespace korvel::platform {

void Documentation::open(std::string_view reference) {
    std::erase_if(openings_, [](const Job<Unopened>& opening) { return !opening.active(); });
    openings_.emplace_back(
        "open-manual",
        [this, url = manual_relative_url(reference)] { return open_online(url) ? std::nullopt : open_local(url); },
        wake_up_);
}

std::vector<std::string> Documentation::take_unopened() {
    std::vector<std::string> unopened;
    for (Job<Unopened>& opening : openings_) {
        if (std::optional<Result<Unopened>> outcome = opening.poll()) {
            if (!*outcome)
                unopened.emplace_back(); // The opening broke down; nothing says where the manual is.
            else if (**outcome)
                unopened.push_back(std::move(***outcome));
        }
    }
    std::erase_if(openings_, [](const Job<Unopened>& opening) { return !opening.active(); });
    return unopened;
}

bool Documentation::has_page(std::string_view page) const {
    if (page.ends_with('/'))
        page.remove_suffix(1);
    return !online_.empty() || docs_page(page.empty() ? "index" : page).has_value();
}

std::string Documentation::online_url(const std::string& relative_url) const {
    return sformat("{}{}{}", online_, online_.ends_with('/') ? "" : "/", relative_url);
}

Status Documentation::open_online(const std::string& relative_url) {
    constexpr auto patience = std::chrono::seconds(3);
    if (online_.empty() || http_status(online_, patience).value_or(0) / 100 != 2) {
        log::info("[Documentation] Online documentation not available, using local embedded server");
        return fail("not reachable");
    }
    const Status opened = browser_(online_url(relative_url));
    if (!opened)
        log::warn("[Documentation] Failed to open online documentation: {}", opened.error());
    return opened;
}

Documentation::Unopened Documentation::open_local(const std::string& relative_url) {
    const std::scoped_lock lock(server_mutex_);
    if (!server_) {
        Result<ManualServer> started = ManualServer::start();
        if (!started) {
            log::error("[Documentation] Failed to open the local documentation: {}", started.error());
            return online_.empty() ? "" : online_url(relative_url);
        }
        server_.emplace(std::move(*started));
    }
    const std::string url = server_->url() + relative_url;
    if (const Status opened = browser_(url); !opened) {
        log::error("[Documentation] Failed to open the local documentation: {}", opened.error());
        return url;
    }
    return std::nullopt;
}

} // namespace korvel::platform
