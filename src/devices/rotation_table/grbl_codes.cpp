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

/// GRBL 1.1's error codes, each answering the line that it refused and dropped.
constexpr Code errors[] = {
    {1, {"a G-code word lacks its letter", "un mot G-code n'a pas de lettre"}},
    {2, {"a number is missing or malformed", "un nombre manque ou est mal formé"}},
    {3, {"the '$' command is not one it knows", "la commande '$' lui est inconnue"}},
    {4, {"a value that must be positive is negative", "une valeur qui doit être positive est négative"}},
    {5, {"homing is not enabled in its settings", "la prise d'origine n'est pas activée dans ses réglages"}},
    {6, {"the step pulse must last more than 3 µs", "l'impulsion de pas doit durer plus de 3 µs"}},
    {7,
     {"its EEPROM could not be read, and its settings went back to their defaults",
      "son EEPROM n'a pas pu être lue, et ses réglages sont revenus à leurs valeurs par défaut"}},
    {8, {"a '$' command needs it idle", "une commande '$' demande qu'il soit au repos"}},
    {9,
     {"it is locked by an alarm: disconnect it and connect it again in Settings > Rotation Table, which unlocks it "
      "($X)",
      "il est verrouillé par une alarme\u00a0: déconnectez-le et reconnectez-le dans Réglages > Table tournante, ce "
      "qui le déverrouille ($X)"}},
    {10,
     {"soft limits need homing enabled as well",
      "les limites logicielles demandent que la prise d'origine soit activée"}},
    {11, {"the line is too long", "la ligne est trop longue"}},
    {12,
     {"the setting asks for a step rate above its maximum",
      "le réglage demande une fréquence de pas au-delà de son maximum"}},
    {13, {"its safety door is open", "sa porte de sécurité est ouverte"}},
    {14,
     {"the build information or start-up line is too long for its EEPROM",
      "l'information de version ou la ligne de démarrage est trop longue pour son EEPROM"}},
    {15,
     {"the jog's target lies beyond the machine's travel",
      "la cible du déplacement manuel dépasse la course de la machine"}},
    {16,
     {"the jog command lacks its '=' or holds a G-code that a jog may not",
      "la commande de déplacement manuel n'a pas de '=' ou contient un G-code interdit"}},
    {17, {"laser mode needs a PWM output", "le mode laser demande une sortie PWM"}},
    {20, {"the command is not a G-code that it supports", "la commande n'est pas un G-code qu'il prend en charge"}},
    {21, {"the line holds two G-codes of the same modal group", "la ligne contient deux G-codes du même groupe modal"}},
    {22, {"no feed rate is set", "aucune vitesse d'avance n'est réglée"}},
    {23, {"a G-code of the line needs a whole number", "un G-code de la ligne demande un nombre entier"}},
    {24,
     {"two G-codes of the line both need the axis words",
      "deux G-codes de la ligne demandent tous deux les mots d'axe"}},
    {25, {"a G-code word is repeated in the line", "un mot G-code est répété dans la ligne"}},
    {26,
     {"a G-code of the line needs axis words, and there are none",
      "un G-code de la ligne demande des mots d'axe, et il n'y en a pas"}},
    {27, {"the line number lies outside 1 to 9,999,999", "le numéro de ligne est hors de 1 à 9\u00a0999\u00a0999"}},
    {28, {"a G-code of the line lacks its P or L value", "il manque à un G-code de la ligne sa valeur P ou L"}},
    {29,
     {"only the work coordinate systems G54 to G59 are supported",
      "seuls les systèmes de coordonnées G54 à G59 sont pris en charge"}},
    {30, {"G53 needs the G0 or G1 motion mode", "G53 demande le mode de mouvement G0 ou G1"}},
    {31,
     {"the line holds axis words that nothing uses, with G80 active",
      "la ligne contient des mots d'axe que rien n'utilise, avec G80 actif"}},
    {32, {"an arc has no axis word in its plane", "un arc n'a aucun mot d'axe dans son plan"}},
    {33, {"the move's target is invalid", "la cible du mouvement est invalide"}},
    {34, {"an arc's radius does not fit its end points", "le rayon d'un arc ne convient pas à ses extrémités"}},
    {35, {"an arc lacks its offset word in its plane", "il manque à un arc son mot de décalage dans son plan"}},
    {36, {"the line holds words that no command uses", "la ligne contient des mots qu'aucune commande n'utilise"}},
    {37,
     {"a dynamic tool length offset (G43.1) applies only to its configured axis",
      "un décalage dynamique de longueur d'outil (G43.1) ne s'applique qu'à son axe configuré"}},
    {38, {"the tool number is above the largest supported", "le numéro d'outil dépasse le plus grand pris en charge"}},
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
