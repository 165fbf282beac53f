#pragma once

#include <cstdint>
#include <string>

/// How the geometry's texts word a distance along one of an enclosure's axes, in the windows and for the assistant.
namespace korvel::app {

/// The direction in which a distance along an axis counts positive; a negative one lies the opposite way.
enum class Toward : std::uint8_t { Right, Up, Back, Front };

/// A signed distance in whole millimetres, worded by the way it lies: -12 toward the right is "12 mm left". A distance
/// that rounds to 0 mm takes the word of the positive direction.
std::string offset_words(double distance_mm, Toward positive);

/// The same before what it is measured from: "12 mm left of", "12 mm above", "12 mm in front of".
std::string offset_words_from(double distance_mm, Toward positive);

} // namespace korvel::app
