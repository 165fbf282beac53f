#include "platform/tests/support/update_service.h"

#include "base/format.h"
#include "platform/updates/download_check.h"
#include "platform/updates/version.h"

#include <stdexcept>

namespace korvel::platform {
namespace {

std::string base64(std::span<const unsigned char> bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

/// A JSON string of the text.
std::string json_string(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            json += '\\';
        if (c == '\n') {
            json += "\\n";
            continue;
        }
        json += c;
    }
    return json + "\"";
}

} // namespace

Signer::Signer() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
}

std::string Signer::key() const {
    return base64(public_key_);
}

std::string Signer::sign(std::string_view version, std::string_view bytes) const {
    crypto_sign_state state;
    crypto_sign_init(&state);
    const std::string header = signed_release_header(parse_semantic_version(version).value());
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(header.data()), header.size());
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_final_create(&state, signature.data(), nullptr, secret_key_.data());
    return base64(signature);
}

std::string sha256_of(std::string_view bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return lowercase_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

UpdateService::UpdateService() {
    server_.Get("/updates/korvel/latest.json", [this](const httplib::Request&, httplib::Response& answer) {
        const std::scoped_lock lock(mutex_);
        answer.set_content(manifest_, "application/json");
    });
    server_.Get("/Korvel.AppImage", [this](const httplib::Request&, httplib::Response& answer) {
        const std::scoped_lock lock(mutex_);
        const std::string body = program_;
        const std::size_t sent = serving_ == Serving::Whole ? body.size() : body.size() / 2;
        const bool stall = serving_ == Serving::Stall;
        answer.set_content_provider(
            body.size(), "application/octet-stream",
            [this, body, sent, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset < sent)
                    return sink.write(body.data() + offset, sent - offset);
                while (stall && !stopping_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateService::~UpdateService() {
    stopping_ = true;
    server_.stop();
}

std::string UpdateService::url() const {
    return sformat("http://127.0.0.1:{}", port_);
}

void UpdateService::offer(std::string_view version, std::string program, const Signer& signer, Serving serving,
                          UpdateAnnouncement announced) {
    const std::string described = announced.file.value_or(program);
    const std::string signature = signer.sign(announced.signed_version.value_or(std::string(version)), described);
    const std::scoped_lock lock(mutex_);
    manifest_ =
        sformat(R"({{"version": "{}", "pub_date": "2026-03-01T10:00:00Z", "notes": {},
                         "platforms": {{"linux-x86_64": {{"url": "{}/Korvel.AppImage", "size": {}, "sha256": "{}",
                         "signature": "{}"}}}}}})",
                version, json_string(announced.notes), url(), described.size(), sha256_of(described), signature);
    program_ = std::move(program);
    serving_ = serving;
}

} // namespace korvel::platform
