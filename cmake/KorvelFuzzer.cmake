# The coverage-guided fuzz build (the fuzz preset). GCC records every basic block that runs, which
# cmake/fuzzer_coverage.cpp turns into the edge counters that the libFuzzer engine reads, and every integer comparison,
# whose operands the engine copies into its inputs. The engine's own definition of the block hook is the one that
# refuses GCC's instrumentation, so the linker sends each call to ours instead.

file(GLOB engine /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer_no_main-x86_64.a)
if(NOT engine)
    message(FATAL_ERROR "The fuzz build needs the libFuzzer engine: install libclang-rt-14-dev")
endif()
list(GET engine 0 engine)
set(KORVEL_FUZZ_ENGINE ${engine} CACHE INTERNAL "The libFuzzer engine, without its main")

add_compile_options(-fsanitize-coverage=trace-pc,trace-cmp)
add_link_options(-Wl,--wrap=__sanitizer_cov_trace_pc)

# Every executable of the build calls the hooks, not only the fuzz targets.
add_library(korvel_fuzzer_coverage OBJECT ${PROJECT_SOURCE_DIR}/cmake/fuzzer_coverage.cpp)
link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:korvel_fuzzer_coverage>")
