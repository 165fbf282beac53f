#include "records/compact.h"

#include "base/base64.h"
#include "base/format.h"

#include <cstring>

namespace korvel::records::detail {
namespace {

/// What the messages call a list of elements of one width.
struct Wording {
    std::string_view form;
    std::string_view element;
};

Wording wording_for(std::size_t width) {
    if (width == 1)
        return {"F64VecFormat", "f64"};
    if (width == 2)
        return {"F64PairVecFormat", "f64 pair"};
    return {"F64SixVecFormat", "[f64;6]"};
}

Status decode(std::string_view text, std::size_t width, ResizeList resize) {
    const std::size_t element_size = width * sizeof(double);
    const std::size_t size = base64_decoded_size(text);
    const std::span<std::byte> room = resize((size + element_size - 1) / element_size);

    const std::string_view element = wording_for(width).element;
    if (const Status decoded = base64_decode(text, room.first(size)); !decoded)
        return fail("invalid base64 {} array: {}", element, decoded.error());
    if (size % element_size != 0)
        return fail("base64 {} array has {} bytes, not a multiple of {}", element, size, element_size);
    return {};
}

/// Appends the next value if it is a number; steps over it otherwise.
bool take_number(Reader& reader, std::vector<double>& numbers) {
    if (reader.skip_lost_number()) {
        numbers.push_back(0.0);
    } else if (reader.peek() == Upcoming::Number) {
        numbers.push_back(reader.read_double());
    } else {
        reader.skip_value();
        return false;
    }
    return true;
}

/// The same for a list or tuple of exactly `width` numbers.
bool take_group(Reader& reader, std::size_t width, std::vector<double>& numbers) {
    switch (reader.peek()) {
    case Upcoming::List: reader.begin_list(); break;
    case Upcoming::Tuple: reader.begin_tuple(width); break;
    default: reader.skip_value(); return false;
    }
    bool all_numbers = true;
    std::size_t count = 0;
    for (; reader.next_item(); ++count)
        all_numbers &= take_number(reader, numbers);
    return all_numbers && count == width;
}

/// Consumes the whole value even when it does not fit, so that a syntax error in it is reported as such.
bool read_plain_list(Reader& reader, std::size_t width, ResizeList resize) {
    if (reader.peek() != Upcoming::List) {
        reader.skip_value();
        return false;
    }
    std::vector<double> numbers;
    bool fits = true;
    reader.begin_list();
    while (reader.next_item())
        fits &= width == 1 ? take_number(reader, numbers) : take_group(reader, width, numbers);
    if (fits)
        std::ranges::copy(std::as_bytes(std::span(numbers)), resize(numbers.size() / width).begin());
    return fits;
}

} // namespace

std::optional<ReadError> read_compact(Reader& reader, std::size_t width, CompactPlace place, ResizeList resize) {
    if (reader.peek() != Upcoming::Text) {
        if (read_plain_list(reader, width, resize))
            return std::nullopt;
        const std::string_view form = place == CompactPlace::Row ? "Row" : wording_for(width).form;
        throw reader.error(sformat("data did not match any variant of untagged enum {}", form));
    }

    // What we write has no escapes, so the decoder's own check of each symbol is the only pass over it.
    if (reader.read_verbatim_text([&](std::string_view text) { return decode(text, width, resize).has_value(); }))
        return std::nullopt;
    if (const Status decoded = decode(reader.read_text(), width, resize); !decoded)
        return reader.error(decoded.error());
    return std::nullopt;
}

bool same_numbers(std::span<const std::byte> a, std::span<const std::byte> b, const Comparison& how) {
    if (a.size() != b.size())
        return false;
    for (std::size_t at = 0; at < a.size(); at += sizeof(double)) {
        double x = 0.0;
        double y = 0.0;
        std::memcpy(&x, &a[at], sizeof x);
        std::memcpy(&y, &b[at], sizeof y);
        if (!how.same(x, y))
            return false;
    }
    return true;
}

} // namespace korvel::records::detail
