#pragma once

namespace korvel::bem {

/// Has the linear algebra library map now the work buffers that the process's threads would take from it if they all
/// called it at once. The library hands each call a buffer of its own from a table, maps one (of 128 MiB) the first
/// time that the calls at once outnumber those it holds, and keeps it for later calls. Every thread may be one of
/// them: the pool's workers, and each thread that opens a solve of its own. Afterwards the memory that the process
/// holds no longer depends on how many of its threads have yet happened to call the library side by side.
void map_blas_work_buffers();

} // namespace korvel::bem
