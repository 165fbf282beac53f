#include "app/dsp3/link_texts.h"

#include "base/language.h"
#include "dsp3/hid/hid_bus.h"

#include <array>

namespace korvel::app {

using devices::dsp3::Dsp3JobKind;
using devices::dsp3::LinkError;
using devices::dsp3::LinkErrorKind;

std::string protection_item_object(dsp3::ProtectionItem item) {
    static constexpr std::array<Text, dsp3::protection_item_count> objects{{
        {"the input source", "la source d'entrée"},
        {"the volume and mutes", "le volume et les muets"},
        {"the preset", "le preset"},
        {"the device settings", "les réglages de l'appareil"},
        {"the soft-clip limiter", "le limiteur soft-clip"},
        {"the bridged configuration", "la configuration pontée"},
        {"the master / slave mode", "le mode maître / esclave"},
        {"the filters", "les filtres"},
        {"the firmware", "le firmware"},
        {"the DAC filter settings", "les réglages du filtre du DAC"},
        {"the digital audio channel select", "la sélection du canal audio numérique"},
        {"the equalizer", "l'égaliseur"},
        {"the motion feedback", "le motion feedback"},
        {"the routing", "le routage"},
    }};
    return tr(objects.at(static_cast<std::size_t>(item)));
}

namespace {

std::string link_error_sentence(const LinkError& error) {
    const std::string& detail = error.detail;
    switch (error.kind) {
    case LinkErrorKind::NotConnected: return tr("No DSP3 device is connected.", "Aucun appareil DSP3 n'est connecté.");
    case LinkErrorKind::Busy:
        return tr("Another operation is still running.", "Une autre opération est encore en cours.");
    case LinkErrorKind::Disconnected:
        return tr("The DSP3 device was disconnected.", "L'appareil DSP3 a été déconnecté.");
    case LinkErrorKind::NotResponding:
        return tr("The DSP3 device stopped responding. Check its power and USB cable.",
                  "L'appareil DSP3 ne répond plus. Vérifiez son alimentation et son câble USB.");
    case LinkErrorKind::OpenFailed:
        return trf(
            "Cannot open the DSP3 device ({}). On Linux, allow access with the udev rule (see the "
            "documentation), then unplug and replug the amplifier. Close Hypex Filter Design if it is running.",
            "Impossible d'ouvrir l'appareil DSP3 ({}). Sous Linux, autorisez l'accès avec la règle udev (voir la "
            "documentation), puis débranchez et rebranchez l'amplificateur. Fermez Hypex Filter Design s'il est "
            "ouvert.",
            detail);
    case LinkErrorKind::Bootloader:
        return tr("The device is in bootloader mode: recover it with Hypex Filter Design.",
                  "L'appareil est en mode bootloader\u00a0: récupérez-le avec Hypex Filter Design.");
    case LinkErrorKind::Locked:
        return trf("The device is password-protected: unlock it to change {}.",
                   "L'appareil est protégé par mot de passe\u00a0: déverrouillez-le pour modifier {}.",
                   protection_item_object(error.item));
    case LinkErrorKind::Refused:
        return trf("Refused by the driver's safety checks: {}",
                   "Refusé par les contrôles de sécurité du pilote\u00a0: {}", detail);
    case LinkErrorKind::Timeout: return tr("The device did not answer in time.", "L'appareil n'a pas répondu à temps.");
    case LinkErrorKind::LoadTimeout:
        return tr(
            "The preset was written, but the device did not finish loading it in time. Select the preset again "
            "on the device.",
            "Le preset a été écrit, mais l'appareil n'a pas fini de le charger à temps. Sélectionnez à nouveau le "
            "preset sur l'appareil.");
    case LinkErrorKind::NotVerified:
        return tr("The device did not apply the change (the read-back differs).",
                  "L'appareil n'a pas appliqué la modification (la relecture diffère).");
    case LinkErrorKind::Invalid: return trf("Invalid value: {}", "Valeur invalide\u00a0: {}", detail);
    case LinkErrorKind::Unsupported: {
        // The real bus refuses every module with one sentence of its own, which reads better alone.
        const Phrase not_yet = dsp3::write_not_supported_text();
        if (detail.ends_with(not_yet.en))
            return std::string(tr(not_yet)) + ".";
        return trf("Not supported by this device: {}", "Non pris en charge par cet appareil\u00a0: {}", detail);
    }
    case LinkErrorKind::NotFound: return tr("The device is no longer attached.", "L'appareil n'est plus branché.");
    case LinkErrorKind::Other: break;
    }
    return trf("DSP3 error: {}", "Erreur DSP3\u00a0: {}", detail);
}

} // namespace

Phrase link_error_text(const LinkError& error) {
    return in_both_languages([&] { return link_error_sentence(error); });
}

std::string job_progress_text(Dsp3JobKind kind) {
    static constexpr std::array<Text, 26> texts{{
        {"Reading the device…", "Lecture de l'appareil…"},
        {"Reading the status…", "Lecture de l'état…"},
        {"Unlocking…", "Déverrouillage…"},
        {"Locking…", "Verrouillage…"},
        {"Reading the recovery e-mail…", "Lecture de l'e-mail de récupération…"},
        {"Saving the password…", "Enregistrement du mot de passe…"},
        {"Clearing the password…", "Effacement du mot de passe…"},
        {"Setting the volume…", "Réglage du volume…"},
        {"Setting the mutes…", "Réglage des muets…"},
        {"Setting the mutes…", "Réglage des muets…"},
        {"Loading the preset…", "Chargement du preset…"},
        {"Selecting the input…", "Sélection de l'entrée…"},
        {"Switching the limiter…", "Commutation du limiteur…"},
        {"Updating the limiter…", "Mise à jour du limiteur…"},
        {"Recomputing the limiter…", "Recalcul du limiteur…"},
        {"Reading the equalizer…", "Lecture de l'égaliseur…"},
        {"Uploading the equalizer…", "Envoi de l'égaliseur…"},
        {"Switching the equalizer…", "Commutation de l'égaliseur…"},
        {"Saving the device configuration…", "Enregistrement de la configuration de l'appareil…"},
        {"Restoring the factory defaults…", "Rétablissement des réglages d'usine…"},
        {"Writing the routing…", "Écriture du routage…"},
        {"Reading the settings to copy…", "Lecture des réglages à copier…"},
        {"Copying the settings…", "Copie des réglages…"},
        {"Uploading the preset…", "Envoi du preset…"},
        {"Resetting the presets…", "Remise à zéro des presets…"},
        {"Starting the noise…", "Démarrage du bruit…"},
    }};
    return tr(texts.at(static_cast<std::size_t>(kind)));
}

} // namespace korvel::app
