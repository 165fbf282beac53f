#include "base/files.h"
#include "base/format.h"
#include "base/unicode.h"
#include "platform/manual/html.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <regex>
#include <set>

namespace korvel::platform {
namespace {

using namespace testing;

// The pages that an assistant and the help buttons may name, with their titles.
const std::map<std::string, std::string, std::less<>> manual_titles = {
    {"acoustic-advisory", "Acoustic Advisory"},
    {"ai-assistant", "AI Assistant"},
    {"audio-setup", "Audio Configuration"},
    {"calibration-processing", "Calibration Processing"},
    {"directivity-analysis", "Directivity Analysis"},
    {"distortion-ir", "Distortion Impulse Responses"},
    {"driver-processing", "Driver Processing"},
    {"export", "Export & Project Management"},
    {"general-settings", "General Settings"},
    {"graph-interaction", "Graph Interaction & Display"},
    {"graphs-settings", "Graphs Settings"},
    {"hfd-export", "HFD Export (Hypex FA Series)"},
    {"hypex-dsp3", "Hypex DSP Manager (USB control and upload)"},
    {"index", "Korvel Documentation"},
    {"installation", "Installing Korvel"},
    {"ir-management", "IR Management"},
    {"kaiser-window", "Kaiser Window"},
    {"keyboard-shortcuts", "Keyboard Shortcuts"},
    {"mic-calibration", "Measurement Calibration"},
    {"multi-driver-interference", "Multi-Driver Interference"},
    {"near-field-physics", "Near-Field Measurement Limits"},
    {"nearfield-splicing", "Near-Field / Far-Field Splicing"},
    {"overview", "Overview"},
    {"project-modes", "Project Modes"},
    {"release-notes", "Release Notes"},
    {"room-analysis", "Room Analysis"},
    {"rotation-table", "Rotation Table"},
    {"settings", "Settings"},
    {"spectrogram", "Spectrogram"},
    {"spectrogram-transforms", "Spectrogram Transforms"},
    {"spl-turntable", "SPL Turntable"},
    {"sweep-measurements", "Sweep Measurements"},
    {"sweep-signal", "Exponential Sine Sweep"},
    {"sweep-spectrogram", "Sweep Spectrogram"},
    {"system-processing", "System Processing"},
    {"target-curve-interpolation", "Target Curve Interpolation"},
    {"target-curves", "Target Curves"},
    {"troubleshooting", "Troubleshooting"},
    {"updating", "Updating Korvel"},
};

// Pages that the code names already, of features that this build does not have yet. A link to them may stay
// unanswered until they come.
const std::set<std::string, std::less<>> pages_to_come = {};

struct Reference {
    std::string page;
    std::string anchor;
    std::string where;
};

/// A string literal of a C++ text: what it holds, where its opening quote stands, and on which line.
struct Literal {
    std::string text;
    std::size_t offset;
    std::size_t line;
};

/// A C++ text split into its string literals, and a skeleton of the same length in which comments and the insides
/// of literals are blanked out, so that its brackets can be counted.
struct ScannedCode {
    std::vector<Literal> literals;
    std::string skeleton;
};

bool is_identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

ScannedCode scan_code(std::string_view code) {
    ScannedCode scanned{{}, std::string(code)};
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (scanned.skeleton[i] != '\n')
                scanned.skeleton[i] = ' ';
    };
    const auto found_or_end = [&](std::size_t found) { return std::min(found, code.size()); };
    // Where `marker`, searched from `from`, ends; the end of the code without one.
    const auto past = [&](std::string_view marker, std::size_t from) {
        const std::size_t found = code.find(marker, from);
        return found == std::string_view::npos ? code.size() : found + marker.size();
    };
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < code.size()) {
        const std::string_view rest = code.substr(i);
        std::size_t next = i + 1;
        if (rest.starts_with("//")) {
            next = found_or_end(code.find('\n', i));
            blank(i, next);
        } else if (rest.starts_with("/*")) {
            next = past("*/", i + 2);
            blank(i, next);
        } else if (rest.starts_with("R\"") && (i == 0 || !is_identifier_char(code[i - 1]))) {
            const std::size_t open = found_or_end(code.find('(', i));
            const std::string closing = sformat("){}\"", code.substr(i + 2, open - i - 2));
            const std::size_t close = found_or_end(code.find(closing, open));
            scanned.literals.push_back(
                {std::string(code.substr(open + 1, close - std::min(close, open + 1))), i, line});
            next = std::min(close + closing.size(), code.size());
            blank(i, next);
        } else if (code[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(code[i - 1])))) {
            next = past("'", i + (rest.starts_with("'\\") ? 3 : 2));
            blank(i, next);
        } else if (code[i] == '"') {
            std::string text;
            std::size_t end = i + 1;
            for (; end < code.size() && code[end] != '"' && code[end] != '\n'; ++end)
                text += code[end] == '\\' && end + 1 < code.size() ? code[++end] : code[end];
            scanned.literals.push_back({std::move(text), i, line});
            next = found_or_end(end + 1);
            blank(i + 1, end);
        }
        line += static_cast<std::size_t>(std::count(code.begin() + i, code.begin() + next, '\n'));
        i = next;
    }
    return scanned;
}

