# The ranged download against loopback servers, and its progress line.
add_executable(download_tests
  ${CMAKE_CURRENT_LIST_DIR}/download_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_hostile_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_local_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_progress_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_resume_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trust_test.cpp
)
target_link_libraries(download_tests PRIVATE
  brindlecast_test_support brindlecast_raw_http_server brindlecast_settings
  brindlecast_built_in_trust PkgConfig::OPENSSL PkgConfig::CURL GTest::gtest_main)
target_compile_definitions(download_tests PRIVATE
  BRINDLECAST_DEMO_LIBRARY_DIR="${PROJECT_SOURCE_DIR}/tools/demo_library")
gtest_discover_tests(download_tests DISCOVERY_TIMEOUT 30)
