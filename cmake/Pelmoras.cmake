# Helpers that give every target of the project the same settings.

# Warnings are errors where the presets ask for it (the CI ones), so that a warning any
# module brings in stops the build there while local builds stay usable.
option(PELMORAS_WERROR "Treat compiler warnings as errors" OFF)
add_library(pelmoras_warnings INTERFACE)
target_compile_options(pelmoras_warnings INTERFACE -Wall -Wextra -Wshadow)
if(PELMORAS_WERROR)
  target_compile_options(pelmoras_warnings INTERFACE -Werror)
endif()

# pelmoras_module(NAME SOURCES a.cpp ... DEPS lib ...)
# An engine or app module: a static library pelmoras_NAME whose public headers are
# included by path from the repository root ("engine/core/object.h").
function(pelmoras_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(pelmoras_${name} STATIC ${ARG_SOURCES})
  add_library(pelmoras::${name} ALIAS pelmoras_${name})
  target_include_directories(pelmoras_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(pelmoras_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} pelmoras_warnings)
endfunction()

# pelmoras_test(NAME SOURCES a_test.cpp ... DEPS lib ... [LABELS l ...])
# One GoogleTest program per module, its cases registered with ctest one by one.
function(pelmoras_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} pelmoras_testing GTest::gtest_main GTest::gmock pelmoras_warnings)
  set(labels ${name} ${ARG_LABELS})
  gtest_discover_tests(test_${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    TEST_LIST test_${name}_TESTS
    DISCOVERY_TIMEOUT 60)
  # Labels go on after discovery: through its PROPERTIES a list keeps only its first item.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_labels.cmake)
  file(WRITE ${label_script}
    "if(test_${name}_TESTS)\n"
    "  set_tests_properties(\${test_${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# pelmoras_bench(NAME SOURCES a_bench.cpp ... DEPS lib ...)
function(pelmoras_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main pelmoras_warnings)
endfunction()

# pelmoras_ship(TARGET NAME DESTINATION SUBDIR FILES a b ...)
# Copies shipped data beside the program, into build/share/pelmoras/SUBDIR, as target NAME.
function(pelmoras_ship)
  cmake_parse_arguments(ARG "" "TARGET;DESTINATION" "FILES" ${ARGN})
  set(outputs)
  foreach(source ${ARG_FILES})
    get_filename_component(file_name ${source} NAME)
    set(output ${CMAKE_BINARY_DIR}/share/pelmoras/${ARG_DESTINATION}/${file_name})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${output}
      DEPENDS ${source}
      COMMENT "Shipping ${ARG_DESTINATION}/${file_name}")
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${ARG_TARGET} ALL DEPENDS ${outputs})
endfunction()
