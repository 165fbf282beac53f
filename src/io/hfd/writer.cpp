#include "io/hfd/writer.h"

#include "base/files.h"
#include "base/language.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "io/hfd/biquad_slot.h"
#include "io/hfd/constraints.h"
#include "io/hfd/document.h"

namespace korvel::io {
namespace {

using project::FirPosition;

constexpr std::string_view own_fir_ending = "_fir_from_korvel";

/// The objects of one output, each kind in document order.
struct Channel {
    std::vector<XmlElement> gains;
    std::vector<XmlElement> global_delays;
    std::vector<XmlElement> output_delays;
    std::vector<XmlElement> biquads;
    std::vector<XmlElement> firs;
};

bool is_global_delay(XmlElement delay) {
    if (delay.child("global").attribute("value"))
        return child_value(delay, "global") == "true";
    return attribute_of(delay, "title").starts_with("GlobalDelay");
}

std::map<std::string, Channel> channels_of(XmlElement preset) {
    std::map<std::string, Channel> channels;
    for (const XmlElement object : preset.children("processobj")) {
        const std::string group(attribute_of(object, "groupid"));
        if (!is_hfd_channel(group))
            continue;
        Channel& channel = channels[group];
        const std::string_view type = attribute_of(object, "processtype");
        if (type == "ptGain")
            channel.gains.push_back(object);
        else if (type == "ptDelay")
            (is_global_delay(object) ? channel.global_delays : channel.output_delays).push_back(object);
        else if (type == "ptBiQuad")
            channel.biquads.push_back(object);
        else if (type == "ptFir")
            channel.firs.push_back(object);
    }
    return channels;
}

/// Marks the FIR objects that the position uses, and returns the input's, if the preset has it.
XmlElement select_fir_objects(XmlElement preset, FirPosition position) {
    XmlElement input;
    for (const XmlElement object : preset.children("processobj")) {
        if (attribute_of(object, "processtype") != "ptFir")
            continue;
        const bool used = is_input_fir(object) == (position == FirPosition::Input);
        set_child_value(object, "firobjectused", sformat("{}", used));
        if (!used)
            set_attribute(object, "enabled", "false");
        if (!input && attribute_of(object, "groupid") == "-1" && child_value(object, "input") == "true")
            input = object;
    }
    return input;
}

/// A filter from an earlier export must not go on playing once the project no longer has it.
void disable_own_fir(XmlElement fir) {
    const std::string_view name = child_value(fir, "filename");
    if (name.ends_with(own_fir_ending) && (name.starts_with("driver_") || name == sformat("global{}", own_fir_ending)))
        set_attribute(fir, "enabled", "false");
}

/// Fills a FIR object, which may be missing, up to the length that its position has; `owner` starts its file name.
Status write_fir(XmlElement fir, dsp::SignalView taps, FirPosition position, std::string_view owner) {
    if (taps.empty()) {
        disable_own_fir(fir);
        return {};
    }
    const bool output = position == FirPosition::Output;
    const std::size_t length = output ? project::fusionamp_output_taps : project::fusionamp_input_taps;
    const std::size_t room =
        fir ? std::min(parse_integer<std::size_t>(child_value(fir, "maxtaps")).value_or(length), length) : 0;
    std::size_t needed = taps.size();
    while (needed > 0 && taps[needed - 1] == 0.0)
        --needed;
    if (needed > room)
        return fail(trf("the FIR has {} taps but the file has room for {}",
                        "le FIR a {} taps mais le fichier n'a de place que pour {}", needed, room));

    remove_children_named(fir, "coefficient");
    for (std::size_t index = 0; index < length; ++index) {
        const XmlElement coefficient = fir.append_child("coefficient");
        const float value = index < std::min(taps.size(), room) ? static_cast<float>(taps[index]) : 0.0F;
        set_attribute(coefficient, "index", sformat("{}", index));
        set_attribute(coefficient, "value", sformat("{:.10}", double{value}));
    }
    set_child_value(fir, "filename", sformat("{}{}", owner, own_fir_ending));
    set_child_value(fir, "firobjectused", "true");
    set_attribute(fir, "enabled", "true");
    if (output || fir.child("ntaps"))
        set_child_value(fir, "ntaps", sformat("{}", length));
    if (output || fir.child("loaded"))
        set_child_value(fir, "loaded", "true");
    return {};
}

/// The slot titled "BQ 7" takes the seventh section; one without such a title, that of its place on the sheet.
Status write_biquads(std::vector<XmlElement> slots, const std::vector<HfdSection>& sections) {
    total_sort(slots, [](XmlElement slot) { return parse_float(attribute_of(slot, "posx")).value_or(0.0F); });
    std::vector<bool> written(sections.size());
    for (std::size_t rank = 0; rank < slots.size(); ++rank) {
        const std::string_view title = attribute_of(slots[rank], "title");
        const auto number = title.starts_with("BQ ") ? parse_integer<std::size_t>(trim(title.substr(3))) : std::nullopt;
        const std::size_t index = number ? saturating_sub(*number, 1) : rank;
        if (index < sections.size()) {
            fill_biquad_slot(slots[rank], sections[index].filter, sections[index].coefficients);
            written[index] = true;
        } else {
            clear_biquad_slot(slots[rank]);
        }
    }
    if (const auto missing = std::ranges::find(written, false); missing != written.end())
        return fail(trf("the file has no slot for biquad {} of {}",
                        "le fichier n'a pas d'emplacement pour le biquad {} sur {}", missing - written.begin() + 1,
                        sections.size()));
    return {};
}

/// What every preset of one export is written from.
struct PresetWriter {
    const HfdSettings& settings;
    const project::Project& project;
    dsp::SignalView global_fir;
    HfdDelays delays = split_hfd_delays(settings, project);
    bool is_v53 = settings.hfd_version == project::HfdVersion::V53;

