#include "gui/text/typesetter.h"

#include <bit>
#include <utility>

#include "base/format.h"
#include "base/unicode.h"

namespace korvel::gui {
namespace {

/// Lets a text fit the width that was measured for it, in spite of rounding.
constexpr float width_tolerance = 0.05f;

std::uint64_t packed(float high, float low) {
    return std::uint64_t(std::bit_cast<std::uint32_t>(high)) << 32 | std::bit_cast<std::uint32_t>(low);
}

Id key_of(std::span<const TextRun> runs) {
    Id key;
    for (const auto& [text, style, leading_space] : runs) {
        const std::uint64_t flags = style.bold | style.italic << 1 | style.monospace << 2 | style.tabular << 3 |
                                    style.underline << 4 | style.color.has_value() << 5;
        key = key.at(std::hash<std::string_view>()(text))
                  .at(flags << 32 | std::bit_cast<std::uint32_t>(style.color.value_or(transparent)))
                  .at(packed(style.size, style.letter_spacing))
                  .at(packed(leading_space, 0));
    }
    return key;
}

class Composer {
public:
    Composer(Fonts& fonts, const TextFit& fit) : fonts_(fonts), fit_(fit) {}

    TextLayout compose(std::span<const TextRun> runs) {
        for (const TextRun& run : runs)
            add_run(run);
        if (runs.empty())
            layout_.styles.emplace_back();
        if (fit_.elide)
            add_elided_line();
        else
            add_wrapped_lines();
        align_lines();
        return std::move(layout_);
    }

private:
    struct Letter {
        char32_t character;
        TextLayout::Glyph glyph; ///< Placed as on one endless line.
    };

    void add_run(const TextRun& run) {
        const auto index = std::uint16_t(layout_.styles.size());
        const TextStyle& style = layout_.styles.emplace_back(run.style);
        pen_ += run.leading_space;
        std::uint32_t previous = 0;
        const auto add_letter = [&](char32_t character, std::uint32_t offset) {
            const FontGlyph glyph = fonts_.glyph(character, style);
            if (!style.tabular)
                pen_ += style.size * fonts_.kerning(previous, glyph.shape);
            const float advance = style.size * glyph.advance + style.letter_spacing;
            letters_.push_back({character, {glyph.shape, offset, index, pen_, advance}});
            pen_ += advance;
            previous = glyph.shape;
        };
        for (std::string_view rest = run.text; !rest.empty();) {
            const auto offset = std::uint32_t(length_ + run.text.size() - rest.size());
            const std::string_view before = rest;
            const char32_t character = take_code_point(rest);
            if (!is_written_out(character)) {
                add_letter(character, offset);
                continue;
            }
            // A control character or a mark that steers the layout, which the fonts would show as nothing, is
            // written out as a message writes it, so that an outside text cannot hide or reorder what it holds.
            // Its letters all stand for the one character, at its offset.
            const std::string written_out = escape_message(before.substr(0, before.size() - rest.size()));
            for (std::string_view letters = written_out; !letters.empty();)
                add_letter(take_code_point(letters), offset);
        }
        length_ += std::uint32_t(run.text.size());
    }

    float width(std::size_t first, std::size_t last) const {
        return letters_[last].glyph.x + letters_[last].glyph.advance - letters_[first].glyph.x;
    }

    /// The end of the letters from `first` on that fit into a width, or the first line feed.
    std::size_t fitting_end(std::size_t first, float max_width) const {
        std::size_t end = first;
        while (end < letters_.size() && letters_[end].character != '\n' &&
               width(first, end) <= max_width + width_tolerance)
            ++end;
        return end;
    }

    /// Where a line ends whose letter `overflow` does not fit: at a space, after a hyphen or a slash, or else there.
    std::size_t break_before(std::size_t first, std::size_t overflow) const {
        for (std::size_t end = overflow; end > first; --end) {
            const char32_t last = letters_[end - 1].character;
            const bool inside_word = end > first + 1 && letters_[end - 2].character >= 'A';
            if (letters_[end].character == ' ' || (inside_word && (last == '-' || last == '/')))
                return end;
        }
        return std::max(overflow, first + 1);
    }

