#include "base/json.h"

#include <nlohmann/json.hpp>

namespace korvel::inline base {
namespace {

/// Builds a value from the parser's events.
class Builder {
public:
    bool null() { return add({}); }
    bool boolean(bool flag) { return add(flag); }
    bool number_integer(std::int64_t number) { return add(number); }
    bool number_unsigned(std::uint64_t number) { return add(number); }
    bool number_float(double number, const std::string&) { return add(number); }
    bool string(std::string& text) { return add(std::move(text)); }
    bool binary(nlohmann::json::binary_t&) { return stop("unexpected binary value"); }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_object() { return add(close().members); }
    bool end_array() { return add(close().items); }

    bool key(std::string& key) {
        if (open_.back().members.contains(key))
            return stop(sformat("duplicate field `{}`", key));
        open_.back().key = std::move(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const std::exception& error) {
        const std::string_view message = error.what(); // "[json.exception.parse_error.101] parse error at ..."
        return stop(message.substr(message.find(' ') + 1));
    }

    Result<Json> result;

private:
    struct Container {
        Json::Array items;
        Json::Object members;
        std::optional<std::string> key;
    };

    bool stop(std::string_view reason) {
        result = fail(reason);
        return false;
    }

    bool open() {
        open_.emplace_back();
        return open_.size() <= json_max_depth || stop("recursion limit exceeded");
    }

    Container close() {
        Container closed = std::move(open_.back());
        open_.pop_back();
        return closed;
    }

    bool add(Json value) {
        if (open_.empty())
            result = std::move(value);
        else if (Container& parent = open_.back(); parent.key)
            parent.members.emplace(std::move(*parent.key), std::move(value));
        else
            parent.items.push_back(std::move(value));
        return true;
    }

    std::vector<Container> open_;
};

} // namespace

Result<Json> Json::parse(std::string_view text) {
    // The parser takes a NUL for the end of its input.
    if (text.contains('\0'))
        return fail("unexpected NUL character");
    Builder builder;
    nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder);
    return std::move(builder.result);
}

} // namespace korvel::inline base
