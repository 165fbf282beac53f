#pragma once

#include <unordered_map>

#include "gui/id.h"
#include "gui/text/fonts.h"

namespace korvel::gui {

/// Breaks texts into lines of glyphs, and keeps the results for as long as they are asked for.
class Typesetter {
public:
    TextLayoutRef layout(std::span<const TextRun> runs, const TextFit& fit);
    TextLayoutRef layout(std::string_view text, const TextStyle& style, const TextFit& fit = {});
    /// Forgets the layouts that nobody asked for since the last call.
    void forget_unused();
    Fonts& fonts() { return fonts_; }

private:
    struct Entry {
        TextLayoutRef layout;
        bool used = true;
    };
    Fonts fonts_;
    std::unordered_map<Id, Entry> cache_;
};

} // namespace korvel::gui
