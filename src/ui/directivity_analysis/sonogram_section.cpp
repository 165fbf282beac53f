#include "ui/directivity_analysis/sonogram_section.h"

#include "base/format.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "ui/directivity_analysis/plot_ranges.h"
#include "ui/hosting/frequency_plot_axis.h"
#include "ui/spectrogram/level_colour_bar.h"

#include <cmath>

namespace korvel::ui {
namespace {

constexpr float colour_bar_width = 70;
constexpr float least_height = 250;
/// A side of a plot's range that moves by more than this counts as moved by the user.
constexpr double moved_by = 0.01;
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
                      const project::DirectivitySonogramSettings& settings, double floor_db, SonogramPlace place) {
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
            gui::Axis freq_axis = frequency_plot_axis();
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
            // The ranges that the user left, the synchronised graphs' frequencies while they are; else the image.
            const gui::PlotRange frequencies{image->log_freq_min, image->log_freq_max};
            const gui::PlotRange angles{image->angle_min, image->angle_max};
            std::optional<app::AxisRange>& freq_memory = place.shared_x ? *place.shared_x : place.view.freq_range;
            std::optional<app::AxisRange>& angle_memory = place.view.angle_range_deg;
            plot.set_x_range(freq_memory ? plot_range(*freq_memory) : frequencies);
            plot.set_y_range(angle_memory ? plot_range(*angle_memory) : angles);
            plot.image(texture_of(ui, id, *image, owner), {frequencies, angles});
            for (const std::vector<engine::ContourPoint>& line : image->contours) {
                if (line.size() < 2)
                    continue;
                std::vector<gui::PlotPoint> points;
                points.reserve(line.size());
                for (const engine::ContourPoint& point : line)
                    points.push_back({point.log_freq, point.angle_deg});
                plot.line(std::move(points), {.color = contour_colour, .width = 1.0f, .colour_as_given = true});
            }
            const gui::PlotResponse shown = plot.show();
            if (shown.reset) {
                if (place.shared_x)
                    *place.shared_x = axis_range(frequencies);
                else
                    place.view.freq_range.reset();
                angle_memory.reset();
            } else {
                const gui::PlotBounds bounds = shown.transform.bounds();
                const auto moved = [](const gui::PlotRange& a, const gui::PlotRange& b) {
                    return std::abs(a.min - b.min) > moved_by || std::abs(a.max - b.max) > moved_by;
                };
                if (shown.moved_x || shown.moved_y ||
                    moved(bounds.x, freq_memory ? plot_range(*freq_memory) : bounds.x) ||
                    moved(bounds.y, angle_memory ? plot_range(*angle_memory) : angles)) {
                    freq_memory = axis_range(bounds.x);
                    angle_memory = axis_range(bounds.y);
                }
            }
            level_colour_bar(ui, horizontal ? "colorbar_horizontal" : "colorbar_vertical",
                             settings.sonogram_display_min_db, settings.sonogram_display_max_db, plot_height,
                             {.width = colour_bar_width, .six_db_line = true});
        });
    });
}

} // namespace korvel::ui
