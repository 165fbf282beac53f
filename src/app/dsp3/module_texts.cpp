#include "app/dsp3/module_texts.h"

#include "dsp3/setting_fields.h"

#include "app/dsp3/link_texts.h"
#include "base/format.h"
#include "base/language.h"

#include <array>

namespace korvel::app {

using namespace dsp3;

bool firmware_too_old(const Dsp3Device& device) {
    return classify_firmware(device.model(), device.identity.firmware) == FirmwareClass::TooOld;
}

std::string firmware_too_old_text(const Dsp3Device& device) {
    return trf("Firmware {} is older than {}, the oldest Korvel writes to: update it with Hypex Filter Design.",
               "Le firmware {} est antérieur au {}, le plus ancien que Korvel modifie\u00a0: mettez-le à jour avec "
               "Hypex Filter Design.",
               version_text(device.identity.firmware), version_text(oldest_writable_firmware(device.model())));
}

bool item_allowed(const Dsp3Device& device, ProtectionItem item) {
    const StatusReport& status = device.status;
    return !status.is_protected || status.unlocked || (status.allowed & protection_bit(item)) != 0;
}

std::optional<std::string> dsp3_firmware_status_text(const Dsp3Device& device, ProtectionItem item, bool busy) {
    if (firmware_too_old(device))
        return firmware_too_old_text(device);
    if (!item_allowed(device, item))
        return trf("The device is password-protected: unlock it to change {}.",
                   "L'appareil est protégé par mot de passe\u00a0: déverrouillez-le pour modifier {}.",
                   protection_item_object(item));
    if (busy)
        return std::string(tr(dsp3_job_running));
    return std::nullopt;
}

Version identify_firmware(Dsp3Model model) {
    return model == Dsp3Model::Dsp3_224 ? Version{1, 21} : Version{5, 81};
}

std::optional<std::string> identify_block_reason(const Dsp3Device& device, bool busy) {
    if (firmware_too_old(device))
        return firmware_too_old_text(device);
    if (const Version minimum = identify_firmware(device.model());
        compare_versions(device.identity.firmware, minimum) < 0)
        return trf("Firmware {} has no noise generator: update it to {} or later with Hypex Filter Design.",
                   "Le firmware {} n'a pas de générateur de bruit : mettez-le à jour en {} ou plus récent avec "
                   "Hypex Filter Design.",
                   version_text(device.identity.firmware), version_text(minimum));
    return dsp3_firmware_status_text(device, ProtectionItem::VolumeMute, busy);
}

std::string protection_item_label(ProtectionItem item) {
    static constexpr std::array<Text, protection_item_count> labels{{
        {"Source", "Source"},
        {"Volume", "Volume"},
        {"Preset", "Preset"},
        {"Device settings", "Réglages de l'appareil"},
        {"Softclip limiter", "Limiteur soft-clip"},
        {"BTL", "BTL"},
        {"Master/Slave", "Maître/esclave"},
        {"Upload filters", "Envoi des filtres"},
        {"Firmware update", "Mise à jour du firmware"},
        {"DAC filters", "Filtres du DAC"},
        {"Mixer settings", "Réglages du mixeur"},
        {"Equalizer", "Égaliseur"},
        {"Motion feedback", "Motion feedback"},
        {"Mixer settings", "Réglages du mixeur"},
    }};
    return tr(labels.at(static_cast<std::size_t>(item)));
}

std::string amplifier_list_text(const Dsp3Device& device) {
    const std::vector<AmplifierModule>& amplifiers =
        device.routing ? device.routing->amplifiers : device.identity.amplifiers;
    if (amplifiers.empty())
        return "—";
    std::string text;
    for (const AmplifierModule& amplifier : amplifiers) {
        if (!text.empty())
            text += ", ";
        text +=
            amplifier.type != 0 ? amplifier_name(amplifier.type, amplifier.value) : std::string(tr("none", "aucun"));
    }
    return text;
}

std::string dsp3_input_label(InputCode input) {
    static constexpr std::array<Text, unknown_input_code> names{{
        {"Auto detect", "Détection automatique"},
        {"Analogue XLR", "Analogique XLR"},
        {"Analogue RCA", "Analogique RCA"},
        {"SUB in", "Entrée SUB"},
        {"S/PDIF", "S/PDIF"},
        {"AES", "AES"},
        {"Optical", "Optique"},
        {"Future option", "Option future"},
        {"Future option (I2S)", "Option future (I2S)"},
    }};
    if (input.code < names.size())
        return tr(names[input.code]);
    return trf("Unknown ({})", "Inconnu ({})", input.raw);
}

std::string standby_led_label(std::uint8_t code) {
    const dsp3::SettingField& field = dsp3::setting_field("standby_led");
    return dsp3::choice_text(field, code < field.choice_labels.size() ? code : 0);
}

namespace {

bool newer_firmware(const Dsp3Device& device) {
    return classify_firmware(device.model(), device.identity.firmware) == FirmwareClass::Newer;
}

/// The inputs that need a board: SUB in the SUBIN board, the digital ones the DIGIN board.
bool needs_board(Dsp3Model model, std::uint8_t code) {
    return model == Dsp3Model::Dsp3_224 ? code >= 4 && code <= 6 : code >= 3 && code <= 7;
}

/// Whether the module offers the input: an input of the model whose board was reported, or any of the model's
/// inputs on a firmware newer than every known one, which may report its boards otherwise.
bool input_available(const Dsp3Device& device, std::uint8_t code) {
    const bool is_224 = device.model() == Dsp3Model::Dsp3_224;
    if (code <= 2)
        return true;
    if (!needs_board(device.model(), code))
        return false;
    if (newer_firmware(device))
        return true;
    const std::uint8_t board = !is_224 && code == 3 ? 0x04 : 0x02; // SUBIN, DIGIN
    return (device.identity.option_flags & board) != 0;
}

} // namespace

std::vector<InputCode> offered_inputs(const Dsp3Device& device, InputCode current) {
    std::vector<InputCode> inputs;
    for (std::uint8_t code = 0; code <= 8; ++code)
        if (input_available(device, code) || current == InputCode{code, code})
            inputs.push_back({code, code});
    return inputs;
}

std::optional<std::string> input_board_warning(const Dsp3Device& device) {
    const InputCode input = device.status.input_setting;
    if (input.code > 8 || !needs_board(device.model(), input.code) || input_available(device, input.code))
        return std::nullopt;
    return trf("{}: the module reported no board for this input at power-up (SUB in needs the SUBIN board, the "
               "digital inputs the DIGIN board).",
               "{}\u00a0: le module n'a signalé aucune carte pour cette entrée à sa mise sous tension (l'entrée SUB "
               "nécessite la carte SUBIN, les entrées numériques la carte DIGIN).",
               dsp3_input_label(input));
}

std::string input_description(InputCode input) {
    switch (input.code) {
    case 3:
        return tr("The high-level input of the SUBIN board, with its volume knob.",
                  "L'entrée haut niveau de la carte SUBIN, avec son bouton de volume.");
    case 7:
        return tr("The S/PDIF input of the internal add-on module (Hypex Filter Design's Future option).",
                  "L'entrée S/PDIF du module additionnel interne («\u00a0Future option\u00a0» dans Hypex Filter "
                  "Design).");
    case 8: return tr("The I2S input of the internal add-on module.", "L'entrée I2S du module additionnel interne.");
    default: return {};
    }
}

std::vector<HealthItem> health_status(const Dsp3Device& device) {
    using enum HealthItem::Kind;
    const StatusReport& status = device.status;
    std::vector<HealthItem> items;
    const auto add = [&](HealthItem::Kind kind, std::string_view text) { items.push_back({kind, std::string(text)}); };
    if (status.too_hot)
        add(Error, tr("Too hot: amplifiers off", "Trop chaud\u00a0: amplificateurs coupés"));
    if (status.hot)
        add(Warning, tr("Hot: -6 dB", "Chaud\u00a0: -6 dB"));
    if (status.sensor_fault)
        add(Error, tr("Temperature sensor fault", "Défaut de capteur de température"));
    const auto bit = [&](unsigned n) { return ((status.health >> n) & 1U) != 0; };
    if (device.model() == Dsp3Model::Dsp3_213) {
        if (bit(3))
            add(Error, tr("DC error", "Erreur DC"));
        if (bit(4))
            add(Error, tr("Power failure", "Défaut d'alimentation"));
        if (bit(2))
            add(Warning, tr("Auxiliary supply out of range", "Alimentation auxiliaire hors plage"));
        if (bit(5) || bit(6))
            add(Error, tr("Bus error", "Erreur de bus"));
        if (bit(9))
            add(Warning, tr("Analog clipping", "Écrêtage analogique"));
        if (bit(10))
            add(Warning, tr("Digital clipping", "Écrêtage numérique"));
    } else if (items.empty() && status.health != 0) {
        items.push_back({Warning, trf("Health flags {:02X} {:02X}", "Indicateurs d'état {:02X} {:02X}",
                                      status.health & 0xFF, status.health >> 8)});
    }
    // A thermal flag counts as a fault even while the health word is 0.
    if (items.empty() && status.health == 0)
        add(Ok, "OK");
    return items;
}

std::string temperature_text(const TemperatureSensor& sensor) {
    if (sensor.state == 0)
        return sformat("{} °C", sensor.celsius);
    if (sensor.state == 2 || sensor.state == 3)
        return tr("sensor fault", "défaut de capteur");
    return "—";
}

std::string factory_defaults_question(const Dsp3Device& device) {
    return trf(
        "Restore the factory defaults of the {}, as Hypex Filter Design's Force defaults does? Master unit; signal "
        "detection and wake on line on; off after 15 min; shutdown power mode Standby; volume on start −40 dB; preset "
        "volume offsets 0 dB; signal detection levels ON 1 and OFF 1; display brightness max 15, dimmed 6; standby "
        "LED off; bridged configuration off (from the next DSP restart); on a DSP3-213, the DAC filter settings, the "
        "digital audio channel select (Left + Right) and SUBIN volume is absolute (off) too. The soft-clip is switched "
        "off and the limiter is set for 100 W into 4 Ω on every output: set your speakers' power and impedance again "
        "in the Limiter tab. The presets, inputs, equalizer and routing are kept. Do it at low volume.",
        "Rétablir les réglages d'usine du {}, comme le fait «\u00a0Force defaults\u00a0» de Hypex Filter "
        "Design\u00a0? Unité maître\u00a0; détection du signal et réveil à la mise sous tension activés\u00a0; arrêt "
        "après 15 min\u00a0; mode d'extinction Veille\u00a0; volume au démarrage −40 dB\u00a0; décalages de volume "
        "des presets 0 dB\u00a0; niveaux de détection du signal ON 1 et OFF 1\u00a0; luminosité de l'écran max 15, "
        "atténuée 6\u00a0; LED de veille éteinte\u00a0; configuration pontée désactivée (au prochain redémarrage du "
        "DSP)\u00a0; sur un DSP3-213, aussi les réglages du filtre du DAC, la sélection du canal audio numérique "
        "(Gauche + Droite) et «\u00a0Le volume SUBIN est absolu\u00a0» (désactivé). Le soft-clip est désactivé et le "
        "limiteur est réglé pour 100 W sous 4 Ω sur chaque sortie\u00a0: réglez à nouveau la puissance et "
        "l'impédance de vos enceintes dans l'onglet Limiteur. Les presets, les entrées, l'égaliseur et le routage "
        "sont conservés. À faire à bas volume.",
        device.name());
}

} // namespace korvel::app
