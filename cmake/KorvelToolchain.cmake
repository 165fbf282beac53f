# The language level, warnings, floating-point rules and build accelerators of every target.

option(KORVEL_WERROR "Treat warnings as errors" OFF)
option(KORVEL_TESTS "Build the tests and benchmarks" ON)
set(KORVEL_SANITIZE "" CACHE STRING "Sanitizers to build with, as for -fsanitize=")
option(KORVEL_FUZZER "Build the fuzz targets coverage-guided, on the libFuzzer engine" OFF)

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG "-Og -g -D_GLIBCXX_ASSERTIONS")
set(CMAKE_CXX_FLAGS_SANITIZE "-O1 -g1 -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS")

# No contraction: a result must not depend on whether the processor fuses a multiplication and an addition.
add_compile_options(-ffp-contract=off -fno-math-errno -fvect-cost-model=dynamic -pipe
                    -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
add_compile_options(-Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wno-missing-field-initializers)
# GCC 12 raises these inside the standard library's strings, vectors and optionals, on correct code.
add_compile_options(-Wno-restrict -Wno-maybe-uninitialized -Wno-stringop-overflow -Wno-stringop-overread
                    -Wno-array-bounds -Wno-psabi)
if(KORVEL_WERROR)
    add_compile_options(-Werror)
endif()

# Links what every executable of a sanitizer build needs into each of them: the suppressions of
# cmake/sanitizers.supp, so that CTest, the Python tests and a developer's own run all see the same reports, and the
# rule that libraries stay loaded.
function(_korvel_link_sanitizer_runtime)
    set(file ${PROJECT_SOURCE_DIR}/cmake/sanitizers.supp)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} lines REGEX "^[a-z_]+:")
    set(leak_suppressions "\n")
    set(thread_suppressions "\n")
    foreach(line IN LISTS lines)
        if(line MATCHES "^leak:")
            string(APPEND leak_suppressions "${line}\n")
        else()
            string(APPEND thread_suppressions "${line}\n")
        endif()
    endforeach()
    set(source ${PROJECT_BINARY_DIR}/sanitizer_runtime.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/sanitizer_runtime.cpp.in ${source} @ONLY)
    add_library(korvel_sanitizer_runtime OBJECT ${source})
    link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:korvel_sanitizer_runtime>")
endfunction()

if(KORVEL_SANITIZE)
    add_compile_options(-fsanitize=${KORVEL_SANITIZE} -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${KORVEL_SANITIZE})
    _korvel_link_sanitizer_runtime()
endif()

if(KORVEL_FUZZER)
    include(cmake/KorvelFuzzer.cmake)
endif()

find_program(CCACHE ccache)
if(CCACHE)
    # Relative paths let several checkouts share one cache.
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
endif()
find_program(MOLD mold)
if(MOLD)
    add_link_options(-fuse-ld=mold)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
