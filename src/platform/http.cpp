#include "platform/http.h"

#include <curl/curl.h>

#include <memory>

namespace korvel::platform {

Result<long> http_status(const std::string& url, std::chrono::milliseconds timeout) {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::unique_ptr<CURL, void (*)(CURL*)> request(curl_easy_init(), curl_easy_cleanup);
    if (initialised != CURLE_OK || !request)
        return fail("the HTTP client could not be set up");

    curl_easy_setopt(request.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(request.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(request.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(request.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(request.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(request.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (const CURLcode outcome = curl_easy_perform(request.get()); outcome != CURLE_OK)
        return fail(curl_easy_strerror(outcome));
    long status = 0;
    curl_easy_getinfo(request.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

} // namespace korvel::platform
