#include "ui/splice/tests/support/example_splice.h"

#include "app/measurements/import_batch.h"
#include "app/splice/splice_edits.h"
#include "app/tests/support/finish_reading.h"
#include "base/format.h"
#include "ui/splice/splice_host.h"

#include <algorithm>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

namespace korvel::ui::fixtures {

void open_example_splice(TestWindow& korvel, const std::filesystem::path& example) {
    const std::filesystem::path folder = korvel.app.folder.path() / "two-way";
    if (std::system(sformat("/usr/bin/python3 {} {}", example.string(), folder.string()).c_str()) != 0)
        throw std::runtime_error("scripts/example failed");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "woofer"))
        files.push_back(entry.path());
    std::ranges::sort(files);
    app::import_ir_files({korvel.app.ir_window_context(), 0}, files);
    app::finish_reading(korvel.app.reading, korvel.app.frames, korvel.app.toasts);
    korvel.run_until_at_rest();

    const project::Driver& woofer = korvel.app.project.speakers[0];
    project::SpliceProject splice = woofer.nearfield_splice.value_or(project::SpliceProject{});
    // As the example writes them: 5 mm from a cone of 65 mm radius and from a port of 25 mm, 170 mm below it.
    struct Capture {
        project::NearFieldElementKind kind;
        const char* file;
        double radius_mm;
        double below_mm;
    };
    for (const Capture& capture : {Capture{project::NearFieldElementKind::Driver, "woofer_cone.wav", 65.0, 0.0},
                                   Capture{project::NearFieldElementKind::Vent, "woofer_port.wav", 25.0, 170.0}}) {
        const std::uint32_t id = app::add_splice_element(splice, capture.kind);
        if (!app::import_element_capture(splice, id, folder / "nearfield" / capture.file, woofer))
            throw std::runtime_error(sformat("{} was not imported", capture.file));
        project::NearFieldElement& element = splice.elements.back();
        element.mic_distance_mm = 5.0;
        element.sd_cm2 = std::numbers::pi * capture.radius_mm * capture.radius_mm / 100.0;
        element.position = project::OnFace{project::EnclosureFace::Front, 0.0, -capture.below_mm};
    }
    korvel.app.editing.changed |= app::store_nearfield_splice(korvel.app.project, 0, std::move(splice));
    app::open_splice_window(korvel.app.splice_windows, korvel.app.project, 0);
    korvel.run_until_at_rest();
    korvel.app.toasts.dismiss_all();
    korvel.use_window(splice_window_id(0));
}

} // namespace korvel::ui::fixtures
