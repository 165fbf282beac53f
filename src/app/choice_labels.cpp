#include "app/choice_labels.h"

#include "base/language.h"

namespace korvel::app {
namespace {

/// The labels that read differently in French.
constexpr Text choice_labels[] = {
    {"Sum", "Somme"},
    {"Average", "Moyenne"},
    {"None", "Aucun"},
    {"Flat", "Plate"},
    {"Custom", "Personnalisée"},
    {"Low-pass", "Passe-bas"},
    {"High-pass", "Passe-haut"},
    {"Allpass1", "Passe-tout 1"},
    {"Allpass2", "Passe-tout 2"},
    {"Low-shelf", "Plateau bas"},
    {"High-shelf", "Plateau haut"},
    {"Asym Low Shelf", "Plateau bas asym."},
    {"Asym High Shelf", "Plateau haut asym."},
    {"1/3 octave", "1/3 d'octave"},
    {"1/6 octave", "1/6 d'octave"},
    {"1/12 octave", "1/12 d'octave"},
    {"1/24 octave", "1/24 d'octave"},
    {"1/48 octave", "1/48 d'octave"},
    {"16k points (faster)", "16k points (plus rapide)"},
    {"32k points (balanced)", "32k points (équilibré)"},
    {"64k points (maximum quality)", "64k points (qualité maximale)"},
    {"Binary - f32", "Binaire - f32"},
    {"Binary - f64", "Binaire - f64"},
    {"CSV - row decimal", "CSV - décimal en ligne"},
    {"CSV - column decimal", "CSV - décimal en colonne"},
    {"Text - decimal", "Texte - décimal"},
    {"Text - scientific", "Texte - scientifique"},
    {"Text - Powersoft Armonia", "Texte - Powersoft Armonia"},
    {"C array - f32", "Tableau C - f32"},
    {"C array - f64", "Tableau C - f64"},
};

} // namespace

std::string_view french_choice_label(std::string_view label) {
    if (speaks_french())
        for (const Text& text : choice_labels)
            if (label == text.en)
                return text.fr;
    return label;
}

} // namespace korvel::app
