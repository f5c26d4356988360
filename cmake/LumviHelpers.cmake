# Adds each listed folder that has a CMakeLists.txt; folders of subsystems
# not built yet are simply skipped.
function(lumvi_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Registers a GoogleTest executable with CTest as one test: the whole
# binary runs in one process (starting a process per test case cost more than
# the cases themselves). Run single cases with the binary's --gtest_filter.
# Test sources are compiled in unity batches: the shared headers (GoogleTest,
# Qt) are parsed once per batch instead of once per file.
# A source that includes its own moc output declares QObject classes of its
# own and stays out of the batches, and so does one marked
# SKIP_UNITY_BUILD_INCLUSION by its folder (names that clash with a sibling's).
function(lumvi_register_gtest name labels)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  get_target_property(sources ${name} SOURCES)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.cpp$" AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
      file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${src} moc_lines REGEX "#include \".*\\.moc\"")
      if(moc_lines)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
  # Under the sanitizers the code under test is checked by both; the tests'
  # own code keeps AddressSanitizer (its buffers get red zones) and leaves
  # out UBSan, which more than doubles the compile time of GoogleTest's macros.
  if(LUMVI_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
  # The engine's suites draw their pictures, turn and scale photos and compute
  # their references with pixel loops of their own: unoptimised under the
  # sanitizers those took most of the suites' time (a synthetic face drawn
  # point by point, a 12-megapixel scene turned pixel by pixel). They are
  # compiled at -O1 like the engine itself (engine/CMakeLists.txt); the
  # sanitizers check them all the same.
  if((LUMVI_SANITIZE OR LUMVI_TSAN) AND labels MATCHES "engine")
    target_compile_options(${name} PRIVATE -O1)
  endif()
  set_property(GLOBAL APPEND PROPERTY LUMVI_TEST_TARGETS ${name})
  # The thread build (preset tsan) builds only the application suites and the
  # engine suites that start threads (label threads); not the browser's.
  if(labels MATCHES "app|threads" AND NOT labels MATCHES "browser")
    set_property(GLOBAL APPEND PROPERTY LUMVI_TSAN_TARGETS ${name})
  endif()
  # A suite that runs for minutes under the checking builds is cut into
  # shards (GoogleTest's own sharding, each shard a process of its own) that
  # ctest runs side by side: on two cores it no longer runs alone at the end.
  # A fresh tree has no timings for ctest to order the suites by: the longest
  # ones carry their rough cost, shared by their shards, and start first
  # (both in tests/CMakeLists.txt).
  set(shards 1)
  if(DEFINED LUMVI_TEST_SHARDS_${name})
    set(shards ${LUMVI_TEST_SHARDS_${name}})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(k RANGE ${last})
    set(test ${name})
    set(env "QT_QPA_PLATFORM=offscreen")
    if(shards GREATER 1)
      set(test ${name}_${k})
      list(APPEND env "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${k}")
    endif()
    add_test(NAME ${test} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}")
    if(DEFINED LUMVI_TEST_COST_${name})
      math(EXPR cost "${LUMVI_TEST_COST_${name}} / ${shards}")
      set_tests_properties(${test} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()

# lumvi_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable, registered with CTest.
function(lumvi_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  lumvi_register_gtest(${T_NAME} "${T_LABELS}")
endfunction()

# lumvi_add_qt_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# A GoogleTest executable of the application half: its main() makes the
# QApplication (offscreen) the tests run under, and it links the shared test
# helpers (tests/support: fake servers, event-loop waits).
function(lumvi_add_qt_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} $<TARGET_OBJECTS:lumvi_test_qtmain>)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} lumvi_test_support Qt6::Widgets Qt6::Test
                        GTest::gtest Threads::Threads)
  lumvi_register_gtest(${T_NAME} "${T_LABELS}")
endfunction()

# lumvi_embed_files(TARGET tgt FILES f1 f2 ...)
# Compiles binary files into the target. Each file gives the symbols
# `extern "C" const unsigned char <symbol>[]` and `const unsigned int <symbol>_size`,
# the symbol being the file name with non-identifier characters as '_'.
function(lumvi_embed_files)
  cmake_parse_arguments(E "" "TARGET" "FILES" ${ARGN})
  foreach(f IN LISTS E_FILES)
    get_filename_component(f ${f} ABSOLUTE)
    get_filename_component(name ${f} NAME)
    string(MAKE_C_IDENTIFIER ${name} sym)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${sym}.c)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${f} -DOUT=${out} -DSYM=${sym} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
      DEPENDS ${f} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake VERBATIM)
    set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${f})
    target_sources(${E_TARGET} PRIVATE ${out})
  endforeach()
endfunction()

# lumvi_add_screen(TARGET lib FOLDER dir)
# Adds one screen's folder (its ...ViewController, ...ViewModel and list
# models) to a subsystem library; the folder is also an include root, so the
# screen's headers are included as "<folder>/<Name>.h".
function(lumvi_add_screen)
  cmake_parse_arguments(S "" "TARGET;FOLDER" "" ${ARGN})
  file(GLOB screen_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${S_FOLDER}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${S_FOLDER}/*.h)
  target_sources(${S_TARGET} PRIVATE ${screen_sources})
endfunction()

# Sets <out> to every library target of the project that compiles sources
# (static, shared, module, object), walking every folder added so far.
function(lumvi_project_libraries out)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(libs "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type MATCHES "LIBRARY$" AND NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND libs ${t})
      endif()
    endforeach()
  endwhile()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# Writes the project's library graph ("target: linked targets", one line a
# library) to <build>/library_graph.txt for the layer check
# (tests/architecture). Call once, after every folder is added.
function(lumvi_write_library_graph)
  lumvi_project_libraries(libs)
  set(text "")
  foreach(t ${libs})
    get_target_property(deps ${t} LINK_LIBRARIES)
    set(line "${t}:")
    if(deps)
      foreach(d ${deps})
        if(NOT d MATCHES "[$<>:]" AND d IN_LIST libs)
          string(APPEND line " ${d}")
        endif()
      endforeach()
    endif()
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/library_graph.txt "${text}")
endfunction()

# The fuzzer's coverage (-fsanitize=fuzzer-no-link) in every library, where the
# code the fuzz targets reach lives; test programs, tools and benchmarks are
# built without it (it took a third of their compile time). Call once, after
# every folder is added.
function(lumvi_fuzz_coverage_in_libraries)
  lumvi_project_libraries(libs)
  foreach(t ${libs})
    target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
endfunction()
