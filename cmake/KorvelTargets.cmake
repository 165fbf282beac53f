# How a folder becomes a target. Sources are found by where they lie, so adding one touches no other file:
#
#   <folder>/**/*.cpp                  the library korvel_<folder>
#   <folder>/**/tests/*.cpp            GoogleTest cases, in tests/<folder>_tests, labelled <folder>
#   <folder>/**/tests/support/*.cpp    fixtures, shared with the tests and benchmarks of every folder that uses this one
#   <folder>/**/tests/programs/x.cpp   a program of its own, tests/x, for a person or a Python test to run
#   <folder>/**/tests/fuzz/x.cpp       a fuzz target, tests/x (see tests/support/fuzz.h); CTest runs it briefly.
#                                      The fuzz preset builds it on the libFuzzer engine (cmake/KorvelFuzzer.cmake)
#   bench/<folder>/*.cpp               benchmarks, in bench/<folder>_bench (see bench/support/goal.h)

if(KORVEL_TESTS)
    enable_testing()
    include(GoogleTest)
    find_package(GTest REQUIRED)
    find_package(benchmark REQUIRED)

    function(_korvel_main name source)
        add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/${source})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC korvel_base ${ARGN})
    endfunction()
    _korvel_main(korvel_test_main tests/support/test_main.cpp GTest::gmock)
    target_compile_definitions(korvel_test_main PRIVATE KORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(KORVEL_FUZZER)
        _korvel_main(korvel_fuzz_main tests/support/libfuzzer_main.cpp ${KORVEL_FUZZ_ENGINE})
    else()
        _korvel_main(korvel_fuzz_main tests/support/fuzz_main.cpp)
    endif()
    _korvel_main(korvel_bench_main bench/support/bench_main.cpp benchmark::benchmark fftw3)
endif()

# Adds the folders that exist, in order.
function(korvel_add_folders)
    foreach(folder IN LISTS ARGN)
        file(GLOB listing CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.tx[t])
        if(listing)
            add_subdirectory(${folder})
        endif()
    endforeach()
endfunction()

# korvel_library(<folder> [USES <earlier folder>...] [PACKAGES <pkg-config name>...] [LIBRARIES <library>...])
function(korvel_library folder)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;PACKAGES;LIBRARIES")
    set(library korvel_${folder})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
    set(sources ${files})
    list(FILTER sources EXCLUDE REGEX "(^|/)tests/")

    add_library(${library} STATIC CMakeLists.txt ${sources})
    set_target_properties(${library} PROPERTIES LINKER_LANGUAGE CXX)
    target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR}/libs ${PROJECT_SOURCE_DIR}/src)
    foreach(used IN LISTS arg_USES)
        if(NOT TARGET korvel_${used})
            message(FATAL_ERROR "${folder} may not use ${used}, which is not listed before it")
        endif()
        target_link_libraries(${library} PUBLIC korvel_${used})
    endforeach()
    foreach(package IN LISTS arg_PACKAGES)
        pkg_check_modules(${package} REQUIRED QUIET IMPORTED_TARGET GLOBAL ${package})
        list(APPEND arg_LIBRARIES PkgConfig::${package})
    endforeach()
    target_link_libraries(${library} PRIVATE ${arg_LIBRARIES})

    if(KORVEL_TESTS)
        _korvel_tests(${folder} "${files}" "${arg_USES}" "${arg_LIBRARIES}")
    endif()
endfunction()

# korvel_embed(<folder> <name> [BASE <directory>] FILES <file>...)
#
# Puts the files into the library. Its code declares
#     namespace korvel::embedded { std::span<const EmbeddedFile> <name>(); }      // base/embedded.h
# and finds each under its path relative to BASE, or else under its file name.
function(korvel_embed folder name)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "BASE" "FILES")
    set(index 0)
    foreach(file IN LISTS arg_FILES)
        cmake_path(ABSOLUTE_PATH file)
        cmake_path(GET file FILENAME key)
        if(arg_BASE)
            cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${arg_BASE} OUTPUT_VARIABLE key)
        endif()
        set(symbol korvel_embedded_${name}_${index})
        string(APPEND data "asm(R\"(.pushsection .rodata\n.balign 16\n${symbol}: .incbin \"${file}\"\n"
                           "${symbol}_end: .byte 0\n.popsection)\");\n"
                           "extern \"C\" const char ${symbol}[], ${symbol}_end[];\n")
        string(APPEND entries "        {\"${key}\", {${symbol}, ${symbol}_end}},\n")
        list(APPEND paths ${file})
        math(EXPR index "${index} + 1")
    endforeach()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/embedded.cpp.in ${source} @ONLY)
    set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${paths}")
    target_sources(korvel_${folder} PRIVATE ${source})
endfunction()

function(_korvel_executable name directory)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LIBRARIES")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${directory})
endfunction()

function(_korvel_tests folder files uses libraries)
    list(FILTER files INCLUDE REGEX "(^|/)tests/")
    foreach(kind support programs fuzz)
        set(${kind} ${files})
        list(FILTER ${kind} INCLUDE REGEX "(^|/)tests/${kind}/")
        list(FILTER files EXCLUDE REGEX "(^|/)tests/${kind}/")
    endforeach()

    set(fixtures ${folder}_fixtures)
    add_library(${fixtures} STATIC CMakeLists.txt ${support})
    set_target_properties(${fixtures} PROPERTIES LINKER_LANGUAGE CXX)
    list(TRANSFORM uses APPEND _fixtures)
    target_include_directories(${fixtures} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${fixtures} PUBLIC korvel_${folder} ${uses} ${libraries} GTest::gmock)

    if(files)
        _korvel_executable(${folder}_tests tests SOURCES ${files} LIBRARIES ${fixtures} korvel_test_main)
        # Test cases are quicker to run unoptimised than to optimise.
        target_compile_options(${folder}_tests PRIVATE -O0)
        gtest_discover_tests(${folder}_tests TEST_PREFIX ${folder}. NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST
                             DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${folder})
    endif()
    foreach(source IN LISTS programs)
        cmake_path(GET source STEM name)
        _korvel_executable(${name} tests SOURCES ${source} LIBRARIES ${fixtures})
    endforeach()
    foreach(source IN LISTS fuzz)
        cmake_path(GET source STEM name)
        _korvel_executable(${name} tests SOURCES ${source} LIBRARIES ${fixtures} korvel_fuzz_main)
        if(KORVEL_FUZZER)
            # As in the plain short run, only a hang fails: CTest shares the machine with every other test.
            add_test(NAME ${folder}.${name} COMMAND ${name} -runs=2000 -seed=1 -timeout=30)
        else()
            add_test(NAME ${folder}.${name} COMMAND ${name})
        endif()
        set_tests_properties(${folder}.${name} PROPERTIES LABELS ${folder})
    endforeach()

    file(GLOB benchmarks CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/${folder}/*.cpp)
    if(benchmarks)
        _korvel_executable(${folder}_bench bench SOURCES ${benchmarks} LIBRARIES ${fixtures} korvel_bench_main)
    endif()
endfunction()
