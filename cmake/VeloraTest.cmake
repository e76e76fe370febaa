# velora_add_test(name SOURCES ... LIBS ... [TIMEOUT seconds])
# One GoogleTest executable, registered case by case with CTest. The shared test
# main (tests/support) makes Qt headless and SDL silent. Each case may take 120 s unless
# TIMEOUT says otherwise (cases that play in real time and check every sample can need
# more under the race detector).
function(velora_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} velora_test_main GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
