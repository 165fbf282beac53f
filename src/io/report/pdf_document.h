#pragma once

#include "base/language.h"
#include "base/result.h"

#include <vector>

/// A4 pages of text in the PDF standard fonts. Positions are in millimetres from a page's lower left corner.
namespace korvel::io {

/// A standard font at a size in points.
struct PdfFont {
    const char* name;
    double size;
};

/// One line, which is set smaller where it would reach past `right_mm`.
struct PdfText {
    std::string text;
    PdfFont font;
    double x_mm;
    double y_mm;
    double right_mm;
};

using PdfPage = std::vector<PdfText>;

/// The bytes of the file. A character that the standard fonts lack is drawn as "?".
PhraseResult<std::string> encode_pdf(std::string_view title, const std::vector<PdfPage>& pages);

} // namespace korvel::io
