# The converter pair shared by the peer tests and the benchmark (included by both; the
# first inclusion defines the targets). hexconv_qt compiles the library's own HEX sources
# (the code the programs run) against Qt Core alone, so that a whole-process run does not
# also pay for loading the GUI libraries the programs link.
if(NOT TARGET hexconv)
  add_executable(hexconv ${CMAKE_SOURCE_DIR}/bench/hex/hexconv.cpp
    ${CMAKE_SOURCE_DIR}/ravelkit/cbinop/ihex_reader.cpp
    ${CMAKE_SOURCE_DIR}/ravelkit/cbinop/binop.cpp)
  target_include_directories(hexconv PRIVATE ${CMAKE_SOURCE_DIR}/ravelkit)
  add_executable(hexconv_qt ${CMAKE_SOURCE_DIR}/bench/hex/hexconv.cpp
    ${CMAKE_SOURCE_DIR}/ravelkit/cbinop/hex386v.cpp
    ${CMAKE_SOURCE_DIR}/ravelkit/cbinop/save_stream.cpp
    ${CMAKE_SOURCE_DIR}/ravelkit/cbinop/text_stream.cpp
    ${CMAKE_SOURCE_DIR}/ravelkit/cbinop/map_guard.cpp
    ${CMAKE_SOURCE_DIR}/ravelkit/Segger/crc32_calc.cpp
    ${CMAKE_SOURCE_DIR}/ravelkit/cbinop/ihex_reader.cpp
    ${CMAKE_SOURCE_DIR}/ravelkit/cbinop/binop.cpp)
  target_compile_definitions(hexconv_qt PRIVATE HEXCONV_QT)
  target_include_directories(hexconv_qt PRIVATE ${CMAKE_SOURCE_DIR}/ravelkit)
  target_link_libraries(hexconv_qt PRIVATE Qt5::Core z)
  set_target_properties(hexconv hexconv_qt PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
endif()
