# Sources of the orvix_raid unit, added to orvix_tool.
target_sources(orvix_tool PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/orvix_raid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/orvix_raid_records.cpp)
