#include "records/notation/real_text.h"
#include "records/notation/text_writer.h"
#include "records/state_text.h"

#include <cmath>

namespace korvel::records {
namespace {

class StateWriter final : public TextWriter {
public:
    explicit StateWriter(const Sink& sink) : TextWriter(sink) {}

    void write_double(double value) override { write_real(value); }
    void write_float(float value) override { write_real(value); }
    void write_none() override { put("None"); }

    void begin(Container container) override {
        switch (container) {
        case Container::List: return nest("[", "]");
        case Container::Map: return nest("{", "}");
        case Container::Tuple:
        case Container::Record: return nest("(", ")");
        case Container::Option: return nest("Some(", ")");
        }
    }

    void key(std::string_view name) override {
        item();
        if (innermost_closer() == "}")
            write_text(name);
        else
            put(name);
        put(":");
    }

    void begin_variant(std::string_view name, Payload payload) override {
        put(name);
        if (payload == Payload::Value)
            nest("(", ")");
    }

    void end_variant(Payload payload) override {
        if (payload == Payload::Value)
            end();
    }

private:
    template <class Real>
    void write_real(Real value) {
        if (std::isnan(value))
            put("NaN");
        else if (std::isinf(value))
            put(value < 0 ? "-inf" : "inf");
        else
            put(real_text(value, state_reals));
    }

    void nest(std::string_view opener, std::string_view closer) {
        if (depth() == max_depth)
            throw WriteError("Exceeded the nesting limit");
        open(opener, closer);
    }

    void put_control(unsigned char code) override {
        put("\\u{");
        put_hex(code);
        put("}");
    }
};

} // namespace

Result<std::string> detail::to_state_text(const Type& type, const void* value) {
    return collect_text([&](const Sink& sink) { return StateWriter(sink).write_document(type, value); });
}

} // namespace korvel::records
