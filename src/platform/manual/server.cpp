#include "platform/manual/server.h"

#include "base/thread.h"
#include "platform/manual/html.h"

#include <httplib.h>

namespace korvel::platform {
namespace {

constexpr const char* host = "127.0.0.1";
constexpr int first_port = 3030;
constexpr int last_port = 3039;
constexpr const char* html_type = "text/html; charset=utf-8";

void answer(std::string_view path, std::span<const EmbeddedFile> files, httplib::Response& response) {
    const bool is_ours = path.starts_with(manual_root);
    std::string_view name = is_ours ? path.substr(manual_root.size()) : "";
    if (const auto picture = find_embedded(files, name); picture && name.ends_with(".png"))
        return response.set_content(picture->data(), picture->size(), "image/png");

    if (name.ends_with('/'))
        name.remove_suffix(1);
    const std::optional<ManualPage> page = is_ours ? docs_page(name.empty() ? "index" : name, files) : std::nullopt;
    const ManualPage missing{.title = "No such page", .body = "Choose a page from the list."};
    response.status = page ? 200 : 404;
    response.set_content(manual_page_html(page.value_or(missing), docs_pages(files)), html_type);
}

/// The library's own default is SO_REUSEPORT, with which a port that is in use would seem free.
void set_socket_options(int socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    fcntl(socket, F_SETFD, FD_CLOEXEC);
}

} // namespace

ManualServer::ManualServer() : server_(std::make_unique<httplib::Server>()) {}
ManualServer::ManualServer(ManualServer&&) = default;

Result<ManualServer> ManualServer::start(std::span<const EmbeddedFile> files) {
    ManualServer manual;
    httplib::Server& server = *manual.server_;
    server.set_socket_options(set_socket_options).set_keep_alive_timeout(1);
    server.set_pre_routing_handler([files](const httplib::Request& request, httplib::Response& response) {
        answer(request.path, files, response);
        return httplib::Server::HandlerResponse::Handled;
    });

    for (manual.port_ = first_port; !server.bind_to_port(host, manual.port_); ++manual.port_)
        if (manual.port_ == last_port)
            return fail("no port from {} to {} is free", first_port, last_port);

    Result<std::jthread> thread = start_thread("documentation", [&server] { server.listen_after_bind(); });
    if (!thread)
        return fail(thread.error());
    manual.thread_ = std::move(*thread);
    // The server ignores a request to stop until it runs.
    while (!server.is_running())
        std::this_thread::yield();
    return manual;
}

ManualServer::~ManualServer() {
    if (server_)
        server_->stop();
}

std::string ManualServer::url() const {
    return sformat("http://{}:{}{}", host, port_, manual_root);
}

} // namespace korvel::platform
