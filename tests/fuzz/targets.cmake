# Fuzz targets, built in clang's address build only: one program per
# tests/fuzz/*_fuzz.cpp, linked with the service's own libraries, and a test
# each (label "fuzz") that replays its corpus and fuzzes on for a short time.
set(ZR56_FUZZ_SECONDS 10 CACHE STRING "how long the test command fuzzes each target")
file(GLOB ZR56_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(source ${ZR56_FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  add_executable(zr56_fuzz_${name} ${source})
  target_link_libraries(zr56_fuzz_${name} PRIVATE zr56core)
  target_link_options(zr56_fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run_target.sh $<TARGET_FILE:zr56_fuzz_${name}> ${name} ${ZR56_FUZZ_SECONDS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600
    ENVIRONMENT "ZR56_FUZZ_ARTIFACTS=${CMAKE_BINARY_DIR}/fuzz-artifacts")
endforeach()

# Writes the seed corpora with the project's own encoders (tests/fuzz/make_seeds.sh).
add_executable(zr56_fuzz_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/make_seeds.cpp
  ${CMAKE_SOURCE_DIR}/sim/surface_frames.cpp ${CMAKE_SOURCE_DIR}/sim/ui_packet.cpp)
target_link_libraries(zr56_fuzz_seeds PRIVATE zr56core)
