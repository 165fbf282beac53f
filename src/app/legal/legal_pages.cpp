#include "app/legal/legal_pages.h"

#include "app/notices.h"

#include "base/embedded.h"
#include "base/files.h"
#include "base/language.h"
#include "base/log.h"

#include <cstdlib>

namespace korvel::embedded {
std::span<const EmbeddedFile> legal_pages();
}

namespace korvel::app {
namespace {

/// A folder that this run has created for itself, so that nobody can have planted a link in it.
std::optional<std::filesystem::path> private_folder() {
    static std::optional<std::filesystem::path> folder;
    std::error_code error;
    if (folder && std::filesystem::exists(*folder, error))
        return folder;
    std::string pattern = std::filesystem::temp_directory_path(error) / "korvel-XXXXXX";
    folder.reset();
    if (!error && mkdtemp(pattern.data()))
        folder = pattern;
    return folder;
}

} // namespace

void open_legal_page(LegalPage page, const platform::Documentation::Browser& browser, view::Toasts& toasts) {
    const std::string_view name = page == LegalPage::License ? "license.html" : "korvel_third_party_licenses.html";
    const std::optional<std::filesystem::path> folder = private_folder();
    if (!folder ||
        !write_file_atomically(*folder / name, *find_embedded(embedded::legal_pages(), name), {.durable = false})) {
        log::error("[About] Failed to write the page {} to a private temporary folder.", name);
        toasts.about_korvel().error(Phrase("The page could not be written to a temporary folder.",
                                           "La page n'a pas pu être écrite dans un dossier temporaire."),
                                    view::until_closed);
    } else if (const Status opened = browser((*folder / name).native()); !opened) {
        log::error("[About] Failed to open file: {}", opened.error());
        tell_unopened_address(toasts, (*folder / name).native());
    }
}

} // namespace korvel::app
