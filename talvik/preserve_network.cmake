# The preserveConfig and network units of talvik. They are object libraries
# so that the tests link the very objects that go into the module.

# Kernel table parsing and reading; needs no Lua.
add_library(talvik_net_core OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/network_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_tables.cpp)
# The Lua bindings of both groups.
add_library(talvik_pn_bindings OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preserve_config.cpp)
foreach(part talvik_net_core talvik_pn_bindings)
  set_target_properties(${part} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${part} PUBLIC ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_CURRENT_LIST_DIR}/include ${LUA51_INCLUDE_DIR})
  target_link_libraries(${part} PUBLIC platform_headers)
endforeach()

target_link_libraries(talvik PRIVATE talvik_net_core talvik_pn_bindings)
