#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace korvel::inline base {

/// A file that the build put into the executable. Its bytes are aligned to 16 and followed by a NUL.
struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
};

/// The bytes of the file of that name.
constexpr std::optional<std::string_view> find_embedded(std::span<const EmbeddedFile> files, std::string_view name) {
    for (const EmbeddedFile& file : files)
        if (file.name == name)
            return file.bytes;
    return std::nullopt;
}

} // namespace korvel::inline base
