#include "platform/http.h"

#include "base/format.h"
#include "base/hash.h"
#include "base/language.h"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace korvel::platform {
namespace {

using Request = std::unique_ptr<CURL, void (*)(CURL*)>;
using Url = std::unique_ptr<CURLU, void (*)(CURLU*)>;

constexpr long download_buffer_bytes = 256 * 1024;

struct Part {
    std::string scheme;
    std::string host;
};

PhraseResult<Part> parts_of(const std::string& url) {
    const Url parsed(curl_url(), curl_url_cleanup);
    if (!parsed)
        return fail(Text{"the HTTP client could not be set up", "le client HTTP n'a pas pu être mis en place"});
    if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK)
        return fail(phrase("\"{}\" is not a web address: {}",
                           "\u00AB\u00A0{}\u00A0\u00BB n'est pas une adresse web\u00A0: {}", url,
                           curl_url_strerror(code)));
    Part found;
    for (auto [part, text] : {std::pair{CURLUPART_SCHEME, &found.scheme}, std::pair{CURLUPART_HOST, &found.host}}) {
        char* value = nullptr;
        if (curl_url_get(parsed.get(), part, &value, 0) != CURLUE_OK)
            return fail(
                phrase("\"{}\" is not a web address", "\u00AB\u00A0{}\u00A0\u00BB n'est pas une adresse web", url));
        *text = value;
        curl_free(value);
    }
    return found;
}

bool is_loopback(std::string host) {
    if (host == "localhost")
        return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

int abort_when_cancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

/// A request to an address that `check_service_address` admits, with the client's settings.
PhraseResult<Request> open_request(const HttpClient& client, const std::string& url, char* error_text) {
    ensure_tls_provider();
    if (const PhraseStatus admitted = check_service_address(url); !admitted)
        return std::unexpected(admitted.error());
    Request request(curl_easy_init(), curl_easy_cleanup);
    if (!request)
        return fail(Text{"the HTTP client could not be set up", "le client HTTP n'a pas pu être mis en place"});
    CURL* handle = request.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
    if (!client.user_agent.empty())
        curl_easy_setopt(handle, CURLOPT_USERAGENT, client.user_agent.c_str());
    if (client.cancelled) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abort_when_cancelled);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, client.cancelled);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    if (client.stall_timeout) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(client.stall_timeout->count()));
    }
    if (client.follow_redirections) {
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    }
    return request;
}

/// The failures that a person meets most, said in both languages before the client's own words.
struct CommonFailure {
    CURLcode code;
    Text words;
};

constexpr std::array common_failures{
    CommonFailure{CURLE_COULDNT_RESOLVE_HOST,
                  {"the server's name could not be resolved", "le nom du serveur est introuvable"}},
    CommonFailure{CURLE_COULDNT_RESOLVE_PROXY,
                  {"the proxy's name could not be resolved", "le nom du proxy est introuvable"}},
    CommonFailure{CURLE_COULDNT_CONNECT,
                  {"no connection to the server could be made", "aucune connexion au serveur n'a pu être établie"}},
    CommonFailure{CURLE_OPERATION_TIMEDOUT,
                  {"the server did not answer in time", "le serveur n'a pas répondu à temps"}},
    CommonFailure{CURLE_SSL_CONNECT_ERROR, {"the secure connection failed", "la connexion sécurisée a échoué"}},
    CommonFailure{
        CURLE_PEER_FAILED_VERIFICATION,
        {"the server's certificate could not be verified", "le certificat du serveur n'a pas pu être vérifié"}},
    CommonFailure{CURLE_SSL_CACERT_BADFILE,
                  {"the trusted certificates could not be read", "les certificats de confiance n'ont pas pu être lus"}},
    CommonFailure{CURLE_HTTP_RETURNED_ERROR,
                  {"the server answered with an error status", "le serveur a répondu par un statut d'erreur"}},
    CommonFailure{
        CURLE_GOT_NOTHING,
        {"the server closed the connection without answering", "le serveur a fermé la connexion sans répondre"}},
    CommonFailure{CURLE_SEND_ERROR,
                  {"the connection broke while sending", "la connexion a été coupée pendant l'envoi"}},
    CommonFailure{CURLE_RECV_ERROR,
                  {"the connection broke while receiving", "la connexion a été coupée pendant la réception"}},
};

/// The client's own words for a failure, after the words of a common one.
Phrase described(CURLcode code, const std::string& detail) {
    const auto common = std::ranges::find(common_failures, code, &CommonFailure::code);
    if (common == common_failures.end())
        return Phrase::same(detail);
    return phrase("{} ({})", "{} ({})", common->words, detail);
}

