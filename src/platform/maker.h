#pragma once

#include <string_view>

namespace korvel::platform {

/// Where the maker of this build can be found. These are build settings, and each is empty by default.
struct MakerAddresses {
    std::string_view site;
    std::string_view documentation;
    std::string_view contact;
};

/// The addresses that this build was given.
MakerAddresses maker_addresses();

} // namespace korvel::platform
