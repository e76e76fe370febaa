# velora_add_test(name SOURCES ... LIBS ... [TIMEOUT seconds] [REALTIME])
# One GoogleTest executable, registered case by case with CTest. The shared test
# main (tests/support) makes Qt headless and SDL silent. Each case may take 120 s unless
# TIMEOUT says otherwise (cases that play in real time and check every sample can need
# more under the race detector).
#
# REALTIME labels every case "realtime": cases that play in real time (sound through
# SDL's disk driver, network profiles), where a machine under load can starve the sound.
# scripts/test.sh runs every other case once and lets only these have a second run.
function(velora_add_test name)
  cmake_parse_arguments(ARG "REALTIME" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_REALTIME)
    list(APPEND properties LABELS realtime)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} velora_test_main GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
