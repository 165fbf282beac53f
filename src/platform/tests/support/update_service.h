#pragma once

#include <httplib.h>
#include <sodium.h>

#include <array>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace korvel::platform {

/// A signing key of updates, and what it signs.
class Signer {
public:
    Signer();

    /// The public key, as the settings hold it.
    std::string key() const;
    /// The detached Ed25519ph signature of the bytes, in Base64.
    std::string sign(std::string_view bytes) const;

private:
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

/// The SHA-256 of the bytes, in lowercase hexadecimal.
std::string sha256_of(std::string_view bytes);

/// An update service on the loopback that offers one version of a program, at first the running one.
class UpdateService {
public:
    enum class Serving { Whole, Half };

    UpdateService();
    ~UpdateService();

    std::string url() const;

    /// Offers this program, announced as `announced` (the program itself by default).
    void offer(std::string_view version, std::string program, const Signer& signer, Serving serving = Serving::Whole,
               std::optional<std::string> announced = {}, std::string_view notes = "- Faster");

private:
    httplib::Server server_;
    std::mutex mutex_;
    std::string manifest_ = R"({"version": "1.7.1"})";
    std::string program_;
    Serving serving_ = Serving::Whole;
    int port_ = 0;
    std::jthread thread_;
};

} // namespace korvel::platform
