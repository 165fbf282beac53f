#pragma once

#include "agent/curves/responses.h"

namespace korvel::agent {

/// The whole answer for the requested quantity of a response at the rate `fs`.
Reply render_response(const Response& response, const CurveRequest& request, double fs, std::size_t fft_len);

} // namespace korvel::agent