    std::optional<std::size_t> driver_of(const std::string& group) const {
        return settings.driver_of(group, project.drivers().size());
    }

    void set_delay(XmlElement object, std::int64_t samples, const char* v53_max_us) const {
        const auto microseconds = round_to<std::int64_t>(static_cast<double>(samples) * 1e6 / project.sample_rate());
        set_child_value(object, "delay", sformat("{}", microseconds));
        if (is_v53)
            set_child_value(object, "maxdelay", v53_max_us);
    }

    Status write_output_delays(const std::string& group, const Channel& channel, std::int64_t samples) const {
        if (is_v53 && samples > hfd53_max_output_delay)
            return fail("delay of {} samples on top of the global delay, max {}", samples, hfd53_max_output_delay);
        for (const XmlElement delay : channel.output_delays) {
            if (!attribute_of(delay, "title").starts_with("Delay"))
                set_attribute(delay, "title", sformat("Delay {}", parse_integer<std::size_t>(group).value_or(0)));
            remove_children_named(delay, "global");
            remove_children_named(delay, "delay", 1);
            set_delay(delay, samples, "10666.6666666667");
            set_attribute(delay, "enabled", "true");
        }
        return {};
    }

    Status write_driver(const std::string& group, const Channel& channel, std::size_t index,
                        std::int64_t global_delay) const {
        const project::Driver& driver = project.speakers[index];
        for (const XmlElement gain : channel.gains) {
            set_child_value(gain, "gain", sformat("{:.6}", driver.gain));
            set_child_value(gain, "invert", sformat("{}", driver.has_inverted_polarity));
        }
        Status written = write_output_delays(group, channel, delays.drivers[index] - global_delay);
        if (written)
            written = write_biquads(channel.biquads, hfd_sections(driver, project.sample_rate()));
        if (written && settings.fir_position == FirPosition::Output)
            written = write_fir(channel.firs.empty() ? XmlElement() : channel.firs.front(),
                                driver.plays_fir() ? driver.tot_fir_ir.span() : dsp::SignalView(), FirPosition::Output,
                                sformat("driver_{}", group));
        return written;
    }

    Status write(XmlElement preset) const {
        const XmlElement input_fir = select_fir_objects(preset, settings.fir_position);
        if (settings.fir_position == FirPosition::Input) {
            if (const Status written = write_fir(input_fir, global_fir, FirPosition::Input, "global"); !written)
                return fail(trf("input: {}", "entrée : {}", written.error()));
        }

        // The global delay acts on every output, so it is only used when none of them belongs to something else.
        const std::map<std::string, Channel> channels = channels_of(preset);
        const bool all_mapped =
            std::ranges::all_of(channels, [&](const auto& entry) { return driver_of(entry.first).has_value(); });
        const std::int64_t global_delay = all_mapped ? delays.global : 0;
        for (const auto& [group, channel] : channels) {
            for (const XmlElement delay : channel.global_delays)
                set_delay(delay, global_delay, "149333.333333333");
            const std::optional<std::size_t> index = driver_of(group);
            if (const Status written = index ? write_driver(group, channel, *index, global_delay) : Status(); !written)
                return fail(trf("channel {}: {}", "voie {} : {}", group, written.error()));
        }
        return {};
    }
};

Status write_presets(XmlElement device, const PresetWriter& writer) {
    for (const std::string& number : writer.settings.selected_presets()) {
        if (!device.find_child_by_attribute("preset", "index", number.c_str()))
            return fail(trf("the file has no preset {}", "le fichier n'a pas de préréglage {}", number));
        for (const XmlElement preset : device.children("preset")) {
            if (const Status written = attribute_of(preset, "index") == number ? writer.write(preset) : Status();
                !written)
                return written;
        }
    }
    return {};
}

} // namespace

Result<std::string> build_hfd_document(std::string_view template_text, const HfdSettings& settings,
                                       const project::Project& project, dsp::SignalView global_fir) {
    pugi::xml_document document;
    if (const Status parsed = parse_hfd_xml(document, template_text); !parsed)
        return fail("Parse XML template: {}", parsed.error());
    if (const Status delays = check_hfd_delays(settings, project); !delays)
        return fail(delays.error());
    const XmlElement root = document.document_element();
    if (!root.child("device"))
        return fail("<device> not found in project");

    const PresetWriter writer{settings, project, global_fir};
    set_attribute(document.child("project"), "version", writer.is_v53 ? "531" : "524");
    if (const Status written = write_presets(root.child("device"), writer); !written)
        return fail(written.error());
    return hfd_document_text(template_text, root);
}

Status save_hfd_config(std::string_view template_text, const HfdSettings& settings, const project::Project& project,
                       dsp::SignalView global_fir, const std::filesystem::path& path) {
    const Result<std::string> text = build_hfd_document(template_text, settings, project, global_fir);
    if (!text)
        return fail(text.error());
    const std::string prefix = sformat("{}.", path.stem());
    constexpr std::string_view suffix = ".tmpxml";
    const std::filesystem::path temporary = path.parent_path() / sformat("{}*{}", prefix, suffix);
    remove_stale_temporary_files(path.parent_path(), prefix, suffix); // Exports of this file that a kill cut short.
    Result<AtomicFile> file = AtomicFile::create(path, {.prefix = prefix, .suffix = suffix});
    if (!file)
        return fail("Opening temporary file {}: {}", temporary, file.error());
    if (const Status written = file->write(*text); !written)
        return written;
    if (const Status renamed = file->commit(); !renamed)
        return fail("Rename {} -> {}: {}", temporary, path, renamed.error());
    return {};
}

} // namespace korvel::io
