#include "platform/updates/download_check.h"

#include "base/format.h"

#include <sodium.h>

#include <array>

namespace korvel::platform {
namespace {

std::optional<std::string> from_base64(std::string_view text, std::size_t max_bytes) {
    std::string bytes(max_bytes, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          " \n\r\t", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

} // namespace

struct DownloadCheck::State {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    crypto_hash_sha256_state hash{};
    crypto_sign_state signature{};
    std::uint64_t size = 0;
};

DownloadCheck::DownloadCheck(std::unique_ptr<State> state) : state_(std::move(state)) {}
DownloadCheck::DownloadCheck(DownloadCheck&&) noexcept = default;
DownloadCheck& DownloadCheck::operator=(DownloadCheck&&) noexcept = default;
DownloadCheck::~DownloadCheck() = default;

std::string signed_release_header(const SemanticVersion& version) {
    return sformat("Korvel {} {}\n", version.text(), update_target);
}

PhraseResult<DownloadCheck> DownloadCheck::start(std::string_view public_key_base64, const SemanticVersion& version) {
    if (sodium_init() < 0)
        return fail(Text{"the signature library could not be set up",
                         "la bibliothèque de signature n'a pas pu être initialisée"});
    const std::optional<std::string> key = from_base64(public_key_base64, crypto_sign_PUBLICKEYBYTES + 1);
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES)
        return fail(Text{"the update key of the settings is not the Base64 text of an Ed25519 public key",
                         "la clé de mise à jour des réglages n'est pas le texte Base64 d'une clé publique Ed25519"});
    auto state = std::make_unique<State>();
    std::copy(key->begin(), key->end(), state->public_key.begin());
    crypto_hash_sha256_init(&state->hash);
    crypto_sign_init(&state->signature);
    const std::string header = signed_release_header(version);
    crypto_sign_update(&state->signature, reinterpret_cast<const unsigned char*>(header.data()), header.size());
    return DownloadCheck(std::move(state));
}

void DownloadCheck::add(std::string_view piece) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    crypto_hash_sha256_update(&state_->hash, bytes, piece.size());
    crypto_sign_update(&state_->signature, bytes, piece.size());
    state_->size += piece.size();
}

std::uint64_t DownloadCheck::size() const {
    return state_->size;
}

PhraseStatus DownloadCheck::verify(const UpdateDownload& expected) {
    if (state_->size != expected.size)
        return fail(phrase("its size is {} bytes instead of {}", "elle fait {} octets au lieu de {}", state_->size,
                           expected.size));
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state_->hash, digest.data());
    const std::string hash =
        lowercase_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    if (hash != expected.sha256)
        return fail(
            Text{"its SHA-256 does not match the one announced", "son SHA-256 ne correspond pas à celui annoncé"});
    std::optional<std::string> signature = from_base64(expected.signature, crypto_sign_BYTES + 1);
    if (!signature || signature->size() != crypto_sign_BYTES)
        return fail(Text{"its signature is not the Base64 text of an Ed25519 signature",
                         "sa signature n'est pas le texte Base64 d'une signature Ed25519"});
    if (crypto_sign_final_verify(&state_->signature, reinterpret_cast<unsigned char*>(signature->data()),
                                 state_->public_key.data()) != 0)
        return fail(Text{"its signature does not verify with the update key",
                         "sa signature ne se vérifie pas avec la clé de mise à jour"});
    return {};
}

std::string lowercase_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        text += digits[value >> 4];
        text += digits[value & 0xf];
    }
    return text;
}

} // namespace korvel::platform
