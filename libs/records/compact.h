#pragma once

#include "records/containers.h"

#include <bit>

/// Compact number lists: long lists of doubles stored as the Base64 text of their little-endian bytes.
/// A plain list of numbers is accepted on reading.
namespace korvel::records {
namespace detail {

static_assert(std::endian::native == std::endian::little, "compact lists are stored as they lie in memory");

/// Makes a list the given number of elements long and returns its bytes.
using ResizeList = FunctionRef<std::span<std::byte>(std::size_t)>;

/// Whether a compact list stands alone or is one of a list of rows, which only changes a message.
enum class CompactPlace { Alone, Row };

/// Reads a compact list of elements of `width` doubles straight into the final buffer.
/// A text that does not decode is returned as an error, not thrown: a list of rows reports it after the last row.
std::optional<ReadError> read_compact(Reader& reader, std::size_t width, CompactPlace place, ResizeList resize);

/// Compares two runs of doubles.
bool same_numbers(std::span<const std::byte> a, std::span<const std::byte> b, const Comparison& how);

template <class T>
inline constexpr bool is_shared = false;
template <class E>
inline constexpr bool is_shared<Shared<E>> = true;

template <class T>
inline constexpr bool is_list = is_shared<T>;
template <class E>
inline constexpr bool is_list<std::vector<E>> = true;

template <class List>
using ElementOf = std::remove_cvref_t<decltype(*std::declval<const List&>().data())>;

/// A list of numbers or groups of numbers, or a list of rows of these.
template <class List>
class CompactType final : public WholeType<List> {
    using Element = ElementOf<List>;

public:
    void write(Writer& writer, const void* value) const override { write_list(writer, this->get(value)); }
    void read(Reader& reader, void* value) const override {
        if (auto error = read_list(reader, this->get(value), CompactPlace::Alone))
            throw *error;
    }

    static void write_list(Writer& writer, const List& list) {
        if constexpr (is_list<Element>) {
            writer.begin(Container::List);
            for (const Element& row : list) {
                writer.item();
                CompactType<Element>::write_list(writer, row);
            }
            writer.end();
        } else {
            writer.write_base64(bytes_of(list));
        }
    }

    static std::optional<ReadError> read_list(Reader& reader, List& list, [[maybe_unused]] CompactPlace place) {
        std::vector<Element> elements;
        std::optional<ReadError> first_error;
        if constexpr (is_list<Element>) {
            reader.begin_list();
            while (reader.next_item()) {
                auto error = CompactType<Element>::read_list(reader, elements.emplace_back(), CompactPlace::Row);
                if (!first_error)
                    first_error = std::move(error);
            }
        } else {
            constexpr std::size_t width = sizeof(Element) / sizeof(double);
            static_assert(alignof(Element) == alignof(double) && (width == 1 || width == 2 || width == 6),
                          "an element of a compact list is one, two or six doubles");
            first_error = read_compact(reader, width, place, [&elements](std::size_t length) {
                elements.resize(length);
                return std::as_writable_bytes(std::span(elements));
            });
        }
        list = List(std::move(elements));
        return first_error;
    }

    static bool same_list(const List& a, const List& b, const Comparison& how) {
        if constexpr (is_shared<List>) {
            if (a.same_buffer(b))
                return true;
            if (!how.buffers_by_content)
                return false;
        }
        if constexpr (is_list<Element>) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const Element& x, const Element& y) {
                return CompactType<Element>::same_list(x, y, how);
            });
        } else {
            return same_numbers(bytes_of(a), bytes_of(b), how);
        }
    }

private:
    static std::span<const std::byte> bytes_of(const List& list) {
        return std::as_bytes(std::span<const Element>(list.data(), list.size()));
    }
    bool same(const List& a, const List& b, const Comparison& how) const override { return same_list(a, b, how); }
};

} // namespace detail

/// The compact codec of a `std::vector` or `Shared` of elements made of one, two or six doubles, or of rows of these.
template <class List>
const Codec<List>& compact() {
    static const Codec<List> codec = make_codec<List, detail::CompactType<List>>();
    return codec;
}

} // namespace korvel::records
