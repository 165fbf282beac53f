#include "project/iir_q_platform.h"

#include <utility>

namespace korvel::project {
namespace {

using enum dsp::QConvention;

/// In the order of `IirQPlatform`.
constexpr std::pair<Text, dsp::QConvention> platforms[] = {
    {{"Audio EQ Cookbook (Korvel)", "Audio EQ Cookbook (Korvel)"}, Cookbook},
    {{"Behringer DCX2496", "Behringer DCX2496"}, Peak},
    {{"CamillaDSP", "CamillaDSP"}, Cookbook},
    {{"Hypex Filter Design", "Hypex Filter Design"}, Peak},
    {{"rePhase", "rePhase"}, Peak},
    {{"REW (Generic)", "REW (Generic)"}, Cookbook},
    {{"SigmaStudio", "SigmaStudio"}, Cookbook},
    {{"SigmaStudio (Classic EQ)", "SigmaStudio (Classic EQ)"}, Classic},
    {{"Q of the peak", "Q du pic"}, Peak},
    {{"Classical Q", "Q classique"}, Classic},
    {{"Width in octaves", "Largeur en octaves"}, Octaves},
};

} // namespace

Text iir_q_platform_label(IirQPlatform platform) {
    return platforms[std::to_underlying(platform)].first;
}

dsp::QConvention q_convention_of(IirQPlatform platform) {
    return platforms[std::to_underlying(platform)].second;
}

IirQPlatform iir_q_platform_in_force(const Project& project) {
    return project.amplifier() ? IirQPlatform::HypexFilterDesign : project.iir_q_platform;
}

} // namespace korvel::project
