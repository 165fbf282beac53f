#include "platform/manual/pages.h"

#include "base/format.h"
#include "base/unicode.h"

#include <algorithm>

namespace korvel::embedded {
std::span<const EmbeddedFile> manual();
}

namespace korvel::platform {
namespace {

struct PageText {
    std::string_view front_matter;
    std::string_view body;
};

PageText split_front_matter(std::string_view text) {
    constexpr std::string_view mark = "+++";
    const std::size_t end = text.starts_with(mark) ? text.find(mark, mark.size()) : text.npos;
    if (end == text.npos)
        return {"", text};
    return {text.substr(mark.size(), end - mark.size()), text.substr(end + mark.size())};
}

std::string_view without_quotes(std::string_view value) {
    value.remove_prefix(std::min(value.find_first_not_of('"'), value.size()));
    return value.substr(0, value.find_last_not_of('"') + 1);
}

std::optional<std::string_view> attribute(std::string_view line, std::string_view name) {
    const std::string opening = sformat("{}=\"", name);
    const std::size_t start = line.find(opening);
    if (start == line.npos)
        return std::nullopt;
    line.remove_prefix(start + opening.size());
    return line.substr(0, std::min(line.find(opening), line.find('"')));
}

std::string with_resource_links(std::string_view line) {
    const std::string prefixed = replace_all(line, "(@/", sformat("({}", docs_uri_prefix));
    return replace_all(replace_all(prefixed, ".md#", "#"), ".md)", ")");
}

} // namespace

std::span<const EmbeddedFile> manual_files() {
    return embedded::manual();
}

std::optional<std::string_view> docs_front_matter_value(std::string_view text, std::string_view key) {
    for (const std::string_view line : split_lines(split_front_matter(text).front_matter))
        if (const std::size_t equals = line.find('='); equals != line.npos && trim(line.substr(0, equals)) == key)
            return without_quotes(trim(line.substr(equals + 1)));
    return std::nullopt;
}

std::optional<ManualFigure> docs_figure(std::string_view line) {
    line = trim(line);
    // A picture in Markdown's own form: its path is written from the pages' folder, which is not the folder of the
    // page's address, so it is served as a figure too.
    if (const std::size_t middle = line.find("](");
        line.starts_with("![") && line.ends_with(')') && middle != line.npos) {
        constexpr std::string_view folder = "images";
        const std::string_view src = line.substr(middle + 2, line.size() - middle - 3);
        if (src.starts_with(folder) && src.substr(folder.size()).starts_with('/'))
            return ManualFigure{src.substr(folder.size() + 1), line.substr(2, middle - 2)};
    }
    if (!line.starts_with("{{<") || !line.ends_with("/>}}"))
        return std::nullopt;
    return ManualFigure{attribute(line, "src").value_or(""), attribute(line, "alt").value_or("figure")};
}

std::optional<ManualPage> docs_page(std::string_view name, std::span<const EmbeddedFile> files) {
    const auto bytes = find_embedded(files, name == "index" ? "_index.md" : replace_all(name, "\\", "/") + ".md");
    const std::string text = to_valid_utf8(bytes.value_or(""));
    if (!bytes || docs_front_matter_value(text, "draft") == "true")
        return std::nullopt;
    return ManualPage{.name = std::string(name == "_index" ? "index" : name),
                      .title = std::string(docs_front_matter_value(text, "title").value_or(name)),
                      .description = std::string(docs_front_matter_value(text, "description").value_or("")),
                      .body = std::string(trim_start(split_front_matter(text).body))};
}

std::vector<ManualPage> docs_pages(std::span<const EmbeddedFile> files) {
    std::vector<ManualPage> pages;
    for (const EmbeddedFile& file : files) {
        const std::string_view stem = file.name.substr(0, file.name.rfind(".md"));
        if (auto page = docs_page(stem == "_index" ? "index" : stem, files))
            pages.push_back(std::move(*page));
    }
    std::ranges::sort(pages, {}, &ManualPage::name);
    return pages;
}

std::optional<std::string> docs_resource_text(std::string_view uri, std::span<const EmbeddedFile> files) {
    while (uri.starts_with(docs_uri_prefix))
        uri.remove_prefix(docs_uri_prefix.size());
    const std::optional<ManualPage> page = docs_page(uri.substr(0, uri.find('#')), files);
    if (!page)
        return std::nullopt;

    std::string text = sformat("# {}\n\n", page->title);
    for (const std::string_view line : split_lines(page->body)) {
        const std::optional<ManualFigure> figure = docs_figure(line);
        sformat_to(text, "{}\n", figure ? sformat("[Figure: {}]", figure->alt) : with_resource_links(line));
    }
    return text;
}

} // namespace korvel::platform
