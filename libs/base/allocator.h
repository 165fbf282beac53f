#pragma once

namespace korvel::inline base {

/// Makes the allocator keep large freed blocks for reuse: fresh pages cost far more than the transforms that fill them.
/// Call it first in `main`.
void keep_freed_memory();

/// Gives the memory that is free back to the system, as after closing a large project.
void release_freed_memory();

} // namespace korvel::inline base
