#pragma once

#include "base/language.h"
#include "base/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Web requests through libcurl. Certificates are always checked. A request that carries the user's data goes only
// to an HTTPS address, or over plain HTTP to this machine's loopback (where the tests' servers listen). A failure says
// why in both languages: a common one (no name resolution, no connection, no answer in time, a failed secure
// connection) with the client's own words kept after it, any other the client's words alone.

namespace korvel::platform {

/// The status with which a web server answers a request for the address, after redirections; the body is not read.
PhraseResult<long> http_status(const std::string& url, std::chrono::milliseconds timeout);

/// Sets up the TLS layer once for the whole process; later and concurrent calls wait for the first.
void ensure_tls_provider();

/// Whether requests may go to this address: an absolute HTTPS address, or HTTP to 127.0.0.0/8, [::1] or localhost.
PhraseStatus check_service_address(std::string_view url);

/// The standard reason phrase of an HTTP status ("Service Unavailable"), or "<unknown status code>".
std::string_view http_reason_phrase(long status);

/// How every request of a client is made.
struct HttpClient {
    std::string user_agent;
    std::chrono::milliseconds timeout{std::chrono::seconds(120)}; ///< For the whole request, from connecting on.
    bool follow_redirections = false;                             ///< Only ever to HTTPS addresses.
    const std::atomic<bool>* cancelled = nullptr;                 ///< Ends a request under way once it is raised.
    /// Ends a request that receives no byte for this long; none: only `timeout` ends it.
    std::optional<std::chrono::seconds> stall_timeout = std::nullopt;
};

/// One field of a multipart form: a text, or a file when it has a file name.
struct FormField {
    std::string name;
    std::string content;
    std::optional<std::string> file_name = {};
    std::string content_type = {}; ///< Of a file; "application/octet-stream" when empty.
};

/// What a server answered.
struct HttpAnswer {
    long status = 0;
    std::string body;
    bool body_cut = false; ///< The body was longer than what is kept, or broke off after the status line.
};

/// A boundary for the fields' form that occurs in none of them, made from `seed` alone: the same fields and seed give
/// the same boundary in every run.
std::string form_boundary(const std::vector<FormField>& fields, std::string_view seed);

/// The fields, in their order, as the body of a `multipart/form-data` request (RFC 7578) between lines of the
/// boundary, which must occur in none of them. A quotation mark or a line break in a name is written "%22", "%0D",
/// "%0A".
std::string multipart_form_body(const std::vector<FormField>& fields, std::string_view boundary);

/// Posts the fields, in their order, as `multipart/form-data`, with the boundary that `form_boundary` makes from
/// `boundary_seed`: the same form sent again is the same bytes, so that a service that had the first one, whose
/// answer was lost, can tell the second for the same. A failure is a request that got no status line, with the
/// client's own description: a server that answered with a status has received the form, whatever became of the
/// body of its answer, of which at most 16 MiB are kept.
PhraseResult<HttpAnswer> post_form(const HttpClient& client, const std::string& url,
                                   const std::vector<FormField>& fields, std::string_view boundary_seed);

/// Gets an address whole, refusing a body above `max_bytes`.
PhraseResult<HttpAnswer> http_get(const HttpClient& client, const std::string& url, std::uint64_t max_bytes);

/// Where the pieces of a download go, as they arrive. It returns false to stop the download.
using DownloadSink = std::function<bool(std::string_view piece)>;
/// Told the bytes received so far and the size that the server announced, if any.
using DownloadProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

/// Streams the body of a GET to `sink`; a status other than 2xx is an answer with no body passed on. Stopping by
/// the sink is a failure "the download was stopped".
PhraseResult<long> http_download(const HttpClient& client, const std::string& url, const DownloadSink& sink,
                                 const DownloadProgress& progress = {});

} // namespace korvel::platform
