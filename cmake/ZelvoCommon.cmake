# Shared compiler settings and small helpers for every target of the tree.

add_compile_options(-Wall -Wextra)
if(ZELVO_WERROR)
  add_compile_options(-Werror)
endif()

if(ZELVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every folder below tests/ that holds a CMakeLists.txt is a test group of its own, so
# that groups can be added without touching a shared list.
function(zelvo_add_subdirectories_with_cmake base)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${base} ${base}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${base}/${child} AND EXISTS ${base}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

set(ZELVO_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=0"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "ZELVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "ZELVO_DIST_DIR=${ZELVO_DIST_DIR}"
  "ZELVO_SIM_JLINK_DIR=${ZELVO_SIM_JLINK_DIR}"
  # The HTTP client refuses every host that is not loopback (ravelkit/UpdateNet).
  "ZELVO_LOOPBACK_ONLY=1"
)

# zelvo_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l] [TIMEOUT s] [ENV K=V ...])
# One test executable, run by CTest as one test.
function(zelvo_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${ZELVO_TEST_ENV};${T_ENV}" LABELS "${T_LABELS}")
endfunction()

# zelvo_simtool_env(TARGET VAR [ENTRIES...])
# The environment of a test program that opens the window against a simulated installation:
# ZELVO_TEST_ENV, the given entries, and the simulator's tool where it is built (the program
# then waits for it and for the simulated library).
function(zelvo_simtool_env target var)
  set(env ${ZELVO_TEST_ENV} ${ARGN})
  if(TARGET zelvo-simtool)
    list(APPEND env "ZELVO_SIMTOOL=$<TARGET_FILE:zelvo-simtool>")
    add_dependencies(${target} zelvo-simtool jlinkarm)
  endif()
  set(${var} "${env}" PARENT_SCOPE)
endfunction()

# Peer checks use Debian's python3, which holds the Debian-packaged peers (intelhex,
# pyelftools); a python3 earlier on PATH (pyenv, venv) may lack them.
find_program(ZELVO_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ZELVO_PYTHON3)
  find_program(ZELVO_PYTHON3 NAMES python3 REQUIRED)
endif()

# zelvo_add_pytest(NAME SCRIPT path [ARGS ...] [DEPENDS targets] [TIMEOUT s])
# A peer cross-check written in Python; the script gets its arguments on the command line.
function(zelvo_add_pytest name)
  cmake_parse_arguments(T "" "SCRIPT;TIMEOUT" "ARGS;LABELS" ${ARGN})
  add_test(NAME ${name} COMMAND ${ZELVO_PYTHON3} ${T_SCRIPT} ${T_ARGS}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${ZELVO_TEST_ENV}" LABELS "${T_LABELS}")
endfunction()

# zelvo_autogen_on_source_change(TARGET SOURCES...)
# Qt's code generators (AUTOMOC/AUTOUIC) re-run only when a file they scanned last time
# changed, so a header or form that a glob has just added would get no generated code.
# Forget their stamp when the globbed list differs from the last configure's, and only
# then: forgetting it on every configure rebuilds everything that includes a form.
function(zelvo_autogen_on_source_change target)
  string(SHA1 sources_hash "${ARGN}")
  set(record ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}_autogen_sources.sha1)
  set(previous "")
  if(EXISTS ${record})
    file(READ ${record} previous)
  endif()
  if(NOT previous STREQUAL sources_hash)
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    file(WRITE ${record} "${sources_hash}")
  endif()
endfunction()
