#include "dsp/signal/text_fields.h"

#include "base/format.h"
#include "base/unicode.h"

#include <algorithm>

namespace korvel::dsp {

std::vector<std::string_view> content_lines(std::string_view text, std::size_t max_lines) {
    std::vector<std::string_view> lines;
    for (std::size_t seen = 0; seen < max_lines && !text.empty(); ++seen) {
        const std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(line.size() + 1, text.size()));
        if (const std::string_view content = trim(line); !content.empty())
            lines.push_back(content);
    }
    return lines;
}

bool is_comment_line(std::string_view line) {
    return line.starts_with('#') || line.starts_with('*') || line.starts_with(';');
}

std::vector<std::string_view> whitespace_or_comma_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (const std::string_view piece : split(line, ','))
        std::ranges::copy(split_words(piece), std::back_inserter(fields));
    return fields;
}

bool read_leading_numbers(std::span<const std::string_view> fields, std::span<double> numbers) {
    if (fields.size() < numbers.size())
        return false;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto number = parse_double(fields[i]);
        if (!number)
            return false;
        numbers[i] = *number;
    }
    return true;
}

} // namespace korvel::dsp
