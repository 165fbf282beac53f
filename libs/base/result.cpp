#include "base/result.h"

#include "base/language.h"
#include "base/system_words.h"

#include <array>
#include <cerrno>
#include <system_error>

namespace korvel::inline base {
namespace {

struct ErrorWords {
    int number;
    const char* french;
};

/// The errors that files, folders and devices give most, in French; the system's own words are English.
constexpr std::array french_words{
    ErrorWords{ENOENT, "Fichier ou dossier introuvable"},
    ErrorWords{EACCES, "Permission refusée"},
    ErrorWords{EPERM, "Opération non permise"},
    ErrorWords{EROFS, "Système de fichiers en lecture seule"},
    ErrorWords{ENOSPC, "Plus de place sur le périphérique"},
    ErrorWords{EDQUOT, "Quota de disque dépassé"},
    ErrorWords{EEXIST, "Le fichier existe déjà"},
    ErrorWords{EISDIR, "C'est un dossier"},
    ErrorWords{ENOTDIR, "Ce n'est pas un dossier"},
    ErrorWords{ENAMETOOLONG, "Nom de fichier trop long"},
    ErrorWords{EIO, "Erreur d'entrée/sortie"},
    ErrorWords{EBUSY, "Périphérique ou ressource occupé"},
    ErrorWords{ENOMEM, "Mémoire insuffisante"},
    ErrorWords{EINVAL, "Argument invalide"},
    ErrorWords{EFBIG, "Fichier trop volumineux"},
    ErrorWords{ENODEV, "Périphérique introuvable"},
    ErrorWords{ECONNREFUSED, "Connexion refusée"},
    ErrorWords{ETIMEDOUT, "Délai d'attente dépassé"},
};

} // namespace

std::string os_error_text(int error_number) {
    if (speaks_french())
        for (const ErrorWords& words : french_words)
            if (words.number == error_number)
                return words.french;
    return std::generic_category().message(error_number);
}

Phrase system_phrase(std::string_view text) {
    for (const ErrorWords& words : french_words) {
        const std::string english = std::generic_category().message(words.number);
        for (const std::string_view said : {std::string_view(english), std::string_view(words.french)}) {
            if (!text.ends_with(said))
                continue;
            const std::string_view before = text.substr(0, text.size() - said.size());
            return {std::string(before) + english, std::string(before) + words.french};
        }
    }
    return Phrase::same(std::string(text));
}

} // namespace korvel::inline base
