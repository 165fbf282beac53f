#include "records/notation/input.h"

#include "records/reader.h"

#include <cstring>

namespace korvel::records {
namespace {

constexpr std::size_t piece_size = 256 * 1024;

} // namespace

std::optional<std::size_t> Input::find(char c, std::size_t from) {
    do {
        if (const std::size_t found = ahead().find(c, from); found != std::string_view::npos)
            return found;
        from = std::max(from, ahead().size());
    } while (extend());
    return std::nullopt;
}

TextPosition Input::position() const {
    // A tolerant reader asks at every value it cannot read: counting from the start of the window each time took a
    // time that grew with the square of the text's length.
    if (counted_.offset > at_)
        counted_ = {window_start_, 0};
    std::string_view consumed = window_.substr(counted_.offset, at_ - counted_.offset);
    TextPosition position = counted_.position;
    for (std::size_t found = 0; (found = consumed.find('\n')) != std::string_view::npos;) {
        position = {position.line + 1, 1};
        consumed.remove_prefix(found + 1);
    }
    position.column += consumed.size();
    counted_ = {position, at_};
    return position;
}

bool Input::extend() {
    if (!source_)
        return false;

    const std::size_t n_kept = window_.size() - at_;
    if (at_ > 0) {
        window_start_ = position();
        counted_ = {window_start_, 0};
        std::memmove(storage_.data(), storage_.data() + at_, n_kept);
        at_ = 0;
    }
    if (storage_.size() < n_kept + piece_size)
        storage_.resize(2 * n_kept + piece_size);
    window_ = {storage_.data(), n_kept};

    const Result<std::size_t> n_new = (*source_)(std::span(storage_).subspan(n_kept, piece_size));
    if (!n_new)
        throw ReadError(n_new.error());
    if (*n_new == 0)
        source_ = nullptr;
    window_ = {storage_.data(), n_kept + *n_new};
    return *n_new > 0;
}

} // namespace korvel::records
