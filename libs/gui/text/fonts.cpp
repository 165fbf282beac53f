#include "gui/text/fonts.h"

#include <array>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include "base/contract.h"
#include "base/embedded.h"
#include "base/unicode.h"
#include "gui/text/icons.h"
#include "gui/text/opentype.h"

namespace korvel::embedded {
std::span<const EmbeddedFile> fonts();
}

namespace korvel::gui {
namespace {

enum Face : std::uint32_t { Regular, Bold, Italic, BoldItalic, Mono, MonoBold, Fallback, Icons, FaceCount };

/// A font file, and how large its em is drawn for a text size of 1 so that all faces look equally large.
struct FaceFile {
    std::string_view name;
    float em;
};

constexpr std::array<FaceFile, FaceCount> face_files{{
    {"Inter-Regular.otf", 0.96f},
    {"Inter-SemiBold.otf", 0.96f},
    {"Inter-Italic.otf", 0.96f},
    {"Inter-SemiBoldItalic.otf", 0.96f},
    {"DejaVuSansMono.ttf", 0.92f},
    {"DejaVuSansMono-Bold.ttf", 0.92f},
    {"DejaVuSans.ttf", 0.96f},
    {"materialdesignicons-webfont.ttf", 1.12f},
}};

/// How far above the baseline the middle of a capital lies, for a text size of 1, and that of an icon, in its em.
constexpr float capital_middle = 0.35f;
constexpr float icon_middle = 0.375f;
constexpr int tab_spaces = 4;

constexpr std::uint32_t shape_of(Face face, FT_UInt index) {
    return (face + 1) << 16 | index;
}
constexpr Face face_of(std::uint32_t shape) {
    return Face((shape >> 16) - 1);
}
constexpr FT_UInt index_of(std::uint32_t shape) {
    return shape & 0xffff;
}

Face face_for(const TextStyle& style) {
    if (style.monospace)
        return style.bold ? MonoBold : Mono;
    if (style.italic)
        return style.bold ? BoldItalic : Italic;
    return style.bold ? Bold : Regular;
}

/// Controls, joiners, direction marks, variation selectors and the byte order mark.
bool is_invisible(char32_t c) {
    return is_control(c) || (c >= 0x200b && c <= 0x200f) || c == 0x2060 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff;
}

std::vector<std::uint8_t> font_table(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0)
        return {};
    std::vector<std::uint8_t> table(length);
    FT_Load_Sfnt_Table(face, tag, 0, table.data(), &length);
    return table;
}

} // namespace

struct Fonts::Faces {
    FT_Library library = nullptr;
    std::array<FT_Face, FaceCount> all{};
    std::array<KerningTable, FaceCount> kerning;
    std::unordered_map<std::uint64_t, FontGlyph> glyphs;
    std::unordered_map<std::uint64_t, float> pairs;

    float scaled(Face face, long font_units) const {
        return float(font_units) * face_files[face].em / float(all[face]->units_per_EM);
    }

    FontGlyph measured(Face face, FT_UInt index) const {
        FT_Fixed advance = 0;
        FT_Get_Advance(all[face], index, FT_LOAD_NO_SCALE, &advance);
        return {.shape = shape_of(face, index), .advance = scaled(face, advance), .missing = index == 0};
    }

    FontGlyph tabular_digit(Face face, char32_t digit) const {
        return measured(face,
                        substituted(font_table(all[face], TTAG_GSUB), "tnum", FT_Get_Char_Index(all[face], digit)));
    }

    FontGlyph look_up(Face face, char32_t character, bool tabular) const {
        if (character == '\t')
            return {.advance = tab_spaces * look_up(face, ' ', false).advance};
        if (is_invisible(character))
            return {};
        if (tabular && character >= '0' && character <= '9')
            return tabular_digit(face, character);
        if (const auto icon = icon_for(character))
            return measured(Icons, FT_Get_Char_Index(all[Icons], *icon));
        for (const Face candidate : {face, Regular, Fallback}) {
            if (const FT_UInt index = FT_Get_Char_Index(all[candidate], character)) {
                const FontGlyph found = measured(candidate, index);
                return is_white_space(character) ? FontGlyph{.advance = found.advance} : found;
            }
        }
        return measured(Fallback, 0);
    }
};

Fonts::Fonts() : faces_(std::make_unique<Faces>()) {
    require(FT_Init_FreeType(&faces_->library) == 0, "FreeType does not start");
    for (std::size_t face = 0; face < FaceCount; ++face) {
        const std::string_view bytes = find_embedded(embedded::fonts(), face_files[face].name).value();
        require(FT_New_Memory_Face(faces_->library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                   FT_Long(bytes.size()), 0, &faces_->all[face]) == 0,
                "an embedded font is damaged");
        faces_->kerning[face] = KerningTable(font_table(faces_->all[face], TTAG_GPOS));
    }
}

Fonts::~Fonts() {
    FT_Done_FreeType(faces_->library);
}

FontGlyph Fonts::glyph(char32_t character, const TextStyle& style) {
    const Face face = face_for(style);
    const auto [entry, added] = faces_->glyphs.try_emplace(std::uint64_t(character) << 8 | face << 1 | style.tabular);
    if (added)
        entry->second = faces_->look_up(face, character, style.tabular);
    return entry->second;
}

float Fonts::kerning(std::uint32_t left, std::uint32_t right) {
    if (left == 0 || right == 0 || face_of(left) != face_of(right))
        return 0;
    const Face face = face_of(left);
    const auto [entry, added] = faces_->pairs.try_emplace(std::uint64_t(left) << 32 | right);
    if (added)
        entry->second = faces_->scaled(face, faces_->kerning[face].between(index_of(left), index_of(right)));
    return entry->second;
}

GlyphBitmap Fonts::rasterise(std::uint32_t shape, float size_px, float shift_px) {
    const Face face = face_of(shape);
    const FT_Face font = faces_->all[face];
    const float em_px = size_px * face_files[face].em;
    // Light hinting aligns heights with the pixel grid and leaves widths, and so the layout, alone.
    const FT_Int32 hinting = face == Icons ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_LIGHT;
    if (FT_Set_Char_Size(font, 0, std::lround(64 * em_px), 72, 72) != 0 ||
        FT_Load_Glyph(font, index_of(shape), hinting | FT_LOAD_NO_BITMAP) != 0)
        return {};
    const float lift_px = face == Icons ? capital_middle * size_px - icon_middle * em_px : 0;
    FT_Outline_Translate(&font->glyph->outline, std::lround(64 * shift_px), std::lround(64 * lift_px));
    if (FT_Render_Glyph(font->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return {};
    const FT_Bitmap& bitmap = font->glyph->bitmap;
    return {.left = font->glyph->bitmap_left,
            .top = -font->glyph->bitmap_top,
            .width = bitmap.pitch,
            .height = int(bitmap.rows),
            .coverage = {bitmap.buffer, bitmap.rows * std::size_t(bitmap.pitch)}};
}

} // namespace korvel::gui
