# tarvane_library(<target> [DEPS <targets>...])
# One library per source folder, made of the folder's .cpp files; a folder
# without any yet is a header-only target.
function(tarvane_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tarvane_test(<name> SOURCES <files>... [LIBS <targets>...] [E2E] [WAYLAND <compositor>])
# A GoogleTest executable. E2E tests need the headless desktop and run one at
# a time; they are skipped when no display is set. WAYLAND tests need the
# headless Wayland desktop of that compositor (kwin, sway or mutter,
# scripts/wayland-desktop.sh) and carry the label wayland-<compositor>.
function(tarvane_test name)
  cmake_parse_arguments(ARG "E2E" "WAYLAND" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_WAYLAND)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
      PROPERTIES LABELS wayland-${ARG_WAYLAND} RESOURCE_LOCK desktop TIMEOUT 300)
  elseif(ARG_E2E)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
      PROPERTIES LABELS e2e RESOURCE_LOCK desktop TIMEOUT 300)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit TIMEOUT 120)
  endif()
endfunction()
