#pragma once

#include "records/stream.h"

#include <algorithm>
#include <optional>

namespace korvel::records {

/// A place in a text; both numbers count from 1.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

/// The characters of a text that is either in memory or arrives in pieces.
/// Of a streamed text only the unread part is kept, in a window that grows to fit the longest token.
class Input {
public:
    /// What `peek` gives past the last character.
    static constexpr int end = -1;

    explicit Input(std::string_view text) : window_(text) {}
    explicit Input(const Source& source) : source_(&source) {}

    /// The byte `distance` places ahead, 0 to 255, or `end`.
    int peek(std::size_t distance = 0) {
        while (at_ + distance >= window_.size())
            if (!extend())
                return end;
        return static_cast<unsigned char>(window_[at_ + distance]);
    }

    /// The unread characters that have arrived; any call that looks further invalidates the view.
    std::string_view ahead() const { return window_.substr(at_); }
    void advance(std::size_t count = 1) { at_ = std::min(at_ + count, window_.size()); }

    /// Consumes `c` if it comes next.
    bool take(char c) {
        if (peek() != c)
            return false;
        ++at_;
        return true;
    }

    /// The distance to the first `c` that lies at least `from` places ahead.
    std::optional<std::size_t> find(char c, std::size_t from);

    /// The number of characters consumed of a text in memory, and the way back there.
    std::size_t offset() const { return at_; }
    void rewind(std::size_t offset) { at_ = offset; }

    /// Where the next character stands.
    TextPosition position() const;

private:
    /// Drops what has been read and appends the next piece; false at the end of the text.
    bool extend();

    const Source* source_ = nullptr; ///< Null once nothing more can come.
    std::string storage_;
    std::string_view window_;
    std::size_t at_ = 0;
    TextPosition window_start_;

    /// The position last found, and its offset in the window, from which the next is counted.
    struct Counted {
        TextPosition position;
        std::size_t offset = 0;
    };
    mutable Counted counted_;
};

} // namespace korvel::records
