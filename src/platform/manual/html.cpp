#include "platform/manual/html.h"

#include "base/format.h"
#include "base/unicode.h"

#include <md4c-html.h>

#include <cctype>

namespace korvel::embedded {
std::span<const EmbeddedFile> manual_layout();
}

namespace korvel::platform {
namespace {

std::string escaped(std::string_view text) {
    return replace_all(replace_all(replace_all(text, "&", "&amp;"), "<", "&lt;"), "\"", "&quot;");
}

/// The text with each run from `opening` to `closing` replaced by what `rewrite` makes of its inside.
std::string rewrite_between(std::string_view text, std::string_view opening, std::string_view closing, auto rewrite) {
    std::string out;
    for (std::size_t start, end; (start = text.find(opening)) != text.npos &&
                                 (end = text.find(closing, start + opening.size())) != text.npos;) {
        out.append(text.substr(0, start)).append(rewrite(text.substr(0, end).substr(start + opening.size())));
        text.remove_prefix(end + closing.size());
    }
    return out.append(text);
}

std::string anchor_of_words(std::string_view words) {
    std::string spaced = to_lower(words);
    for (char& character : spaced)
        if (!std::isalnum(static_cast<unsigned char>(character)))
            character = ' ';
    return join(split_words(spaced), "-");
}

/// A line of a page in the Markdown that the renderer knows.
std::string plain_markdown(std::string_view line, bool in_code) {
    if (in_code)
        return std::string(line);
    if (const std::optional<ManualFigure> figure = docs_figure(line))
        return sformat("<figure><img src=\"{0}images/{1}\" alt=\"{2}\"><figcaption>{2}</figcaption></figure>\n",
                       manual_root, escaped(figure->src), escaped(figure->alt));

    std::string text = rewrite_between(line, "(@/", ")", [](std::string_view target) {
        return sformat("({}{})", manual_root, manual_relative_url(replace_all(target, ".md", "")));
    });
    if (line.starts_with('#') && !line.contains("{#"))
        sformat_to(text, " {{#{}}}", anchor_of_words(line));
    return rewrite_between(text, "{#", "}",
                           [](std::string_view anchor) { return sformat("<a id=\"{}\"></a>", escaped(anchor)); });
}

std::string body_html(std::string_view body) {
    std::string markdown;
    bool in_code = false;
    for (const std::string_view line : split_lines(body)) {
        in_code ^= trim_start(line).starts_with("```");
        markdown += plain_markdown(line, in_code) + '\n';
    }
    std::string html;
    const auto append = [](const MD_CHAR* text, MD_SIZE size, void* out) {
        static_cast<std::string*>(out)->append(text, size);
    };
    md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), append, &html, MD_DIALECT_GITHUB, 0);
    return html;
}

std::string contents_html(std::span<const ManualPage> pages, std::string_view current) {
    std::string html;
    for (const ManualPage& page : pages)
        if (page.name != "index")
            sformat_to(html, "<a href=\"{}{}/\"{}>{}</a>\n", manual_root, page.name,
                       page.name == current ? " aria-current=\"page\"" : "", escaped(page.title));
    return html;
}

} // namespace

std::string manual_relative_url(std::string_view reference) {
    std::string_view page = reference.substr(0, reference.find('#'));
    const std::string_view anchor = reference.substr(page.size());
    if (page.ends_with('/'))
        page.remove_suffix(1);
    const bool is_start = page.empty() || page == "index" || page == "_index";
    return is_start ? std::string(anchor) : sformat("{}/{}", page, anchor);
}

std::string manual_page_html(const ManualPage& page, std::span<const ManualPage> all_pages) {
    return rewrite_between(embedded::manual_layout().front().bytes, "${", "}", [&](std::string_view slot) {
        if (slot == "title")
            return escaped(page.title);
        if (slot == "root")
            return std::string(manual_root);
        return slot == "contents" ? contents_html(all_pages, page.name) : body_html(page.body);
    });
}

} // namespace korvel::platform
