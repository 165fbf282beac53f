#pragma once

#include "records/type.h"

#include <type_traits>

/// Custom codecs: a value that is stored as a value of another type.
namespace korvel::records {
namespace detail {

template <class T, class Stored>
class ConvertedType final : public WholeType<T> {
public:
    using Store = Stored (*)(const T&);
    using Load = T (*)(const Stored&);

    ConvertedType(Store store, Load load, Codec<Stored> stored)
        : store_(store), load_(load), stored_(std::move(stored)) {}

    void write(Writer& writer, const void* value) const override {
        const Stored stored = store_(this->get(value));
        stored_->write(writer, &stored);
    }
    void read(Reader& reader, void* value) const override {
        Stored stored{};
        stored_->read(reader, &stored);
        this->get(value) = load_(stored);
    }

private:
    bool same(const T& a, const T& b, const Comparison& how) const override {
        const Stored x = store_(a), y = store_(b);
        return stored_->equal(&x, &y, how);
    }

    Store store_;
    Load load_;
    Codec<Stored> stored_;
};

} // namespace detail

/// The codec of a T that is written, read and compared as a `Stored`.
template <class T, class Stored>
Codec<T> converted(Stored (*store)(const T&), T (*load)(const Stored&), Codec<Stored> stored = codec_of<Stored>()) {
    return make_codec<T, detail::ConvertedType<T, Stored>>(store, load, std::move(stored));
}

/// The codec of an enum stored as its underlying integer; any value of that integer reads.
template <class E>
Codec<E> numbered() {
    using Number = std::underlying_type_t<E>;
    return converted<E, Number>([](const E& value) { return static_cast<Number>(value); },
                                [](const Number& number) { return static_cast<E>(number); });
}

} // namespace korvel::records
