#include "ui/directivity_analysis/sonogram_section.h"

#include "base/format.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "ui/spectrogram/level_colour_bar.h"

#include <cmath>

namespace korvel::ui {
namespace {

constexpr float colour_bar_width = 70;
constexpr float least_height = 250;
const gui::Color contour_colour = gui::Color::rgb(140, 140, 140);

/// The texture of a sonogram, made once for each image.
gui::Texture texture_of(gui::Ui& ui, gui::Id id, const engine::SonogramImage& image,
                        const std::shared_ptr<const void>& owner) {
    struct Uploaded {
        std::shared_ptr<const void> owner; ///< Held, so that another image can never pass for this one.
        const engine::SonogramImage* image = nullptr;
        gui::Texture texture;
    };
    Uploaded& uploaded = ui.memory<Uploaded>(id);
    if (!uploaded.texture || uploaded.owner != owner || uploaded.image != &image) {
        auto texture = std::make_shared<gui::Image>();
        texture->width = static_cast<int>(image.width);
        texture->height = static_cast<int>(image.height);
        texture->pixels.reserve(image.pixels.size());
        for (const engine::Rgba pixel : image.pixels)
            texture->pixels.push_back(gui::Color::rgb(pixel.r, pixel.g, pixel.b));
        uploaded = {owner, &image, std::move(texture)};
    }
    return uploaded.texture;
}

} // namespace

std::string sonogram_hover_text(const engine::SonogramImage& image, std::span<const engine::SonogramCurve> curves,
                                double floor_db, double log_freq, double angle_deg) {
    const double level = engine::sonogram_level_at(image, curves, floor_db, log_freq, angle_deg);
    return trf("Angle: {:.1}°\nFreq: {:.0} Hz\nMag: {:+.1} dB",
               "Angle\u00a0: {:.1}°\nFréq\u00a0: {:.0} Hz\nAmpl\u00a0: {:+.1} dB", angle_deg, std::pow(10.0, log_freq),
               level);
}

void sonogram_section(gui::Ui& ui, bool horizontal, const engine::SonogramImage* image,
                      const std::shared_ptr<const void>& owner, std::span<const engine::SonogramCurve> curves,
                      const project::DirectivitySonogramSettings& settings, double floor_db) {
    gui::themed_card(ui, [&] {
        gui::section_heading(ui, horizontal ? tr("Horizontal Directivity", "Directivité horizontale")
                                            : tr("Vertical Directivity", "Directivité verticale"));
        if (!image) {
            ui.label(horizontal ? tr("No horizontal measurements available", "Aucune mesure horizontale disponible")
                                : tr("No vertical measurements available", "Aucune mesure verticale disponible"));
            return;
        }
        const gui::Id id = horizontal ? "horizontal" : "vertical";
        const float plot_height = std::max(ui.available_height(), least_height);
        const float width = ui.available_width() - colour_bar_width - ui.style().item_spacing.x;
        ui.row([&] {
            gui::Axis freq_axis = gui::frequency_axis();
            freq_axis.margin = 0;
            gui::Axis angle_axis = gui::value_axis(tr("Angle [°]", "Angle [°]"));
            angle_axis.margin = 0;
            gui::Plot plot(ui, id,
                           {.width = width,
                            .height = plot_height,
                            .x = std::move(freq_axis),
                            .y = std::move(angle_axis),
                            .readout = [image, curves, floor_db](const gui::PlotHover& hover) {
                                return sonogram_hover_text(*image, curves, floor_db, hover.point.x, hover.point.y);
                            }});
            plot.image(texture_of(ui, id, *image, owner),
                       {{image->log_freq_min, image->log_freq_max}, {image->angle_min, image->angle_max}});
            for (const std::vector<engine::ContourPoint>& line : image->contours) {
                if (line.size() < 2)
                    continue;
                std::vector<gui::PlotPoint> points;
                points.reserve(line.size());
                for (const engine::ContourPoint& point : line)
                    points.push_back({point.log_freq, point.angle_deg});
                plot.line(std::move(points), {.color = contour_colour, .width = 1.0f});
            }
            plot.show();
            level_colour_bar(ui, horizontal ? "colorbar_horizontal" : "colorbar_vertical",
                             settings.sonogram_display_min_db, settings.sonogram_display_max_db, plot_height,
                             {.width = colour_bar_width, .six_db_line = true});
        });
    });
}

} // namespace korvel::ui
