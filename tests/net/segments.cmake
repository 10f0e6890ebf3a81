# The bookkeeping of a download over several connections, and the file
# server its tests and benchmark use.
brindlecast_net_tests(segment_tests
  held_ranges_test.cpp
  range_file_server_test.cpp
  segment_plan_test.cpp
  segmented_download_test.cpp
  LINK brindlecast_core brindlecast_settings brindlecast_range_file_server brindlecast_test_support
       PkgConfig::CURL)
