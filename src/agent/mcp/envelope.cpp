#include "agent/mcp/envelope.h"

#include "base/unicode.h"

#include <nlohmann/json.hpp>

namespace korvel::agent {
namespace {

/// Follows the parser's events without building the values, so that no depth is too much for it: only the members
/// of the message itself are looked at.
class EnvelopeScanner {
public:
    bool null() { return scalar({}); }
    bool boolean(bool flag) { return scalar(flag); }
    bool number_integer(std::int64_t number) { return scalar(number); }
    bool number_unsigned(std::uint64_t number) { return scalar(number); }
    bool number_float(double number, const std::string&) { return scalar(number); }
    bool string(std::string& text) { return scalar(std::move(text)); }
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const std::exception&) { return false; }

    bool key(std::string& key) {
        if (depth_ == 1)
            member_ = std::move(key);
        return true;
    }

    Envelope envelope() && { return {ids_ == 1 ? std::move(id_) : Json(), std::move(too_deep_in_)}; }

private:
    bool in_id() const { return message_is_object_ && depth_ == 1 && member_ == "id"; }

    bool scalar(Json value) {
        if (in_id() && ++ids_ == 1 && (value.string() || value.is_integer()))
            id_ = std::move(value);
        return true;
    }

    bool open(bool object) {
        if (depth_ == 0)
            message_is_object_ = object;
        if (in_id())
            ++ids_;
        if (++depth_ > json_max_depth && !too_deep_in_)
            too_deep_in_ = member_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool message_is_object_ = false;
    std::string member_;
    int ids_ = 0;
    Json id_;
    std::optional<std::string> too_deep_in_;
};

} // namespace

Envelope read_envelope(std::string_view line) {
    const std::string text = to_valid_utf8(line);
    EnvelopeScanner scanner;
    nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &scanner);
    return std::move(scanner).envelope();
}

} // namespace korvel::agent
