#include "records/scalars.h"

#include "records/converted.h"
#include "records/reader.h"
#include "records/writer.h"

#include <limits>

namespace korvel::records {
namespace {

class BoolType final : public WholeType<bool> {
    void write(Writer& writer, const void* value) const override { writer.write_bool(get(value)); }
    void read(Reader& reader, void* value) const override { get(value) = reader.read_bool(); }
    bool same(const bool& a, const bool& b, const Comparison&) const override { return a == b; }
};

template <class T>
class IntegerType final : public WholeType<T> {
public:
    explicit IntegerType(std::string_view name)
        : range_{name, std::numeric_limits<T>::min(), static_cast<std::uint64_t>(std::numeric_limits<T>::max())} {}

private:
    void write(Writer& writer, const void* value) const override {
        if constexpr (std::is_signed_v<T>)
            writer.write_signed(this->get(value));
        else
            writer.write_unsigned(this->get(value));
    }
    void read(Reader& reader, void* value) const override {
        this->get(value) = static_cast<T>(reader.read_integer(range_));
    }
    bool same(const T& a, const T& b, const Comparison&) const override { return a == b; }

    IntegerRange range_;
};

template <class T>
class RealType final : public WholeType<T> {
    void write(Writer& writer, const void* value) const override {
        if constexpr (std::is_same_v<T, float>)
            writer.write_float(this->get(value));
        else
            writer.write_double(this->get(value));
    }
    void read(Reader& reader, void* value) const override {
        if (reader.skip_lost_number())
            this->get(value) = 0;
        else if constexpr (std::is_same_v<T, float>)
            this->get(value) = reader.read_float();
        else
            this->get(value) = reader.read_double();
    }
    bool same(const T& a, const T& b, const Comparison& how) const override { return how.same(a, b); }
    bool is_real() const override { return true; }
};

class TextType final : public WholeType<std::string> {
    void write(Writer& writer, const void* value) const override { writer.write_text(get(value)); }
    void read(Reader& reader, void* value) const override { get(value) = reader.read_text(); }
    bool same(const std::string& a, const std::string& b, const Comparison&) const override { return a == b; }
};

template <class T>
Codec<T> integer(std::string_view name) {
    return make_codec<T, IntegerType<T>>(name);
}

} // namespace

Codec<bool> describe(Of<bool>) {
    return make_codec<bool, BoolType>();
}
Codec<std::uint8_t> describe(Of<std::uint8_t>) {
    return integer<std::uint8_t>("u8");
}
Codec<std::uint16_t> describe(Of<std::uint16_t>) {
    return integer<std::uint16_t>("u16");
}
Codec<std::uint32_t> describe(Of<std::uint32_t>) {
    return integer<std::uint32_t>("u32");
}
Codec<std::uint64_t> describe(Of<std::uint64_t>) {
    return integer<std::uint64_t>("usize");
}
Codec<std::int32_t> describe(Of<std::int32_t>) {
    return integer<std::int32_t>("i32");
}
Codec<std::int64_t> describe(Of<std::int64_t>) {
    return integer<std::int64_t>("i64");
}
Codec<float> describe(Of<float>) {
    return make_codec<float, RealType<float>>();
}
Codec<double> describe(Of<double>) {
    return make_codec<double, RealType<double>>();
}
Codec<std::string> describe(Of<std::string>) {
    return make_codec<std::string, TextType>();
}

Codec<std::filesystem::path> describe(Of<std::filesystem::path>) {
    using std::filesystem::path;
    return converted<path, std::string>([](const path& value) { return value.string(); },
                                        [](const std::string& text) { return path(text); });
}

Codec<std::uint64_t> identifier() {
    return integer<std::uint64_t>("u64");
}

} // namespace korvel::records