/// The words that end just before `end` in the skeleton, spaces skipped: "app.documentation.open", "gui::help_marker".
std::string_view name_before(std::string_view skeleton, std::size_t end) {
    while (end > 0 && std::isspace(static_cast<unsigned char>(skeleton[end - 1])))
        --end;
    std::size_t start = end;
    while (start > 0 && (is_identifier_char(skeleton[start - 1]) || skeleton[start - 1] == '.' ||
                         skeleton[start - 1] == ':' || skeleton[start - 1] == '>' || skeleton[start - 1] == '-'))
        --start;
    return skeleton.substr(start, end - start);
}

/// The function whose parentheses hold the text at `offset`, if it is an argument of a call.
std::string_view enclosing_call(std::string_view skeleton, std::size_t offset) {
    int depth = 0;
    for (std::size_t i = offset; i-- > 0;) {
        const char c = skeleton[i];
        if (c == ')')
            ++depth;
        else if (c == '(' && depth-- == 0)
            return name_before(skeleton, i);
        else if (depth == 0 && (c == ';' || c == '{' || c == '}'))
            break;
    }
    return {};
}

/// Whether the literal at `offset` is given to a help tooltip or marker or to the manual's opener, or is the value
/// of a name that says it is an anchor ("anchor", "help_anchor", ".anchor =").
bool is_help_argument(std::string_view skeleton, std::size_t offset) {
    static constexpr std::string_view help_calls[] = {"on_hover_help", "help_marker", "caption_rule",
                                                      "documentation.open"};
    const std::string_view call = enclosing_call(skeleton, offset);
    if (std::ranges::any_of(help_calls, [&](std::string_view help) { return call.ends_with(help); }))
        return true;
    std::size_t end = offset;
    while (end > 0 && std::isspace(static_cast<unsigned char>(skeleton[end - 1])))
        --end;
    return end > 0 && skeleton[end - 1] == '=' && name_before(skeleton, end - 1).ends_with("anchor");
}

/// The references into the manual that a C++ text makes: every "korvel://docs/" address of an assistant's text, every
/// "page#anchor" or "page/", and a bare page name where it is a help argument. A bare page name anywhere else, in a
/// table for instance, is not seen: write it "page/" there.
std::vector<Reference> references_in(std::string_view code, std::string_view path) {
    // Any letters are taken in a marked reference or an address, so that a wrong case is reported, not passed over.
    static const std::regex marked_reference("([A-Za-z][A-Za-z0-9_]*(?:-[A-Za-z0-9_]+)*)(?:/|#([A-Za-z0-9_.-]+))");
    static const std::regex bare_reference("[a-z][a-z0-9]*(?:-[a-z0-9]+)*");
    static const std::regex resource(
        sformat("{}{}", docs_uri_prefix, "([A-Za-z][A-Za-z0-9_]*(?:-[A-Za-z0-9_]+)*)(?:#([A-Za-z0-9_.-]+))?"));
    const ScannedCode scanned = scan_code(code);
    std::vector<Reference> references;
    for (const auto& [literal, offset, line] : scanned.literals) {
        const std::string where = sformat("{}:{}", path, line);
        std::smatch match;
        for (auto it = literal.cbegin(); std::regex_search(it, literal.cend(), match, resource); it = match[0].second)
            references.push_back({match[1], match[2], where});
        if (std::regex_match(literal, match, marked_reference))
            references.push_back({match[1], match[2], where});
        else if (std::regex_match(literal, bare_reference) && is_help_argument(scanned.skeleton, offset))
            references.push_back({literal, "", where});
    }
    return references;
}

/// Every reference into the manual that the program's code makes.
std::vector<Reference> manual_references() {
    std::vector<Reference> references;
    const std::filesystem::path root = testing_support::source_dir();
    for (const auto& file : std::filesystem::recursive_directory_iterator(root / "src")) {
        const std::string path = file.path().lexically_relative(root).native();
        if (path.contains("/tests/") || (file.path().extension() != ".cpp" && file.path().extension() != ".h"))
            continue;
        std::ranges::move(references_in(read_file(file.path()).value(), path), std::back_inserter(references));
    }
    return references;
}

TEST(ManualLinks, TheScanFindsAReferenceInEveryFormThatTheCodeWritesIt) {
    constexpr std::string_view code = R"code(// on_hover_help(text, "commented-out#anchor")
button.on_hover_help(tr("Saves (Ctrl+S)", "Enregistre (Ctrl+S)"),
                     "export");
gui::help_marker(ui, tr("A (", "B"), "kaiser-window#kaiser-b");
field.on_hover_help(text, "driver-processing#PEQ_Q");
/* help_marker(ui, "", "settings") */ constexpr const char* help_anchor = "settings";
const char quote = '"', bracket = '(';
app.documentation.open("updating/");
tool("export", R"json({"text": "see korvel://docs/target-curves#import-export"})json");
log::info("index");
)code";
    EXPECT_THAT(references_in(code, "a.cpp"),
                ElementsAre(FieldsAre("export", "", "a.cpp:3"), FieldsAre("kaiser-window", "kaiser-b", "a.cpp:4"),
                            FieldsAre("driver-processing", "PEQ_Q", "a.cpp:5"), FieldsAre("settings", "", "a.cpp:6"),
                            FieldsAre("updating", "", "a.cpp:8"),
                            FieldsAre("target-curves", "import-export", "a.cpp:9")));
}

