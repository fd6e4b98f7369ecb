# quillborn_add_module(NAME upload DEPENDS core api LIBS Qt6::Network TEST_LIBS ...)
#
# Every module folder is one library, quillborn_<name>, built from the *.cpp files
# in the folder (tests excluded). Files ending in _test.cpp form the module's test
# program, quillborn_<name>_tests; files under testing/ form quillborn_<name>_testing,
# the fakes and helpers other modules' tests may link. The allowed dependencies are
# recorded so the layering test can check every #include against them.
#
# A module may sit one folder down (NAME ui/overview): its target is then
# quillborn_ui_overview and its headers are included as "ui/overview/...".
# TEST_MAIN replaces the shared test entry point; TEST_ENVIRONMENT adds
# variables to every test of the module. PCH names the library's own
# precompiled headers, for a module that uses none of the shared ones.
# quillborn_use_pch(target [TESTS]): the shared precompiled headers, the
# product's or (TESTS) the tests'.
function(quillborn_use_pch target)
  if(NOT QUILLBORN_PCH)
    return()
  endif()
  # The headers' folders too, for a module that does not link Qt or QCoro
  # itself (the emulator's test support).
  target_include_directories(${target} PRIVATE ${QUILLBORN_PCH_INCLUDES})
  if("TESTS" IN_LIST ARGN)
    target_precompile_headers(${target} REUSE_FROM quillborn_test_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM quillborn_pch)
  endif()
endfunction()

# quillborn_batch_tests(target): a test program's files are compiled a few to
# a unit. They share most of their headers and templates (the module's test
# bed, the messages), which a unit parses and instantiates once for all its
# files. Helpers of one test file therefore share a unit with other files'
# helpers: where two files would both have a kClient or an item(), each keeps
# its own in a namespace named after the file. QUILLBORN_TEST_BATCH sets how
# many files go to a unit (1: each file on its own).
#
# g++ 12 gives the frame of a coroutine template instantiated with a test's
# lambda a field "whose type has no linkage" and warns about it
# (-Wsubobject-linkage) whenever the lambda's file is not the unit's main
# file, as in a batch; the frame never leaves the unit, so nothing is shared
# across units and the warning is off for batched test programs.
function(quillborn_batch_tests target)
  if(QUILLBORN_TEST_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUILLBORN_TEST_BATCH})
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(quillborn_module_target out name)
  string(REPLACE "/" "_" flat "${name}")
  set(${out} quillborn_${flat} PARENT_SCOPE)
endfunction()

function(quillborn_add_module)
  cmake_parse_arguments(M "" "NAME;TEST_MAIN" "DEPENDS;LIBS;TEST_LIBS;TEST_DEPENDS;TEST_ENVIRONMENT;PCH" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  file(GLOB testing CONFIGURE_DEPENDS "${dir}/testing/*.cpp" "${dir}/testing/*.h")
  if(NOT M_TEST_MAIN)
    set(M_TEST_MAIN quillborn_core_testmain)
  endif()
  string(REPLACE "/" "_" label "${M_NAME}")

  quillborn_module_target(target ${M_NAME})
  set(deps "")
  foreach(d IN LISTS M_DEPENDS)
    quillborn_module_target(t ${d})
    list(APPEND deps ${t})
  endforeach()

  add_library(${target} STATIC ${sources})
  # CMake 3.25 reruns the moc step only when a file it read before changed,
  # so a header or source added to the folder would get no moc output in a
  # build folder that exists already: when the list changes, the step's stamp
  # is dropped and it runs again.
  string(SHA1 source_list "${sources}")
  set(source_list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.sha1")
  set(previous_source_list "")
  if(EXISTS "${source_list_file}")
    file(READ "${source_list_file}" previous_source_list)
  endif()
  if(NOT previous_source_list STREQUAL source_list)
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    file(WRITE "${source_list_file}" "${source_list}")
  endif()
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${deps} ${M_LIBS})
  if(M_PCH)
    target_precompile_headers(${target} PRIVATE ${M_PCH})
  else()
    quillborn_use_pch(${target})
  endif()
  file(APPEND "${PROJECT_BINARY_DIR}/module_deps.cmake"
    "set(DEPENDS_${M_NAME} \"${M_DEPENDS}\")\nset(TEST_DEPENDS_${M_NAME} \"${M_TEST_DEPENDS}\")\nlist(APPEND MODULES ${M_NAME})\n")

  if(testing)
    add_library(${target}_testing STATIC ${testing})
    target_link_libraries(${target}_testing PUBLIC ${target} GTest::gtest GTest::gmock)
    quillborn_use_pch(${target}_testing TESTS)
  endif()

  if(tests)
    set(test_deps "")
    foreach(d IN LISTS M_TEST_DEPENDS M_DEPENDS)
      quillborn_module_target(t ${d})
      if(d IN_LIST M_TEST_DEPENDS)
        list(APPEND test_deps ${t})
      endif()
      if(TARGET ${t}_testing)
        list(APPEND test_deps ${t}_testing)
      endif()
    endforeach()
    if(TARGET ${target}_testing)
      list(APPEND test_deps ${target}_testing)
    endif()
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${test_deps} ${M_TEST_LIBS}
      ${M_TEST_MAIN} GTest::gmock)
    quillborn_use_pch(${target}_tests TESTS)
    quillborn_batch_tests(${target}_tests)
    # Tests find their fixture files through the environment, not __FILE__:
    # the compiler cache rewrites source paths relative to the checkout.
    gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120 LABELS ${label}
      ENVIRONMENT "QUILLBORN_MODULE_SOURCE_DIR=${dir};${M_TEST_ENVIRONMENT}")
  endif()
