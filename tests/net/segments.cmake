# The bookkeeping of a download over several connections, and the file
# server its tests and benchmark use.
add_executable(segment_tests
  ${CMAKE_CURRENT_LIST_DIR}/held_ranges_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/range_file_server_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/segment_plan_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/segmented_download_test.cpp
)
target_link_libraries(segment_tests PRIVATE
  brindlecast_core brindlecast_settings brindlecast_range_file_server brindlecast_test_support
  PkgConfig::CURL GTest::gtest_main)
gtest_discover_tests(segment_tests DISCOVERY_TIMEOUT 30)
