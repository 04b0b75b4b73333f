# The converter pair shared by the peer tests and the benchmark (included by both; the
# first inclusion defines the targets).
if(NOT TARGET hexconv)
  add_executable(hexconv ${CMAKE_SOURCE_DIR}/bench/hex/hexconv.cpp
    ${CMAKE_SOURCE_DIR}/ravelkit/cbinop/ihex_reader.cpp
    ${CMAKE_SOURCE_DIR}/ravelkit/cbinop/binop.cpp)
  target_include_directories(hexconv PRIVATE ${CMAKE_SOURCE_DIR}/ravelkit)
  add_executable(hexconv_qt ${CMAKE_SOURCE_DIR}/bench/hex/hexconv.cpp)
  target_compile_definitions(hexconv_qt PRIVATE HEXCONV_QT)
  target_link_libraries(hexconv_qt PRIVATE ravelkit)
  set_target_properties(hexconv hexconv_qt PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
endif()
