# Sources of the preserveConfig and network units, added to talvik.
target_sources(talvik PRIVATE ${CMAKE_CURRENT_LIST_DIR}/preserve_config.cpp ${CMAKE_CURRENT_LIST_DIR}/network.cpp)
