#include "agent/mcp/catalogue.h"

#include "agent/tools/arguments.h"
#include "base/unicode.h"
#include "platform/manual/pages.h"
#include "project/version.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using Array = Json::Array;
using Object = Json::Object;

constexpr std::string_view markdown_type = "text/markdown";

constexpr std::string_view instructions =
    "Korvel designs FIR and IIR filters for loudspeakers and rooms, from measurements: crossovers, magnitude and phase corrections, alignment, directivity, and export to DSPs and Hypex amplifiers. These tools read, check and change the project open in the Korvel window (Korvel opens by itself if needed); the user sees the same project, and every change you make shows there at once.\n"
    "\n"
    "How to help:\n"
    "- Start with next_step (where the project stands, the one question to ask now) or check_project; read get_project, get_driver or get_response for details.\n"
    "- Base every explanation and advice on what the tools return and on Korvel's documentation (resources korvel://docs/<page>; the tools name the page to read). Never invent a measurement, a driver parameter or a setting.\n"
    "- One question at a time; the user decides. Propose a change and its reason, and make it when the user agrees (or asked for it). After a change, check its effect (check_project, get_response) and say it in plain words; the user can undo any change in Korvel (Cmd+Z / Ctrl+Z), or ask you to (undo).\n"
    "- Saving over a file, opening another project or starting a new one with unsaved changes, and exporting over existing files wait for the user's answer in Korvel: tell them to look at Korvel's window.\n"
    "- Whatever makes sound waits for the user's yes in Korvel, each time: measure and measure_soundcard_calibration. Before measuring, ask the user to place the microphone and check the level; never measure without the user being there.\n"
    "- Explain with few numbers, in plain words, in the user's language. Driver numbers start at 1, as in Korvel.\n"
    "- If a tool says changes are not allowed, suggest the change for the user to make.";

/// A message that starts a guided conversation.
struct Prompt {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    std::string_view opening; ///< Without its full stop.
    std::string_view instruction;
    bool takes_dsp = false;
};

constexpr Prompt prompts[] = {
    {"check_project", "Check my Korvel project", "Check the Korvel project and say what to fix first",
     "Check the project open in Korvel",
     "Call check_project, then explain each problem in plain words, most serious first, with what to do. Read the documentation page each problem names before explaining it. Propose the first fix and ask me before making it."},
    {"guide_me", "Guide me through my project", "Go through the project step by step, guided by Korvel",
     "Guide me step by step through my Korvel project",
     "Call next_step and follow it: ask me one question at a time and wait for my answer; make the changes I agree to; after each change, check its effect and call next_step again."},
    {"prepare_export", "Prepare the export", "Get the project ready to export, and export it",
     "Get my Korvel project ready to export",
     "Call check_project and fix what must be fixed first, with my agreement; then save the project and export the filters in the right format. Tell me where the files are.",
     true},
};

std::string prompt_text(const Prompt& prompt, const Json& arguments) {
    std::string text(prompt.opening);
    if (const std::string_view dsp = trim(arguments["dsp"].string_or("")); prompt.takes_dsp && !dsp.empty())
        sformat_to(text, " for {}", dsp);
    text += '.';
    if (const std::string_view language = trim(arguments["language"].string_or("")); !language.empty())
        sformat_to(text, " Speak {}.", language);
    return sformat("{}\n\n{}", text, prompt.instruction);
}

Json annotations(const Tool& tool) {
    using enum Hints;
    const Hints hints = tool.hints;
    const bool read_only = hints == Read || hints == ReadOpenWorld;
    Object annotated{
        {"title", tool.title},
        {"readOnlyHint", read_only},
        {"openWorldHint", hints == ReadOpenWorld || hints == ChangeOpenWorld || hints == DestructiveOpenWorld},
    };
    if (!read_only)
        annotated["destructiveHint"] = hints == Destructive || hints == DestructiveOpenWorld;
    if (hints == ChangeRepeatable)
        annotated["idempotentHint"] = true;
    return annotated;
}

} // namespace

const Revision& negotiate_revision(std::string_view requested) {
    const Revision* spoken = std::ranges::find(revisions, requested, &Revision::name);
    return spoken == std::end(revisions) ? std::end(revisions)[-1] : *spoken;
}

Json server_info(const Revision& revision) {
    return Object{
        {"protocolVersion", revision.name},
        {"serverInfo", Object{{"name", mcp_server_name}, {"version", project::app_version}}},
        {"capabilities", Object{{"tools", Object{}}, {"prompts", Object{}}, {"resources", Object{}}}},
        {"instructions", instructions},
    };
}

Json list_tools(std::span<const Tool> tools, const Revision& revision) {
    Array listed;
    for (const Tool& tool : tools) {
        Object listing{{"name", tool.name}, {"description", tool.description}, {"inputSchema", input_schema(tool)}};
        if (revision.annotations)
            listing["annotations"] = annotations(tool);
        listed.push_back(std::move(listing));
    }
    return Object{{"tools", std::move(listed)}};
}

Json list_prompts(const Revision& revision) {
    Array listed;
    for (const Prompt& prompt : prompts) {
        Array arguments;
        arguments.push_back(
            Object{{"name", "language"}, {"description", "The language to speak (default: the user's)"}});
        if (prompt.takes_dsp)
            arguments.push_back(Object{{"name", "dsp"}, {"description", "The DSP or amplifier the filters are for"}});
        Object listing{{"name", prompt.name}, {"description", prompt.description}, {"arguments", std::move(arguments)}};
        if (revision.titles)
            listing["title"] = prompt.title;
        listed.push_back(std::move(listing));
    }
    return Object{{"prompts", std::move(listed)}};
}

std::optional<Json> get_prompt(std::string_view name, const Json& arguments) {
    const Prompt* prompt = std::ranges::find(prompts, name, &Prompt::name);
    if (prompt == std::end(prompts))
        return std::nullopt;
    const Json message = Object{{"role", "user"}, {"content", text_content(prompt_text(*prompt, arguments))}};
    return Object{{"description", prompt->description}, {"messages", Array{message}}};
}

Json list_resources(const Revision& revision) {
    Array listed;
    for (const platform::ManualPage& page : platform::docs_pages()) {
        Object listing{{"uri", sformat("{}{}", platform::docs_uri_prefix, page.name)},
                       {"name", page.name},
                       {"description", page.description},
                       {"mimeType", markdown_type}};
        if (revision.titles)
            listing["title"] = page.title;
        listed.push_back(std::move(listing));
    }
    return Object{{"resources", std::move(listed)}};
}

std::optional<Json> read_resource(std::string_view uri) {
    const std::optional<std::string> text = platform::docs_resource_text(uri);
    if (!text)
        return std::nullopt;
    const Json item = Object{{"uri", uri}, {"mimeType", markdown_type}, {"text", *text}};
    return Object{{"contents", Array{item}}};
}

Json text_content(std::string_view text) {
    return Object{{"type", "text"}, {"text", text}};
}

} // namespace korvel::agent