    void add_wrapped_lines() {
        for (std::size_t first = 0;;) {
            std::size_t end = fitting_end(first, fit_.max_width);
            if (end < letters_.size() && letters_[end].character != '\n')
                end = break_before(first, end);
            add_line(first, end);
            if (end == letters_.size())
                return;
            first = end + (letters_[end].character == '\n' || letters_[end].character == ' ');
        }
    }

    void add_elided_line() {
        std::size_t end = fitting_end(0, fit_.max_width);
        layout_.elided = end < letters_.size();
        if (layout_.elided) {
            const TextStyle& style = layout_.styles[letters_[end].glyph.run];
            const FontGlyph dots = fonts_.glyph(U'…', style);
            end = fitting_end(0, fit_.max_width - style.size * dots.advance);
            letters_[end].glyph.shape = dots.shape;
            letters_[end++].glyph.advance = style.size * dots.advance;
        }
        add_line(0, end);
    }

    void add_line(std::size_t first, std::size_t end) {
        const auto offset_at = [&](std::size_t i) { return i < letters_.size() ? letters_[i].glyph.offset : length_; };
        TextLayout::Line line{.first_glyph = std::uint32_t(layout_.glyphs.size()),
                              .first_offset = offset_at(first),
                              .end_offset = offset_at(end),
                              .top = layout_.size.y,
                              .width = first < end ? width(first, end - 1) : 0};
        float size = first < end ? 0 : layout_.styles.back().size;
        for (std::size_t i = first; i < end; ++i) {
            layout_.glyphs.emplace_back(letters_[i].glyph).x -= letters_[first].glyph.x;
            size = std::max(size, layout_.styles[letters_[i].glyph.run].size);
        }
        line.end_glyph = std::uint32_t(layout_.glyphs.size());
        line.height = line_height(size);
        line.baseline = line.top + line.height / 2 + 0.34f * size; // Centres the capitals.
        layout_.size = {std::max(layout_.size.x, std::ceil(line.width - width_tolerance)), line.top + line.height};
        layout_.lines.push_back(line);
    }

    void align_lines() {
        for (const TextLayout::Line& line : layout_.lines)
            for (std::uint32_t i = line.first_glyph; i < line.end_glyph; ++i)
                layout_.glyphs[i].x += aligned(fit_.align, layout_.size.x - line.width);
    }

    Fonts& fonts_;
    TextFit fit_;
    std::vector<Letter> letters_;
    TextLayout layout_;
    float pen_ = 0;
    std::uint32_t length_ = 0;
};

} // namespace

float line_height(float text_size) {
    return std::round(1.23f * text_size);
}

TextLayoutRef Typesetter::layout(std::span<const TextRun> runs, const TextFit& fit) {
    const Id text = key_of(runs);
    const auto cached = [&](const TextFit& how) {
        Entry& entry = cache_[text.at(packed(how.max_width, 0) | unsigned(how.align) << 1 | how.elide)];
        if (!entry.layout)
            entry.layout = std::make_shared<TextLayout>(Composer(fonts_, how).compose(runs));
        entry.used = true;
        return entry.layout;
    };
    // Most texts fit, and so keep their layout while the window is resized.
    TextLayoutRef whole = cached({.elide = fit.elide, .align = fit.align});
    return whole->size.x > fit.max_width ? cached(fit) : whole;
}

TextLayoutRef Typesetter::layout(std::string_view text, const TextStyle& style, const TextFit& fit) {
    const TextRun run{text, style};
    return layout({&run, 1}, fit);
}

void Typesetter::forget_unused() {
    for (auto entry = cache_.begin(); entry != cache_.end();)
        entry = std::exchange(entry->second.used, false) ? std::next(entry) : cache_.erase(entry);
}

} // namespace korvel::gui
