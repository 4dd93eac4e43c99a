# Helpers that give every target of ours the same warnings and include layout.

set(BRANNIC_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src)

function(brannic_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough
        -Wno-missing-field-initializers)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC 12 reports false -Wrestrict and -Wstringop-overflow inside std::string and
        # std::vector, and false -Wmaybe-uninitialized inside std::variant, at -O2 and
        # above (its -Wnull-dereference, likewise noisy inside shared_ptr, is not used).
        target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow
            -Wno-maybe-uninitialized)
    endif()
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # Checks the lock annotations of engine/core/ThreadAnnotations.h.
        target_compile_options(${target} PRIVATE -Wthread-safety)
    endif()
    if(BRANNIC_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# brannic_library(NAME SOURCES ... DEPS ...)
# A static library of one subsystem; its headers are included as "folder/File.h"
# relative to src/.
function(brannic_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${BRANNIC_SOURCE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    brannic_warnings(${name})
endfunction()

# brannic_test(NAME SOURCES ... DEPS ... [LABELS ...])
# A GoogleTest program registered with CTest. The label "threaded" marks tests
# that the ThreadSanitizer build runs; "unit" marks those the sanitizer builds run;
# "integration" marks tests that need outside programs (nginx, 7zz).
function(brannic_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    brannic_warnings(${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# brannic_bench(NAME SOURCES ... DEPS ...)
function(brannic_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
    brannic_warnings(${name})
endfunction()

# brannic_fuzz(NAME SOURCES ... DEPS ...)
function(brannic_fuzz name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    brannic_warnings(${name})
endfunction()

# brannic_test_folder(PREFIX SOURCES ... DEPS ...)
# One test program per folder: the listed *_test.cpp sources become PREFIX_tests (label
# "unit"); those named *_threaded_test.cpp become PREFIX_threaded_tests (labels
# "unit;threaded"), which the ThreadSanitizer build runs.
function(brannic_test_folder prefix)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    set(plain)
    set(threaded)
    foreach(source ${ARG_SOURCES})
        if(source MATCHES "_threaded_test\\.cpp$")
            list(APPEND threaded ${source})
        else()
            list(APPEND plain ${source})
        endif()
    endforeach()
    if(plain)
        brannic_test(${prefix}_tests SOURCES ${plain} DEPS ${ARG_DEPS} LABELS unit)
    endif()
    if(threaded)
        brannic_test(${prefix}_threaded_tests SOURCES ${threaded} DEPS ${ARG_DEPS}
            LABELS "unit;threaded")
    endif()
endfunction()

# brannic_embed_resources(NAME BASE dir FILES ... HEADER x/Y.h FUNCTION Name DEPS ...)
# A static library whose FUNCTION() adds FILES (relative to BASE) to the program's built-in
# resources (engine::Resources::AddBuiltIn) under their relative paths; HEADER declares it.
function(brannic_embed_resources name)
    cmake_parse_arguments(ARG "" "BASE;HEADER;FUNCTION" "FILES;DEPS" ${ARGN})
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
    set(inputs "")
    foreach(file IN LISTS ARG_FILES)
        list(APPEND inputs ${ARG_BASE}/${file})
    endforeach()
    string(REPLACE ";" "\\;" files "${ARG_FILES}")
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DBASE=${ARG_BASE} "-DFILES=${files}"
                -DHEADER=${ARG_HEADER} -DFUNCTION=${ARG_FUNCTION}
                -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
        DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
        COMMENT "Embedding the built-in resources of ${name}")
    add_library(${name} STATIC ${output})
    target_include_directories(${name} PUBLIC ${BRANNIC_SOURCE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    brannic_warnings(${name})
endfunction()
