# quillborn_add_module(NAME upload DEPENDS core api LIBS Qt6::Network TEST_LIBS ...)
#
# Every module folder is one library, quillborn_<name>, built from the *.cpp files
# in the folder (tests excluded). Files ending in _test.cpp form the module's test
# program, quillborn_<name>_tests; files under testing/ form quillborn_<name>_testing,
# the fakes and helpers other modules' tests may link. The allowed dependencies are
# recorded so the layering test can check every #include against them.
function(quillborn_add_module)
  cmake_parse_arguments(M "" "NAME" "DEPENDS;LIBS;TEST_LIBS;TEST_DEPENDS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  file(GLOB testing CONFIGURE_DEPENDS "${dir}/testing/*.cpp" "${dir}/testing/*.h")

  set(target quillborn_${M_NAME})
  set(deps "")
  foreach(d IN LISTS M_DEPENDS)
    list(APPEND deps quillborn_${d})
  endforeach()

  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${deps} ${M_LIBS})
  file(APPEND "${PROJECT_BINARY_DIR}/module_deps.cmake"
    "set(DEPENDS_${M_NAME} \"${M_DEPENDS}\")\nset(TEST_DEPENDS_${M_NAME} \"${M_TEST_DEPENDS}\")\nlist(APPEND MODULES ${M_NAME})\n")

  if(testing)
    add_library(${target}_testing STATIC ${testing})
    target_link_libraries(${target}_testing PUBLIC ${target} GTest::gtest GTest::gmock)
  endif()

  if(tests)
    set(test_deps "")
    foreach(d IN LISTS M_TEST_DEPENDS)
      list(APPEND test_deps quillborn_${d})
      if(TARGET quillborn_${d}_testing)
        list(APPEND test_deps quillborn_${d}_testing)
      endif()
    endforeach()
    foreach(d IN LISTS M_DEPENDS)
      if(TARGET quillborn_${d}_testing)
        list(APPEND test_deps quillborn_${d}_testing)
      endif()
    endforeach()
    if(TARGET ${target}_testing)
      list(APPEND test_deps ${target}_testing)
    endif()
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${test_deps} ${M_TEST_LIBS}
      quillborn_core_testmain GTest::gmock)
    # Tests find their fixture files through the environment, not __FILE__:
    # the compiler cache rewrites source paths relative to the checkout.
    gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120 LABELS ${M_NAME}
      ENVIRONMENT "QUILLBORN_MODULE_SOURCE_DIR=${dir}")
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
