#include "io/report/pdf_document.h"

#include "base/language.h"
#include "base/scope_exit.h"
#include "base/unicode.h"

#include <hpdf.h>

namespace korvel::io {
namespace {

constexpr double page_width_mm = 210.0;
constexpr double page_height_mm = 297.0;

HPDF_REAL points(double millimetres) {
    return static_cast<HPDF_REAL>(millimetres * 72.0 / 25.4);
}

/// WinAnsi is Latin-1 with other characters in place of the second set of controls.
std::string to_win_ansi(std::string_view text) {
    constexpr std::u32string_view from_0x80 = U"€?‚ƒ„…†‡ˆ‰Š‹Œ?Ž??‘’“”•–—˜™š›œ?žŸ";
    std::string bytes;
    while (!text.empty()) {
        const char32_t character = take_code_point(text);
        const std::size_t extra = from_0x80.find(character);
        if (character <= 0xFF && !is_control(character))
            bytes += static_cast<char>(character);
        else
            bytes += extra == std::u32string_view::npos ? '?' : static_cast<char>(0x80 + extra);
    }
    return bytes;
}

void draw_text(HPDF_Doc document, HPDF_Page page, const PdfText& item) {
    constexpr std::size_t longest_line = 1000;
    const std::string text = to_win_ansi(first_code_points(item.text, longest_line));
    const HPDF_Font font = HPDF_GetFont(document, item.font.name, "WinAnsiEncoding");
    const auto size = static_cast<HPDF_REAL>(item.font.size);
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, size);
    const HPDF_REAL width = HPDF_Page_TextWidth(page, text.c_str());
    if (const HPDF_REAL room = points(item.right_mm - item.x_mm); width > room)
        HPDF_Page_SetFontAndSize(page, font, size * room / width);
    HPDF_Page_TextOut(page, points(item.x_mm), points(item.y_mm), text.c_str());
    HPDF_Page_EndText(page);
}

} // namespace

PhraseResult<std::string> encode_pdf(std::string_view title, const std::vector<PdfPage>& pages) {
    const HPDF_Doc document = HPDF_New(nullptr, nullptr);
    if (!document)
        return fail(in_both_languages([] { return os_error_text(ENOMEM); }));
    const ScopeExit release([&] { HPDF_Free(document); });
    HPDF_SetCompressionMode(document, HPDF_COMP_ALL);
    HPDF_SetInfoAttr(document, HPDF_INFO_TITLE, to_win_ansi(title).c_str());
    for (const PdfPage& items : pages) {
        const HPDF_Page page = HPDF_AddPage(document);
        HPDF_Page_SetWidth(page, points(page_width_mm));
        HPDF_Page_SetHeight(page, points(page_height_mm));
        for (const PdfText& item : items)
            draw_text(document, page, item);
    }
    // The library keeps its first error, and does nothing more after it.
    if (HPDF_GetError(document) != HPDF_OK || HPDF_SaveToStream(document) != HPDF_OK)
        return fail(phrase("the PDF writer failed with code {:X}", "l'écriture du PDF a échoué avec le code {:X}",
                           HPDF_GetError(document)));

    HPDF_UINT32 size = HPDF_GetStreamSize(document);
    std::string bytes(size, '\0');
    HPDF_ReadFromStream(document, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    if (size != bytes.size())
        return fail(in_both_languages([] { return os_error_text(EIO); }));
    return bytes;
}

} // namespace korvel::io