/// Why a request failed, in words that say what happened rather than which option of the client refused it.
Phrase failure_text(CURL* handle, const HttpClient& client, CURLcode code, const char* error_text) {
    if (code == CURLE_UNSUPPORTED_PROTOCOL && client.follow_redirections) {
        // The address itself was admitted before the request, so only a redirection can lead elsewhere.
        return {"the service redirected to an address that is not HTTPS",
                "le service a renvoyé vers une adresse qui n'est pas en HTTPS"};
    }
    if (code == CURLE_OPERATION_TIMEDOUT && client.stall_timeout) {
        double elapsed_s = 0;
        curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME, &elapsed_s);
        if (elapsed_s * 1000.0 < static_cast<double>(client.timeout.count()))
            return phrase("no data came for {} s", "aucune donnée n'est arrivée pendant {}\u00A0s",
                          client.stall_timeout->count());
    }
    return described(code, error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code)));
}

/// What to do with an answer's body past the bytes that are kept.
enum class Overflow { Fails, IsDropped };

struct BodyBuffer {
    std::string body;
    std::uint64_t max_bytes;
    Overflow overflow;
    bool too_large = false;
};

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& buffer = *static_cast<BodyBuffer*>(user);
    const std::size_t bytes = size * count;
    if (buffer.body.size() + bytes > buffer.max_bytes) {
        buffer.too_large = true;
        if (buffer.overflow == Overflow::Fails)
            return 0;
        buffer.body.append(data, buffer.max_bytes - buffer.body.size());
        return bytes;
    }
    buffer.body.append(data, bytes);
    return bytes;
}

PhraseResult<HttpAnswer> perform_keeping_body(CURL* handle, const HttpClient& client, const char* error_text,
                                              std::uint64_t max_bytes, Overflow overflow) {
    BodyBuffer buffer{.body = {}, .max_bytes = max_bytes, .overflow = overflow};
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &buffer);
    const CURLcode code = curl_easy_perform(handle);
    HttpAnswer answer{.status = 0, .body = std::move(buffer.body), .body_cut = buffer.too_large};
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    if (code != CURLE_OK) {
        const bool cancelled = client.cancelled && client.cancelled->load();
        // A 2xx has been given, so the server has the form: that outcome stands even if Cancel stopped its body.
        const bool is_success = answer.status >= 200 && answer.status <= 299;
        if (overflow == Overflow::IsDropped && answer.status != 0 && (!cancelled || is_success)) {
            answer.body_cut = true;
            return answer;
        }
        if (buffer.too_large)
            return fail(phrase("the answer is larger than {} bytes", "la réponse dépasse {} octets", max_bytes));
        return fail(failure_text(handle, client, code, error_text));
    }
    return answer;
}

} // namespace

void ensure_tls_provider() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

PhraseStatus check_service_address(std::string_view url) {
    const PhraseResult<Part> parts = parts_of(std::string(url));
    if (!parts)
        return std::unexpected(parts.error());
    if (parts->scheme == "https")
        return {};
    if (parts->scheme == "http" && is_loopback(parts->host))
        return {};
    return fail(phrase("\"{}\" is not an HTTPS address: only HTTPS carries what Korvel sends",
                       "\u00AB\u00A0{}\u00A0\u00BB n'est pas une adresse HTTPS\u00A0: seul HTTPS porte ce que Korvel "
                       "envoie",
                       url));
}

