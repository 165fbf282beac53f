#include "mesh/tests/support/cabinets.h"

namespace korvel::mesh::fixtures {

Cabinet tower() {
    return Cabinet::plain_box({{Circle{0.11}, 0.0, 0.45},
                               {Circle{0.11}, 0.0, 0.72},
                               {Circle{0.06}, 0.0, 0.98},
                               {Slot{0.25, 0.04}, 0.0, 0.12, Face::Back}},
                              0.4, 1.2, 0.5);
}

Result<Mesh> splice_mesh(const Cabinet& cabinet) {
    return mesh_cabinet(cabinet, mesh_options(cabinet, 343.0 / 7500.0, 0.15, 0.05));
}

} // namespace korvel::mesh::fixtures