TEST(ManualLinks, EveryPageAndAnchorThatTheProgramNamesIsThere) {
    const std::vector<ManualPage> pages = docs_pages();
    std::map<std::string, std::string, std::less<>> html;
    for (const ManualPage& page : pages)
        html[page.name] = manual_page_html(page, pages);

    const std::vector<Reference> references = manual_references();
    ASSERT_THAT(references, Contains(Field(&Reference::page, "driver-processing"))) << "the scan finds nothing";
    for (const std::string& page : pages_to_come)
        EXPECT_THAT(references, Contains(Field(&Reference::page, page))) << "no code names " << page << ": take it off";
    std::vector<std::string> missing;
    for (const Reference& reference : references) {
        if (pages_to_come.contains(reference.page))
            continue;
        const auto page = html.find(reference.page);
        if (page == html.end())
            missing.push_back(sformat("{}: no page {}", reference.where, reference.page));
        else if (!reference.anchor.empty() && !page->second.contains(sformat("id=\"{}\"", reference.anchor)))
            missing.push_back(sformat("{}: no anchor {}#{}", reference.where, reference.page, reference.anchor));
    }
    EXPECT_EQ(join(missing, "\n"), "");
}

TEST(ManualLinks, EveryPageHasItsTitle) {
    for (const ManualPage& page : docs_pages()) {
        const auto title = manual_titles.find(page.name);
        ASSERT_NE(title, manual_titles.end()) << page.name << " is not a page that the assistant knows";
        EXPECT_EQ(page.title, title->second) << page.name;
        EXPECT_THAT(page.description, Not(IsEmpty())) << page.name;
        EXPECT_FALSE(pages_to_come.contains(page.name)) << page.name << " has come: take it off the list";
    }
}

TEST(ManualLinks, LinksBetweenPagesLeadToPagesAndAnchors) {
    static const std::regex link(R"(\(@/([a-z0-9_-]+)\.md(?:#([a-z0-9-]+))?\))");
    const std::vector<ManualPage> pages = docs_pages();
    std::vector<std::string> missing;
    for (const ManualPage& page : pages) {
        for (std::sregex_iterator it(page.body.begin(), page.body.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1] == "_index" ? "index" : std::string((*it)[1]);
            const std::optional<ManualPage> linked = docs_page(target);
            if (!linked)
                missing.push_back(sformat("{} links to {}", page.name, target));
            else if ((*it)[2].matched &&
                     !manual_page_html(*linked, pages).contains(sformat("id=\"{}\"", std::string((*it)[2]))))
                missing.push_back(sformat("{} links to {}#{}", page.name, target, std::string((*it)[2])));
        }
    }
    EXPECT_EQ(join(missing, "\n"), "");
}

TEST(ManualLinks, EveryFigureShowsAPictureThatIsThere) {
    std::vector<std::string> missing;
    std::size_t figures = 0;
    for (const ManualPage& page : docs_pages()) {
        for (const std::string_view line : split_lines(page.body)) {
            const std::optional<ManualFigure> figure = docs_figure(line);
            if (!figure)
                continue;
            ++figures;
            if (!find_embedded(manual_files(), sformat("images/{}", figure->src)))
                missing.push_back(sformat("{} shows {}", page.name, figure->src));
        }
    }
    EXPECT_GT(figures, 0u);
    EXPECT_EQ(join(missing, "\n"), "");
}

TEST(ManualLinks, EveryPictureOfTheBuiltPagesResolvesFromThePagesAddress) {
    static const std::regex image(R"re(<img [^>]*src="([^"]*)")re");
    const std::vector<ManualPage> pages = docs_pages();
    std::vector<std::string> missing;
    std::size_t pictures = 0;
    for (const ManualPage& page : pages) {
        const std::string html = manual_page_html(page, pages);
        const std::string page_address = sformat("{}{}", manual_root, manual_relative_url(page.name));
        for (std::sregex_iterator it(html.begin(), html.end(), image), end; it != end; ++it) {
            ++pictures;
            const std::string src = (*it)[1];
            const std::string address = src.starts_with('/') ? src : page_address + src;
            const std::string images = sformat("{}images/", manual_root);
            if (!address.starts_with(images) || !find_embedded(manual_files(), address.substr(manual_root.size())))
                missing.push_back(sformat("{} shows {}", page.name, address));
        }
    }
    EXPECT_GT(pictures, 0u);
    EXPECT_EQ(join(missing, "\n"), "");
}

} // namespace
} // namespace korvel::platform