endfunction()

# quillborn_add_ui_module(NAME ui/overview DEPENDS app ui/components ...)
#
# A screen module: a quillborn_add_module library that is also the QML module
# se.quillborn.backup.<feature>, holding every *.qml file of the folder and the
# C++ types its headers mark with QML_ELEMENT / QML_SINGLETON. Anything that
# links the library can import the module: the static plugin is imported by a
# generated source every consumer compiles. Its tests run offscreen with the
# ui test entry point, and qmllint checks its QML files as the test
# qmllint_<feature>.
function(quillborn_add_ui_module)
  cmake_parse_arguments(M "" "NAME" "DEPENDS;LIBS;TEST_LIBS;TEST_DEPENDS" ${ARGN})
  string(REGEX REPLACE "^ui/" "" feature "${M_NAME}")
  set(uri "se.quillborn.backup.${feature}")
  string(REPLACE "." "_" plugin_class "${uri}Plugin")

  quillborn_add_module(NAME ${M_NAME} DEPENDS ${M_DEPENDS}
    LIBS ${M_LIBS} Qt6::Qml Qt6::Quick Qt6::QuickControls2 QCoro6::Qml
    TEST_DEPENDS ${M_TEST_DEPENDS}
    TEST_LIBS ${M_TEST_LIBS} quillborn_ui_components_testing
    TEST_MAIN quillborn_ui_testmain
    TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLBORN_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots")
  quillborn_module_target(target ${M_NAME})

  file(GLOB qml_files CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*.qml")
  # QtQuick declares the value types C++ properties use (QColor as color...);
  # the ui modules this one uses declare the types of theirs (Theme.Tone...).
  set(qml_dependencies QtQuick)
  foreach(d IN LISTS M_DEPENDS)
    if(d MATCHES "^ui/(.+)$")
      list(APPEND qml_dependencies "se.quillborn.backup.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  qt_add_qml_module(${target}
    URI ${uri}
    VERSION 1.0
    QML_FILES ${qml_files}
    DEPENDENCIES ${qml_dependencies}
    RESOURCE_PREFIX /qt-project.org/imports
    OUTPUT_DIRECTORY "${QT_QML_OUTPUT_DIRECTORY}/se/quillborn/backup/${feature}"
    CLASS_NAME ${plugin_class})
  set(import_source "${CMAKE_CURRENT_BINARY_DIR}/${target}_import_plugin.cpp")
  file(CONFIGURE OUTPUT "${import_source}"
    CONTENT "#include <QtQml/qqmlextensionplugin.h>\nQ_IMPORT_QML_PLUGIN(${plugin_class})\n")
  target_sources(${target} INTERFACE "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${import_source}>")
  target_link_libraries(${target} INTERFACE ${target}plugin)

  if(qml_files)
    list(TRANSFORM qml_files PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    # Unused imports are warnings too: qmllint's exit status fails the test.
    add_test(NAME qmllint_${feature}
      COMMAND Qt6::qmllint -I "${QT_QML_OUTPUT_DIRECTORY}" --unused-imports warning ${qml_files})
    set_tests_properties(qmllint_${feature} PROPERTIES LABELS "ui_${feature};qmllint")
  endif()
endfunction()

# quillborn_limit_headers(MODULE contract HEADERS engine_event.h ... FOR service app)
#
# Headers of a module that only the named modules (and the module itself) may
# include, whatever else depends on it: the layering test refuses any other
# file that includes one of them.
function(quillborn_limit_headers)
  cmake_parse_arguments(L "" "MODULE" "HEADERS;FOR" ${ARGN})
  file(APPEND "${PROJECT_BINARY_DIR}/module_deps.cmake"
    "set(LIMITED_${L_MODULE} \"${L_HEADERS}\")\nset(LIMITED_FOR_${L_MODULE} \"${L_FOR}\")\n")
endfunction()
