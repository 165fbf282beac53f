#include "io/hfd/templates.h"

#include "io/hfd/biquad_slot.h"
#include "io/hfd/settings.h"
#include "io/hfd/xml.h"

#include <utility>

namespace korvel::io {
namespace {

using project::FirPosition;
using Pairs = std::initializer_list<std::pair<const char*, FormatArgument>>;

constexpr std::size_t shared_row = 0;
constexpr std::size_t placeholder_taps = 10;
constexpr std::size_t column_width = 65;
constexpr std::size_t row_height = 120;

XmlElement append_element(XmlElement parent, const char* name, Pairs attributes) {
    const XmlElement element = parent.append_child(name);
    for (const auto& [key, value] : attributes)
        set_attribute(element, key, fill_pattern("{}", {value}));
    return element;
}

/// Lays a preset's objects out on the sheet, one row per output, each linked to the one before it.
class PresetBuilder {
public:
    PresetBuilder(XmlElement preset, FirPosition fir_position) : preset_(preset), fir_position_(fir_position) {}

    void build(std::size_t channels) {
        append_element(preset_, "eqActive", {{"value", true}});
        chain("Input", "ptIO", shared_row, {{"input", true}});
        chain_fir("Input FIR", shared_row);
        const XmlElement input_fir = last_;
        for (row_ = 1; row_ <= channels; ++row_) {
            column_ = 0;
            const int application = fir_position_ == FirPosition::Output;
            add(sformat("Channel {}", row_), "ptImpulse", row_,
                {{"applicationSelect", application}, {"dspapp", application}});
            last_ = input_fir;
            chain_output();
        }
    }

private:
    void chain_output() {
        for (std::size_t slot = 1; slot <= hfd_max_biquads; ++slot) {
            chain(sformat("BQ {}", slot), "ptBiQuad", row_,
                  {{"filtertype", ""},
                   {"shelfhl", ""},
                   {"f1", 1000},
                   {"q1", 0.7071},
                   {"f2", 1000},
                   {"q2", 0.7071},
                   {"gain", 0}});
            clear_biquad_slot(last_);
        }
        chain_fir(sformat("Output FIR {}", row_), row_);
        chain(sformat("GlobalDelay {}", row_), "ptDelay", row_,
              {{"delay", 0}, {"maxdelay", "74666.6666666667"}, {"global", true}});
        chain(sformat("Delay {}", row_), "ptDelay", row_, {{"delay", 0}, {"maxdelay", 19}, {"global", false}});
        chain(sformat("Gain {}", row_), "ptGain", row_,
              {{"gain", 0}, {"invert", false}, {"additionalgain", 0}, {"mute", false}});
        chain(sformat("Output {}", row_), "ptIO", shared_row, {{"input", false}});
    }

    void chain_fir(const std::string& title, std::size_t channel) {
        const bool input = channel == shared_row;
        const bool used = input == (fir_position_ == FirPosition::Input);
        const std::size_t taps = used ? placeholder_taps : 0;
        chain(title, "ptFir", channel,
              {{"input", input},
               {"filename", ""},
               {"loaded", false},
               {"ntaps", taps},
               {"maxtaps", input ? project::fusionamp_input_taps : project::fusionamp_output_taps},
               {"firobjectused", used}});
        // Enabled, its zeros would mute the output.
        set_attribute(last_, "enabled", "false");
        for (std::size_t index = 0; index < taps; ++index)
            append_element(last_, "coefficient", {{"index", index}, {"value", 0}});
    }

    void chain(const std::string& title, const char* type, std::size_t channel, Pairs parameters) {
        const XmlElement object = add(title, type, channel, parameters);
        if (last_) {
            append_element(last_.child("sinks"), "connectedTo", {{"value", attribute_of(object, "id")}});
            append_element(object.child("sources"), "connectedTo", {{"value", attribute_of(last_, "id")}});
        }
        last_ = object;
    }

    XmlElement add(const std::string& title, const char* type, std::size_t channel, Pairs parameters) {
        XmlElement object = append_element(preset_, "processobj",
                                           {{"id", ++last_id_},
                                            {"title", title},
                                            {"processtype", type},
                                            {"groupid", channel == shared_row ? -1 : static_cast<int>(channel)},
                                            {"posx", ++column_ * column_width},
                                            {"posy", (row_ + 1) * row_height},
                                            {"enabled", true}});
        object.append_child("sources");
        object.append_child("sinks");
        for (const auto& [name, value] : parameters)
            append_element(object, name, {{"value", value}});
        return object;
    }

    XmlElement preset_;
    FirPosition fir_position_;
    XmlElement last_;
    std::size_t last_id_ = 0;
    std::size_t row_ = shared_row;
    std::size_t column_ = 0;
};

} // namespace

std::string hfd_template(project::DeviceModel model, FirPosition fir_position) {
    const std::size_t channels = project::channel_count(model);
    pugi::xml_document document;
    const XmlElement root = append_element(document, "project", {{"version", 524}});
    append_element(root, "sheetsize", {{"width", 1500}, {"height", 1500}});
    const XmlElement device = append_element(root, "device",
                                             {{"productnr", channels == 1 ? 17 : 18},
                                              {"fusionamp", std::to_underlying(model) + 2},
                                              {"buildnr", 0},
                                              {"procsamplingrate", 93750},
                                              {"selectedpreset", 1},
                                              {"gainlowered", false},
                                              {"presetcount", hfd_preset_count},
                                              {"fircapable", true}});
    for (std::size_t index = 1; index <= hfd_preset_count; ++index)
        PresetBuilder(append_element(device, "preset", {{"index", index}}), fir_position).build(channels);
    return hfd_document_text(R"(<?xml version="1.0" encoding="utf-8"?>)", root);
}

} // namespace korvel::io
