# Helpers shared by every folder of the build.

# A shared library of the system (libNAME.so in the program folder).
function(lunoq_add_shared name)
  add_library(${name} SHARED ${ARGN})
  target_compile_definitions(${name} PRIVATE LUNOQ_MODULE_NAME="${name}")
endfunction()

# A format plug-in: recplug_NAME.so without the lib prefix, loaded by name.
function(lunoq_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_compile_definitions(${name} PRIVATE LUNOQ_MODULE_NAME="${name}")
endfunction()

# A GoogleTest program registered with CTest. Usage:
#   lunoq_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS ...])
function(lunoq_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${T_NAME} PRIVATE
    LUNOQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    LUNOQ_PROGRAM_FOLDER="${LUNOQ_PROGRAM_FOLDER}")
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT "TZ=UTC;LUNOQ_SOURCE_DIR=${CMAKE_SOURCE_DIR};LUNOQ_BUILD_DIR=${CMAKE_BINARY_DIR}" LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# A libFuzzer target, built only in the fuzz configuration (clang).
#   lunoq_add_fuzzer(NAME fuzz_x SOURCES f.cpp LIBS ... [CORPUS dir])
function(lunoq_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  if(F_CORPUS)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzzers/${F_NAME}.corpus "${F_CORPUS}")
  endif()
endfunction()

# A benchmark program (Google Benchmark or a plain bench main).
function(lunoq_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
