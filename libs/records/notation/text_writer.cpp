#include "records/notation/text_writer.h"

#include "base/base64.h"
#include "base/unicode.h"

#include <algorithm>

namespace korvel::records {
namespace {

/// Small enough to stay in the cache between the encoder and the sink.
constexpr std::size_t piece_size = 128 * 1024;

/// A multiple of three, so that only the last run of a Base64 text is padded.
constexpr std::size_t bytes_per_run = piece_size / 4 * 3;

} // namespace

Status TextWriter::write_document(const Type& type, const void* value) {
    try {
        type.write(*this, value);
        flush();
        return {};
    } catch (const WriteError& error) {
        return fail(error.what());
    }
}

void TextWriter::write_text(std::string_view text) {
    // A name that came from a file may be in any encoding; written as it is, it would make the whole text unreadable.
    if (!is_valid_utf8(text))
        return write_text(to_valid_utf8(text));

    put("\"");
    for (const char c : text) {
        switch (c) {
        case '"': put("\\\""); break;
        case '\\': put("\\\\"); break;
        case '\t': put("\\t"); break;
        case '\n': put("\\n"); break;
        case '\r': put("\\r"); break;
        default:
            if (static_cast<unsigned char>(c) < ' ')
                put_control(static_cast<unsigned char>(c));
            else
                buffer_ += c;
        }
    }
    put("\"");
}

void TextWriter::write_base64(std::span<const std::byte> bytes) {
    put("\"");
    while (!bytes.empty()) {
        const auto run = bytes.first(std::min(bytes.size(), bytes_per_run));
        const std::size_t start = buffer_.size();
        const std::size_t length = start + base64_encoded_size(run.size());
        buffer_.resize_and_overwrite(length, [&](char* text, std::size_t) {
            base64_encode(run, text + start);
            return length;
        });
        if (buffer_.size() >= piece_size)
            flush();
        bytes = bytes.subspan(run.size());
    }
    put("\"");
}

void TextWriter::item() {
    if (std::exchange(open_.back().has_items, true))
        put(",");
}

void TextWriter::open(std::string_view opener, std::string_view closer) {
    put(opener);
    open_.push_back({closer});
}

void TextWriter::end() {
    put(open_.back().closer);
    open_.pop_back();
}

void TextWriter::put(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= piece_size)
        flush();
}

void TextWriter::put_hex(unsigned char byte) {
    constexpr std::string_view digits = "0123456789abcdef";
    buffer_ += digits[byte / 16];
    buffer_ += digits[byte % 16];
}

void TextWriter::flush() {
    if (const Status status = sink_(buffer_); !status)
        throw WriteError(status.error());
    buffer_.clear();
}

Result<std::string> collect_text(FunctionRef<Status(const Sink&)> write) {
    std::string text;
    const Status status = write([&text](std::string_view piece) {
        text += piece;
        return Status{};
    });
    if (!status)
        return fail(status.error());
    return text;
}

} // namespace korvel::records
