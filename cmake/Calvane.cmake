# Shared build helpers. Every top folder is one static library; its tests live in tests/ beside
# the sources, one executable per *_test.cpp so a test file is built and run on its own.

function(calvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# calvane_module(<name> [DEPENDS libs...] [TEST_DEPENDS libs...])
# Sources: every .cpp/.h under the current folder except tests/, fuzz/ and bench/.
function(calvane_module name)
  cmake_parse_arguments(M "" "" "DEPENDS;TEST_DEPENDS;RESOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/(tests|fuzz)/")
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${name} STATIC ${srcs} ${M_RESOURCES})
    target_link_libraries(${name} PUBLIC ${M_DEPENDS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    calvane_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${M_DEPENDS})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()

  if(CALVANE_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp
                                        ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.h)
    foreach(t ${tests})
      get_filename_component(tn ${t} NAME_WE)
      set(exe ${name}_${tn})
      add_executable(${exe} ${t} ${support})
      target_link_libraries(${exe} PRIVATE ${name} ${M_TEST_DEPENDS} calvane_test_main)
      target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      calvane_warnings(${exe})
      gtest_discover_tests(${exe}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CALVANE_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
                   TIMEOUT 300)
    endforeach()
  endif()
endfunction()
