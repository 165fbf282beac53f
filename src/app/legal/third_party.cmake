# Writes the page of third-party licences, ${third_party_page}, from the notices of the packages that are installed.

# Name | Debian package | licence | home
set(third_parties
    "alsa-lib|libasound2-dev|LGPL-2.1-or-later|https://github.com/alsa-project/alsa-lib"
    "Boost|libboost-dev|BSL-1.0|https://github.com/boostorg/boost"
    "CGAL|libcgal-dev|GPL-3.0-or-later|https://github.com/CGAL/cgal"
    "cpp-httplib|libcpp-httplib-dev|MIT|https://github.com/yhirose/cpp-httplib"
    "curl|libcurl4-openssl-dev|curl|https://github.com/curl/curl"
    "Dear ImGui|libimgui-dev|MIT|https://github.com/ocornut/imgui"
    "DejaVu fonts|fonts-dejavu-core|Bitstream-Vera|https://github.com/dejavu-fonts/dejavu-fonts"
    "FFTW|libfftw3-dev|GPL-2.0-or-later|https://github.com/FFTW/fftw3"
    "fmt|libfmt-dev|MIT|https://github.com/fmtlib/fmt"
    "FreeType|libfreetype-dev|FTL OR GPL-2.0-or-later|https://gitlab.freedesktop.org/freetype/freetype"
    "hidapi|libhidapi-dev|BSD-3-Clause OR GPL-3.0-only OR HIDAPI|https://github.com/libusb/hidapi"
    "Inter|fonts-inter|OFL-1.1|https://github.com/rsms/inter"
    "JSON for Modern C++|nlohmann-json3-dev|MIT|https://github.com/nlohmann/json"
    "libharu|libhpdf-dev|Zlib|https://github.com/libharu/libharu"
    "libsodium|libsodium-dev|ISC|https://github.com/jedisct1/libsodium"
    "libsystemd|libsystemd-dev|LGPL-2.1-or-later|https://github.com/systemd/systemd"
    "libX11|libx11-dev|MIT|https://gitlab.freedesktop.org/xorg/lib/libx11"
    "libXcursor|libxcursor-dev|HPND-sell-variant|https://gitlab.freedesktop.org/xorg/lib/libxcursor"
    "libXext|libxext-dev|MIT|https://gitlab.freedesktop.org/xorg/lib/libxext"
    "libzip|libzip-dev|BSD-3-Clause|https://github.com/nih-at/libzip"
    "Material Design Icons|fonts-materialdesignicons-webfont|OFL-1.1|https://github.com/Templarian/MaterialDesign-Webfont"
    "MD4C|libmd4c-dev|MIT|https://github.com/mity/md4c"
    "NLopt|libnlopt-dev|LGPL-2.1-or-later|https://github.com/stevengj/nlopt"
    "OpenSSL|libssl3|Apache-2.0|https://github.com/openssl/openssl"
    "pugixml|libpugixml-dev|MIT|https://github.com/zeux/pugixml"
    "SDL|libsdl2-dev|Zlib|https://github.com/libsdl-org/SDL"
    "spdlog|libspdlog-dev|MIT|https://github.com/gabime/spdlog"
    "stb|libstb-dev|MIT OR Unlicense|https://github.com/nothings/stb"
    "utf8proc|libutf8proc-dev|MIT|https://github.com/JuliaStrings/utf8proc"
    "Zstandard|libzstd-dev|BSD-3-Clause OR GPL-2.0-only|https://github.com/facebook/zstd")

# Appends a text file, if it is there, to `page` as a preformatted block.
function(append_notice file)
    if(EXISTS ${file})
        file(READ ${file} text)
        string(REPLACE "&" "&amp;" text "${text}")
        string(REPLACE "<" "&lt;" text "${text}")
        set(page "${page}<pre>${text}</pre>\n" PARENT_SCOPE)
    endif()
endfunction()

set(page [[<!DOCTYPE html>
<html lang="en">
<meta charset="utf-8">
<title>Third-Party Licenses</title>
<style>
:root { color-scheme: light dark; }
body { font: 16px/1.55 system-ui, sans-serif; max-width: 52rem; margin: 3rem auto; padding: 0 1.5rem; }
pre { font-size: 13px; max-height: 22rem; overflow: auto; padding: 1rem; background: #8882; border-radius: 6px; }
</style>
<h1>Third-Party Licenses</h1>
]])
foreach(entry IN LISTS third_parties)
    string(REPLACE "|" ";" fields "${entry}")
    list(POP_FRONT fields name package licence home)
    execute_process(COMMAND dpkg-query --show "--showformat=\${source:Upstream-Version}" ${package}
                    OUTPUT_VARIABLE version ERROR_QUIET)
    string(APPEND page "<h2>${name} ${version}</h2>\n<p>${licence}<br><a href=\"${home}\">${home}</a></p>\n")
    append_notice(/usr/share/doc/${package}/copyright)
endforeach()
# Debian's notices only refer to the commonest licences.
foreach(licence Apache-2.0 GPL-2 GPL-3 LGPL-2.1)
    string(APPEND page "<h2>${licence}</h2>\n")
    append_notice(/usr/share/common-licenses/${licence})
endforeach()

set(third_party_page ${CMAKE_CURRENT_BINARY_DIR}/korvel_third_party_licenses.html)
file(WRITE ${third_party_page}.new "${page}</html>\n")
file(COPY_FILE ${third_party_page}.new ${third_party_page} ONLY_IF_DIFFERENT)
