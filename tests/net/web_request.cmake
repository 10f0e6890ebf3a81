# Tests of the web request, its request object and the header, cookie and
# Base64 helpers.
brindlecast_net_tests(web_request_tests
  base64_test.cpp
  connection_reuse_test.cpp
  cookies_test.cpp
  header_block_test.cpp
  query_bounds_test.cpp
  web_request_calls_test.cpp
  web_request_wire_test.cpp
  LINK brindlecast_core brindlecast_settings brindlecast_test_support brindlecast_raw_http_server
       GTest::gmock)
