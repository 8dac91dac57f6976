# Helpers shared by the subsystem folders.

# velmora_sources(VAR DIR [EXCLUDE name.cpp ...]): the .cpp files of a folder. Sources are
# globbed so that a new component is picked up by adding its file.
function(velmora_sources var dir)
  cmake_parse_arguments(A "" "" "EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(x ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${x}$")
  endforeach()
  set(${var} ${srcs} PARENT_SCOPE)
endfunction()

# velmora_tests(DIR LIBS ...): one test executable and one CTest entry per *_test.cpp.
function(velmora_tests dir)
  cmake_parse_arguments(A "" "" "LIBS;ONLY" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
  # Tests in a room of a folder (tests/files/walk) are named after the folder.
  string(REGEX REPLACE "/.*" "" sub ${dir})
  foreach(t ${tests})
    get_filename_component(name ${t} NAME_WE)
    if(A_ONLY AND NOT name IN_LIST A_ONLY)
      continue()
    endif()
    set(target ${sub}_${name})
    add_executable(${target} ${t})
    target_link_libraries(${target} PRIVATE ${A_LIBS} gtest gtest_main)
    target_compile_definitions(${target} PRIVATE VELMORA_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
      VELMORA_HOSTILE_DATA="${CMAKE_BINARY_DIR}/hostile")
    if(TARGET velmora_hostile_data)
      add_dependencies(${target} velmora_hostile_data)
    endif()
    add_test(NAME ${target} COMMAND ${target})
    # A hung test fails after two minutes rather than holding up the whole run.
    set_tests_properties(${target} PROPERTIES TIMEOUT 120)
    if(NOT VELMORA_WINDOWS)
      # Readers allocate large buffers directly and must see a failure as null.
      set_tests_properties(${target} PROPERTIES ENVIRONMENT
        "ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
    endif()
  endforeach()
endfunction()

# velmora_gui: the Windows interface libraries (shell, canvas, dialogs, files) call each
# other, so programs link them as one group that the linker searches until nothing more
# resolves. Programs and tests link velmora_gui, never the four libraries one by one.
function(velmora_gui_target)
  set(libs)
  foreach(t velmora_shell velmora_canvas velmora_dialogs velmora_files)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND libs ${t})
    endif()
  endforeach()
  list(JOIN libs "," group)
  add_library(velmora_gui INTERFACE)
  target_link_libraries(velmora_gui INTERFACE "$<LINK_GROUP:RESCAN,${group}>" velmora_engine)
endfunction()

# The resource script embeds the icons, the manifest and the manual, but the resource compiler
# reports no dependencies: name them, so that a change to any of them rebuilds the script.
# Call it in every folder whose targets compile resources/velmora.rc.
function(velmora_resource_depends)
  file(GLOB deps CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.ico
    ${CMAKE_SOURCE_DIR}/resources/*.manifest ${CMAKE_SOURCE_DIR}/resources/*.md)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/velmora.rc PROPERTIES
    OBJECT_DEPENDS "${deps}")
endfunction()
