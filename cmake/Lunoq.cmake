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
#   lunoq_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS ...] [RUN_SERIAL] [NO_LEAK_CHECK] [X11])
# RUN_SERIAL: its tests run while no other test runs (programs whose own
# threads and child processes are too many to share a loaded machine).
# NO_LEAK_CHECK: the leak checker's pass at exit is not run for this program
# (say why where it is used); the address and undefined-behaviour checks stay.
# X11: the program opens windows on an X display. Each of its processes runs
# on an Xvfb of its own (tests/support/own-display.sh), which no other test
# shares, and its tests carry the label "x11".
function(lunoq_add_test)
  cmake_parse_arguments(T "RUN_SERIAL;NO_LEAK_CHECK;X11" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${T_NAME} PRIVATE
    LUNOQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    LUNOQ_PROGRAM_FOLDER="${LUNOQ_PROGRAM_FOLDER}")
  # The tests' own sources keep the address checks but not the undefined-
  # behaviour ones, which cost a quarter of their compile time; the system's
  # code they drive is checked for both.
  if(LUNOQ_SANITIZE AND NOT LUNOQ_FUZZ AND NOT LUNOQ_TSAN)
    target_compile_options(${T_NAME} PRIVATE -fno-sanitize=undefined)
  endif()
  # One value a property: the discovered tests' property list is split at
  # every ";", so an empty or listed value would shift the pairs after it.
  set(props ENVIRONMENT TZ=UTC)
  set(labels ${T_LABELS})
  if(T_X11)
    list(APPEND labels x11)
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/own-display.sh)
  endif()
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  # The programs the ThreadSanitizer stage runs are those of its labels
  # (LUNOQ_TSAN_LABELS); the target tsan_tests builds them.
  foreach(label IN LISTS T_LABELS)
    if(label IN_LIST LUNOQ_TSAN_LABELS)
      set_property(GLOBAL APPEND PROPERTY LUNOQ_TSAN_PROGRAMS ${T_NAME})
      break()
    endif()
  endforeach()
  if(T_RUN_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_NO_LEAK_CHECK)
    list(APPEND props ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
  endif()
  # A window test program (one QApplication for all its cases) runs as one
  # test: its cases share the program's start, which under the sanitizers
  # and Qt costs seconds a process. Labelled programs keep one test a case,
  # so that a stage can pick cases by name.
  list(FILTER T_SOURCES INCLUDE REGEX "QtTestMain\\.cpp$")
  list(LENGTH labels label_count)
  if(T_SOURCES AND NOT T_LABELS)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${T_NAME} PROPERTIES ${props})
  else()
    if(label_count GREATER 1)
      message(FATAL_ERROR "${T_NAME}: a program of one test a case takes one label")
    endif()
    gtest_discover_tests(${T_NAME}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
      PROPERTIES ${props}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# A libFuzzer target, built only in the fuzz configuration (clang).
#   lunoq_add_fuzzer(NAME fuzz_x SOURCES f.cpp LIBS ... [CORPUS dir])
function(lunoq_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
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
  target_include_directories(${B_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
endfunction()

# Every target defined in DIR and the folders below it.
function(lunoq_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    lunoq_collect_targets(${child} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
