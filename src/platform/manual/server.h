#pragma once

#include "base/result.h"
#include "platform/manual/pages.h"

#include <memory>
#include <thread>

namespace httplib {
class Server;
}

namespace korvel::platform {

/// Serves the manual's pages and pictures, and nothing else, to this machine alone.
class ManualServer {
public:
    /// Listens on the first free port from 3030 to 3039.
    static Result<ManualServer> start(std::span<const EmbeddedFile> files = manual_files());

    ManualServer(ManualServer&&);
    ~ManualServer();

    /// The address of the start page.
    std::string url() const;

private:
    ManualServer();

    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
    std::jthread thread_;
};

} // namespace korvel::platform
