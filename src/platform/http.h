#pragma once

#include "base/result.h"

#include <chrono>

namespace korvel::platform {

/// The status with which a web server answers a request for the address, after redirections; the body is not read.
Result<long> http_status(const std::string& url, std::chrono::milliseconds timeout);

} // namespace korvel::platform
