#include "io/hfd/document.h"

#include "base/language.h"
#include "io/hfd/xml.h"

#include <algorithm>

namespace korvel::io {
namespace {

using project::FirPosition;

HfdPresetSummary summarize_preset(XmlElement preset) {
    HfdPresetSummary summary{.index = std::string(attribute_of(preset, "index"))};
    for (const XmlElement object : descendants_named(preset, "processobj")) {
        const std::string_view type = attribute_of(object, "processtype");
        if (type == "ptFir" && child_value(object, "firobjectused") == "true" &&
            summary.fir_position != FirPosition::Output)
            summary.fir_position = is_input_fir(object) ? FirPosition::Input : FirPosition::Output;
        if (const std::string group(attribute_of(object, "groupid")); is_hfd_channel(group)) {
            HfdChannelSummary& channel = summary.channels[group];
            channel.biquads += type == "ptBiQuad";
            channel.has_fir |= type == "ptFir";
            channel.has_delay |= type == "ptDelay";
            channel.has_gain |= type == "ptGain";
        }
    }
    return summary;
}

FirPosition fir_position_of(const std::vector<HfdPresetSummary>& presets, std::string_view selected) {
    std::optional<FirPosition> first_known;
    for (const HfdPresetSummary& preset : presets) {
        if (preset.fir_position && preset.index == selected)
            return *preset.fir_position;
        if (!first_known)
            first_known = preset.fir_position;
    }
    return first_known.value_or(FirPosition::Output);
}

} // namespace

Result<HfdDocumentSummary> parse_hfd_config(std::string_view text) {
    pugi::xml_document document;
    if (const Status parsed = parse_hfd_xml(document, text); !parsed)
        return fail(trf("Parsing XML: {}", "Analyse XML\u00a0: {}", parsed.error()));
    const std::vector<XmlElement> devices = descendants_named(document, "device");
    const XmlElement device = devices.empty() ? XmlElement() : devices.front();

    HfdDocumentSummary summary{
        .project_version = parse_integer<std::uint32_t>(attribute_of(document.child("project"), "version")),
        .processing_rate = parse_integer<std::uint32_t>(attribute_of(device, "procsamplingrate"))};
    for (const XmlElement preset : descendants_named(document, "preset"))
        summary.presets.push_back(summarize_preset(preset));
    summary.fir_position = fir_position_of(summary.presets, attribute_of(device, "selectedpreset"));
    return summary;
}

} // namespace korvel::io
