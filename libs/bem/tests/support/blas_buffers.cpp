#include "bem/tests/support/blas_buffers.h"

#include "bem/blas.h"

#include <dlfcn.h>

#include <filesystem>
#include <iterator>
#include <vector>

namespace korvel::bem {

void map_blas_work_buffers() {
    // The library's own threads, ended here as before every solve, give their buffers back to the table.
    blas::run_on_calling_threads();
    // How the library takes and gives back a buffer is not in its headers; a library without them maps none.
    const auto take = reinterpret_cast<void* (*)(int)>(dlsym(RTLD_DEFAULT, "blas_memory_alloc"));
    const auto give_back = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "blas_memory_free"));
    if (take == nullptr || give_back == nullptr)
        return;
    const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
    std::vector<void*> buffers(static_cast<std::size_t>(threads));
    for (void*& buffer : buffers)
        buffer = take(0);
    for (void* buffer : buffers)
        give_back(buffer);
}

} // namespace korvel::bem
