# The bookkeeping of a download over several connections.
add_executable(segment_tests
  ${CMAKE_CURRENT_LIST_DIR}/held_ranges_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/segment_plan_test.cpp
)
target_link_libraries(segment_tests PRIVATE brindlecast_core brindlecast_settings GTest::gtest_main)
gtest_discover_tests(segment_tests DISCOVERY_TIMEOUT 30)
