# The web request routine, its request object over libcurl (the request
# object, setting up its handle, its proxy and credentials, its time-outs and
# the collecting of its answer), and the header, cookie and Base64 helpers it
# uses.
target_sources(brindlecast_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cookies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/curl_request_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/header_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_answer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_idle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_proxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_request.cpp
)
