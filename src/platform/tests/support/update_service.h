#pragma once

#include <httplib.h>
#include <sodium.h>

#include <array>
#include <atomic>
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
    /// The detached Ed25519ph signature of a release of this version, in Base64, as a publisher makes it.
    std::string sign(std::string_view version, std::string_view bytes) const;

private:
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

/// The SHA-256 of the bytes, in lowercase hexadecimal.
std::string sha256_of(std::string_view bytes);

/// What an update service's manifest says of a program, besides its version.
struct UpdateAnnouncement {
    std::optional<std::string> file;           ///< The program itself by default.
    std::optional<std::string> signed_version; ///< The offered version by default.
    std::string notes = "- Faster";
};

/// An update service on the loopback that offers one version of a program, at first the running one.
class UpdateService {
public:
    /// The whole program, half of it and then the end, or half of it and then nothing until the test ends.
    enum class Serving { Whole, Half, Stall };

    UpdateService();
    ~UpdateService();

    std::string url() const;

    /// Offers this program as `version`.
    void offer(std::string_view version, std::string program, const Signer& signer, Serving serving = Serving::Whole,
               UpdateAnnouncement announced = {});

private:
    httplib::Server server_;
    std::mutex mutex_;
    std::string manifest_ = R"({"version": "1.7.1"})";
    std::string program_;
    Serving serving_ = Serving::Whole;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
    std::jthread thread_;
};

} // namespace korvel::platform
