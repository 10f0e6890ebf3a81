# The ranged download against loopback servers, and its progress line.
brindlecast_net_tests(download_tests
  download_test.cpp
  download_hostile_test.cpp
  download_local_files_test.cpp
  download_progress_test.cpp
  download_resume_test.cpp
  resource_server.cpp
  trust_test.cpp
  LINK brindlecast_test_support brindlecast_raw_http_server brindlecast_settings
       brindlecast_built_in_trust PkgConfig::OPENSSL PkgConfig::CURL)
target_compile_definitions(download_tests PRIVATE
  BRINDLECAST_DEMO_LIBRARY_DIR="${PROJECT_SOURCE_DIR}/tools/demo_library")
