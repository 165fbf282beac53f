#pragma once

#include "records/shape.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

namespace korvel::records {

/// Unwinds a failed write to its entry function, which returns the message as a value.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The values that hold other values.
enum class Container { List, Tuple, Map, Record, Option };

/// Turns the values that a Type hands it into the text of some notation. Every call may throw WriteError.
class Writer {
public:
    virtual ~Writer() = default;

    virtual void write_bool(bool value) = 0;
    virtual void write_signed(std::int64_t value) = 0;
    virtual void write_unsigned(std::uint64_t value) = 0;
    virtual void write_double(double value) = 0;
    virtual void write_float(float value) = 0;
    virtual void write_text(std::string_view text) = 0;
    /// One text holding the Base64 of the bytes.
    virtual void write_base64(std::span<const std::byte> bytes) = 0;
    virtual void write_none() = 0;

    virtual void begin(Container container) = 0;
    /// Precedes each element of a list or tuple.
    virtual void item() = 0;
    /// Precedes each value of a record or map.
    virtual void key(std::string_view name) = 0;
    virtual void end() = 0;

    virtual void begin_variant(std::string_view name, Payload payload) = 0;
    virtual void end_variant(Payload payload) = 0;
};

} // namespace korvel::records
