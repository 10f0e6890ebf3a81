# A download over several connections: which bytes are held, and how the
# missing ones are shared among the connections.
target_sources(brindlecast_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/held_ranges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/segment_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/segment_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/segmented_download.cpp
)
