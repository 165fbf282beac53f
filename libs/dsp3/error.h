#pragma once

#include "dsp3/model.h"

#include <expected>
#include <string>

namespace korvel::dsp3 {

/// Why an operation on a module failed.
struct Dsp3Error {
    enum class Kind : std::uint8_t {
        OutOfRange,
        InvalidArgument,
        Refused,
        Timeout,
        NotResponding,
        PresetLoadTimeout,
        Disconnected,
        Transport,
        UnexpectedReply,
        StateWriteNotApplied,
        Verification,
        FlashWrite,
        StorageBus,
        Bootloader,
        ModelMismatch,
        Unsupported,
        Locked,
        NotFound,
        Io,
    };

    Kind kind = Kind::Io;
    std::string detail;                     ///< The value that fills the kind's text; English.
    ProtectionItem item = ProtectionItem{}; ///< The item that is locked, for `Locked`.
    std::string at;                         ///< What was being verified, for `Verification`; may be empty.

    /// The display text, as in "device is locked: VolumeMute is not allowed".
    std::string fmt() const;

    static Dsp3Error out_of_range(std::string_view what, double value);
    static Dsp3Error invalid(std::string detail) { return {Kind::InvalidArgument, std::move(detail)}; }
    static Dsp3Error unsupported(std::string detail) { return {Kind::Unsupported, std::move(detail)}; }
    static Dsp3Error locked(ProtectionItem item) { return {Kind::Locked, {}, item}; }
    static Dsp3Error disconnected() { return {Kind::Disconnected, {}}; }
    static Dsp3Error bootloader() { return {Kind::Bootloader, {}}; }

    bool operator==(const Dsp3Error&) const = default;
};

template <class T>
using Dsp3Result = std::expected<T, Dsp3Error>;
using Dsp3Status = Dsp3Result<void>;

inline std::unexpected<Dsp3Error> fail(Dsp3Error error) {
    return std::unexpected<Dsp3Error>(std::move(error));
}

/// Whether the error means that the module is gone or unusable: not responding, disconnected, in its boot loader.
bool loses_module(const Dsp3Error& error);

} // namespace korvel::dsp3
