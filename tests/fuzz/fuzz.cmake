# Fuzz targets: one program per decoder of outside bytes, each with the
# libFuzzer entry point in tests/fuzz/<name>_fuzz.cpp and its seed inputs in
# tests/fuzz/corpus/<name>/. Normally a target is linked with driver.cpp and
# the suite runs it over its corpus (entry fuzz_<name>), so an input that
# once crashed a decoder stays tried. With BCLI_FUZZ (clang) the same target
# is a libFuzzer program; its entry then runs the corpus once (-runs=0).
add_custom_target(fuzz)
function(bcli_fuzz_target name)
  add_executable(fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  target_link_libraries(fuzz_${name} PRIVATE ${ARGN})
  set(mods ${ARGN})
  list(TRANSFORM mods REPLACE "^bcli_" "")
  bcli_all_headers(fuzz_${name} ${mods})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  if(BCLI_FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} -runs=0 ${corpus})
  else()
    target_sources(fuzz_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/driver.cpp)
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} ${corpus})
  endif()
  set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 120)
  add_dependencies(fuzz fuzz_${name})
endfunction()

bcli_fuzz_target(image bcli_ui)
bcli_fuzz_target(json bcli_core)
bcli_fuzz_target(slice_reply bcli_channel)
bcli_fuzz_target(flow bcli_flow)
bcli_fuzz_target(url bcli_manage)
bcli_fuzz_target(richtext bcli_channel)
