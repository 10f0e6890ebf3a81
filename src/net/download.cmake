# The ranged download: its tries (each judging its answer, keeping the
# sidecar in step and writing its body in blocks), its progress numbers, the
# partial file with its sidecar and lock, the retry rule, and its progress line.
target_sources(brindlecast_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/answer_receiver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_handle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_tally.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_try.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partial_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partial_sidecar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/retry_rule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sidecar_keeper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/try_answer.cpp
)