std::string_view http_reason_phrase(long status) {
    static constexpr std::array<std::pair<long, std::string_view>, 41> phrases{{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {422, "Unprocessable Entity"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {511, "Network Authentication Required"},
    }};
    for (const auto& [code, phrase] : phrases)
        if (code == status)
            return phrase;
    return "<unknown status code>";
}

PhraseResult<long> http_status(const std::string& url, std::chrono::milliseconds timeout) {
    ensure_tls_provider();
    const Request request(curl_easy_init(), curl_easy_cleanup);
    if (!request)
        return fail(Text{"the HTTP client could not be set up", "le client HTTP n'a pas pu être mis en place"});

    curl_easy_setopt(request.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(request.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(request.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(request.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(request.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(request.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (const CURLcode outcome = curl_easy_perform(request.get()); outcome != CURLE_OK)
        return fail(described(outcome, curl_easy_strerror(outcome)));
    long status = 0;
    curl_easy_getinfo(request.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::string form_boundary(const std::vector<FormField>& fields, std::string_view seed) {
    const auto occurs = [](const FormField& field, std::string_view boundary) {
        return field.content.find(boundary) != std::string::npos || field.name.find(boundary) != std::string::npos ||
               (field.file_name && field.file_name->find(boundary) != std::string::npos);
    };
    for (std::uint64_t attempt = 0;; ++attempt) {
        const std::string boundary =
            sformat("korvel-form-{:016x}", SipHasher().write(seed).write_u64(attempt).finish());
        if (std::ranges::none_of(fields, [&](const FormField& field) { return occurs(field, boundary); }))
            return boundary;
    }
}

std::string multipart_form_body(const std::vector<FormField>& fields, std::string_view boundary) {
    const auto quoted = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text)
            out += c == '"' ? "%22" : c == '\r' ? "%0D" : c == '\n' ? "%0A" : std::string(1, c);
        return out + '"';
    };
    std::string body;
    for (const FormField& field : fields) {
        sformat_to(body, "--{}\r\nContent-Disposition: form-data; name={}", boundary, quoted(field.name));
        if (field.file_name)
            sformat_to(body, "; filename={}\r\nContent-Type: {}", quoted(*field.file_name),
                       field.content_type.empty() ? "application/octet-stream" : field.content_type);
        sformat_to(body, "\r\n\r\n{}\r\n", field.content);
    }
    sformat_to(body, "--{}--\r\n", boundary);
    return body;
}

PhraseResult<HttpAnswer> post_form(const HttpClient& client, const std::string& url,
                                   const std::vector<FormField>& fields, std::string_view boundary_seed) {
    std::array<char, CURL_ERROR_SIZE> error_text{};
    PhraseResult<Request> request = open_request(client, url, error_text.data());
    if (!request)
        return std::unexpected(request.error());
    CURL* handle = request->get();
    const std::string boundary = form_boundary(fields, boundary_seed);
    const std::string body = multipart_form_body(fields, boundary);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    const std::string content_type = sformat("Content-Type: multipart/form-data; boundary={}", boundary);
    // No "Expect: 100-continue": small servers answer a large piece at once, and some never send the 100.
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
        curl_slist_append(curl_slist_append(nullptr, content_type.c_str()), "Expect:"), curl_slist_free_all);
    if (!headers)
        return fail(Text{"the HTTP client could not be set up", "le client HTTP n'a pas pu être mis en place"});
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    constexpr std::uint64_t max_answer_bytes = 16 << 20;
    return perform_keeping_body(handle, client, error_text.data(), max_answer_bytes, Overflow::IsDropped);
}

PhraseResult<HttpAnswer> http_get(const HttpClient& client, const std::string& url, std::uint64_t max_bytes) {
    std::array<char, CURL_ERROR_SIZE> error_text{};
    PhraseResult<Request> request = open_request(client, url, error_text.data());
    if (!request)
        return std::unexpected(request.error());
    return perform_keeping_body(request->get(), client, error_text.data(), max_bytes, Overflow::Fails);
}

namespace {

struct Download {
    CURL* handle;
    const DownloadSink& sink;
    const DownloadProgress& progress;
    std::uint64_t received = 0;
    bool stopped = false;
    std::optional<bool> accepted; ///< Whether the status is 2xx, once the headers are in.
};

std::size_t pass_piece(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<Download*>(user);
    const std::size_t bytes = size * count;
    if (!download.accepted) {
        long status = 0;
        curl_easy_getinfo(download.handle, CURLINFO_RESPONSE_CODE, &status);
        download.accepted = status >= 200 && status < 300;
    }
    if (!*download.accepted)
        return bytes;
    if (!download.sink(std::string_view(data, bytes))) {
        download.stopped = true;
        return 0;
    }
    download.received += bytes;
    if (download.progress) {
        curl_off_t total = -1;
        curl_easy_getinfo(download.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        download.progress(download.received,
                          total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt);
    }
    return bytes;
}

} // namespace

PhraseResult<long> http_download(const HttpClient& client, const std::string& url, const DownloadSink& sink,
                                 const DownloadProgress& progress) {
    std::array<char, CURL_ERROR_SIZE> error_text{};
    PhraseResult<Request> request = open_request(client, url, error_text.data());
    if (!request)
        return std::unexpected(request.error());
    CURL* handle = request->get();
    Download download{.handle = handle, .sink = sink, .progress = progress};
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, download_buffer_bytes);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, pass_piece);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    if (const CURLcode code = curl_easy_perform(handle); code != CURLE_OK) {
        if (download.stopped)
            return fail(Text{"the download was stopped", "le téléchargement a été arrêté"});
        return fail(failure_text(handle, client, code, error_text.data()));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

} // namespace korvel::platform
