#pragma once

#include "base/function_ref.h"
#include "records/stream.h"
#include "records/type.h"
#include "records/writer.h"

namespace korvel::records {

/// What the writers of both notations share: the buffer, the commas, and the values that they spell alike.
class TextWriter : public Writer {
public:
    /// Writes one value as a whole text.
    Status write_document(const Type& type, const void* value);

    void write_bool(bool value) final { put(value ? "true" : "false"); }
    void write_signed(std::int64_t value) final { put(std::to_string(value)); }
    void write_unsigned(std::uint64_t value) final { put(std::to_string(value)); }
    void write_text(std::string_view text) final;
    void write_base64(std::span<const std::byte> bytes) final;
    void item() final;
    void end() final;

protected:
    explicit TextWriter(const Sink& sink) : sink_(sink) {}

    void put(std::string_view text);
    /// Two lower-case digits.
    void put_hex(unsigned char byte);
    /// Writes `opener`, and keeps `closer` for `end`.
    void open(std::string_view opener, std::string_view closer);
    std::size_t depth() const { return open_.size(); }
    std::string_view innermost_closer() const { return open_.back().closer; }

    /// Escapes a control character other than a tab, a line feed or a carriage return.
    virtual void put_control(unsigned char code) = 0;

private:
    struct Open {
        std::string_view closer;
        bool has_items = false;
    };

    void flush();

    const Sink& sink_;
    std::string buffer_;
    std::vector<Open> open_;
};

/// Runs `write` with a sink that collects the text.
Result<std::string> collect_text(FunctionRef<Status(const Sink&)> write);

} // namespace korvel::records
