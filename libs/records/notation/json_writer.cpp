#include "records/json.h"
#include "records/notation/real_text.h"
#include "records/notation/text_writer.h"

#include <cmath>

namespace korvel::records {
namespace {

class JsonWriter final : public TextWriter {
public:
    explicit JsonWriter(const Sink& sink) : TextWriter(sink) {}

    void write_double(double value) override { put(std::isfinite(value) ? real_text(value, json_reals) : "null"); }
    void write_float(float value) override { put(std::isfinite(value) ? real_text(value, json_reals) : "null"); }
    void write_none() override { put("null"); }

    void begin(Container container) override {
        switch (container) {
        case Container::List:
        case Container::Tuple: return open("[", "]");
        case Container::Map:
        case Container::Record: return open("{", "}");
        case Container::Option: return open("", "");
        }
    }

    void key(std::string_view name) override {
        item();
        write_text(name);
        put(":");
    }

    void begin_variant(std::string_view name, Payload payload) override {
        if (payload == Payload::None)
            return write_text(name);
        begin(Container::Map);
        key(name);
    }

    void end_variant(Payload payload) override {
        if (payload != Payload::None)
            end();
    }

private:
    void put_control(unsigned char code) override {
        if (code == '\b')
            return put("\\b");
        if (code == '\f')
            return put("\\f");
        put("\\u00");
        put_hex(code);
    }
};

} // namespace

Status detail::write_json(const Type& type, const void* value, const Sink& sink) {
    return JsonWriter(sink).write_document(type, value);
}

Result<std::string> detail::to_json(const Type& type, const void* value) {
    return collect_text([&](const Sink& sink) { return write_json(type, value, sink); });
}

} // namespace korvel::records
