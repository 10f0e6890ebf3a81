# The ranged download: its tries, the answer check, the partial file with its
# sidecar and lock, the retry rule, and its progress line.
target_sources(brindlecast_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/answer_head.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_try.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partial_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partial_sidecar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/retry_rule.cpp
)
