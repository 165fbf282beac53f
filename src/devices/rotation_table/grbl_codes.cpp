#include "devices/rotation_table/grbl_codes.h"

#include "base/format.h"

#include <optional>
#include <span>

namespace korvel::devices {
namespace {

struct Code {
    int number;
    Text meaning;
};

/// GRBL 1.1's alarm codes. The board keeps its alarm through a reset, and takes no move until it is unlocked ("$X"),
/// which Korvel does when it connects.
constexpr Code alarms[] = {
    {1,
     {"a limit switch was hit (hard limit): the motor stopped at once and its position is likely lost. Free the "
      "switch by hand",
      "un fin de course a été touché (limite matérielle)\u00a0: le moteur s'est arrêté net et sa position est "
      "probablement perdue. Dégagez le fin de course à la main"}},
    {2,
     {"the move's target lies beyond the machine's travel (soft limit); the position is kept",
      "la cible du mouvement dépasse la course de la machine (limite logicielle)\u00a0; la position est conservée"}},
    {3,
     {"it was reset while moving (abort): its position may be lost",
      "il a été réinitialisé en mouvement (abandon)\u00a0: sa position peut être perdue"}},
    {4,
     {"probe fail: the probe was not in the expected state before the probing cycle",
      "échec du palpage\u00a0: la sonde n'était pas dans l'état attendu avant le cycle"}},
    {5,
     {"probe fail: the probe did not touch within the programmed travel",
      "échec du palpage\u00a0: la sonde n'a rien touché dans la course programmée"}},
    {6,
     {"homing fail: it was reset during the homing cycle",
      "échec de la prise d'origine\u00a0: réinitialisé pendant le cycle"}},
    {7,
     {"homing fail: the safety door was opened during the homing cycle",
      "échec de la prise d'origine\u00a0: la porte de sécurité a été ouverte pendant le cycle"}},
    {8,
     {"homing fail: the pull-off did not clear the limit switch",
      "échec de la prise d'origine\u00a0: le dégagement n'a pas libéré le fin de course"}},
    {9,
     {"homing fail: no limit switch was found within the search distance",
      "échec de la prise d'origine\u00a0: aucun fin de course trouvé dans la distance de recherche"}},
};

/// GRBL 1.1's error codes that a rotation table may meet; the others are named by their number.
constexpr Code errors[] = {
    {1, {"a G-code word lacks its letter", "un mot G-code n'a pas de lettre"}},
    {2, {"a number is missing or malformed", "un nombre manque ou est mal formé"}},
    {3, {"the '$' command is not one it knows", "la commande '$' lui est inconnue"}},
    {8, {"a '$' command needs it idle", "une commande '$' demande qu'il soit au repos"}},
    {9,
     {"it is locked by an alarm: disconnect it and connect it again in Settings > Rotation Table, which unlocks it "
      "($X)",
      "il est verrouillé par une alarme\u00a0: déconnectez-le et reconnectez-le dans Réglages > Table tournante, ce "
      "qui le déverrouille ($X)"}},
    {11, {"the line is too long", "la ligne est trop longue"}},
    {15, {"the target lies beyond the machine's travel", "la cible dépasse la course de la machine"}},
    {20, {"the command is not a G-code that it supports", "la commande n'est pas un G-code qu'il prend en charge"}},
    {22, {"no feed rate is set", "aucune vitesse d'avance n'est réglée"}},
};

constexpr Text unknown_alarm{"an alarm that GRBL's list names", "une alarme que la liste de GRBL nomme"};

std::optional<int> code_number(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::nullopt : parse_integer<int>(line.substr(colon + 1));
}

const Text* meaning_of(std::span<const Code> codes, std::string_view line) {
    const std::optional<int> number = code_number(line);
    for (const Code& code : codes)
        if (number == code.number)
            return &code.meaning;
    return nullptr;
}

} // namespace

Phrase grbl_alarm_meaning(std::string_view line) {
    const Text* meaning = meaning_of(alarms, line);
    return meaning ? Phrase(*meaning) : Phrase(unknown_alarm);
}

Phrase grbl_alarm_text(std::string_view line, std::string_view port_name) {
    const Phrase meaning = grbl_alarm_meaning(line);
    return phrase("GRBL on {} raised {}: {}. It takes no move until it is unlocked: disconnect it and connect it again "
                  "in Settings > Rotation Table, which resets and unlocks it ($X).",
                  "GRBL sur {} a levé {}\u00a0: {}. Il n'accepte plus de mouvement avant d'être déverrouillé\u00a0: "
                  "déconnectez-le et reconnectez-le dans Réglages > Table tournante, ce qui le réinitialise et le "
                  "déverrouille ($X).",
                  port_name, line, meaning);
}

Phrase grbl_error_text(std::string_view line, std::string_view command) {
    if (const Text* meaning = meaning_of(errors, line))
        return phrase("GRBL refused \"{}\" ({}): {}.", "GRBL a refusé «\u00a0{}\u00a0» ({})\u00a0: {}.", command, line,
                      *meaning);
    return phrase("GRBL refused \"{}\" ({}).", "GRBL a refusé «\u00a0{}\u00a0» ({}).", command, line);
}

} // namespace korvel::devices
