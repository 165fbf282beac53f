#include "base/files.h"
#include "base/format.h"
#include "base/unicode.h"
#include "platform/manual/html.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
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

// Pages of features that this build does not have yet; a link to them may stay unanswered until they come.
const std::set<std::string, std::less<>> pages_to_come = {
    "hypex-dsp3",     "near-field-physics", "nearfield-splicing",     "release-notes", "room-analysis",
    "rotation-table", "spectrogram",        "spectrogram-transforms", "spl-turntable", "sweep-spectrogram",
};

struct Reference {
    std::string page;
    std::string anchor;
    std::string where;
};

/// The string literals of a C++ text, comments left out, with the line that each stands on.
std::vector<std::pair<std::string, std::size_t>> string_literals(std::string_view code) {
    std::vector<std::pair<std::string, std::size_t>> literals;
    std::size_t line = 1;
    const auto skip_to = [&](std::size_t& i, std::string_view end) {
        const std::size_t found = std::min(code.find(end, i), code.size());
        line += static_cast<std::size_t>(std::count(code.begin() + i, code.begin() + found, '\n'));
        i = found + end.size() - 1;
    };
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::string_view rest = code.substr(i);
        if (code[i] == '\n')
            ++line;
        else if (rest.starts_with("//"))
            skip_to(i, "\n"), ++line;
        else if (rest.starts_with("/*"))
            skip_to(i, "*/");
        else if (rest.starts_with("R\"(")) // raw strings name no page
            skip_to(i, ")\"");
        else if (code[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(code[i - 1]))))
            i = std::min(code.find('\'', i + (rest.starts_with("'\\") ? 3 : 2)), code.size());
        else if (code[i] == '"') {
            std::string literal;
            for (++i; i < code.size() && code[i] != '"' && code[i] != '\n'; ++i)
                literal += code[i] == '\\' ? code[++i] : code[i];
            literals.emplace_back(std::move(literal), line);
        }
    }
    return literals;
}

/// Every reference into the manual that the program's code makes: an assistant's "korvel://docs/" address, and the
/// "page#anchor" or "page/" of a help button, or a bare page name given to a help tooltip or to the opener.
std::vector<Reference> manual_references() {
    static const std::regex help_reference("([a-z][a-z0-9]*(?:-[a-z0-9]+)*)(?:/|#([a-z0-9-]+))?");
    static const std::regex resource(
        sformat("{}{}", docs_uri_prefix, "([a-z][a-z0-9]*(?:-[a-z0-9]+)*)(?:#([a-z0-9-]+))?"));
    static const std::regex help_call(R"(on_hover_help\(|help_marker\(|documentation\.open\()");
    std::vector<Reference> references;
    const std::filesystem::path root = testing_support::source_dir();
    for (const auto& file : std::filesystem::recursive_directory_iterator(root / "src")) {
        const std::string path = file.path().lexically_relative(root).native();
        if (path.contains("/tests/") || (file.path().extension() != ".cpp" && file.path().extension() != ".h"))
            continue;
        const std::string code = read_file(file.path()).value();
        const std::vector<std::string_view> lines = split_lines(code);
        for (const auto& [literal, line] : string_literals(code)) {
            std::smatch match;
            for (auto it = literal.cbegin(); std::regex_search(it, literal.cend(), match, resource);
                 it = match[0].second)
                references.push_back({match[1], match[2], sformat("{}:{}", path, line)});
            if (!std::regex_match(literal, match, help_reference))
                continue;
            const bool marked = literal.size() > std::size_t(match.length(1));
            if (marked || std::regex_search(std::string(lines[line - 1]), help_call))
                references.push_back({match[1], match[2], sformat("{}:{}", path, line)});
        }
    }
    return references;
}

TEST(ManualLinks, EveryPageAndAnchorThatTheProgramNamesIsThere) {
    const std::vector<ManualPage> pages = docs_pages();
    std::map<std::string, std::string, std::less<>> html;
    for (const ManualPage& page : pages)
        html[page.name] = manual_page_html(page, pages);

    const std::vector<Reference> references = manual_references();
    ASSERT_THAT(references, Contains(Field(&Reference::page, "driver-processing"))) << "the scan finds nothing";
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

} // namespace
} // namespace korvel::platform
