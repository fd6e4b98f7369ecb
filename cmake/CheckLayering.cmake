cmake_minimum_required(VERSION 3.22)
# Checks the module graph against the sources:
# - a file includes headers only of its own module and of the modules it may
#   use: DEPENDS for product files, also TEST_DEPENDS for tests (*_test.cpp)
#   and testing/ helpers;
# - every dependency points down: to a module earlier in the module order
#   (MODULES lists them in the order the top-level CMakeLists configures them);
# - every DEPENDS module is used: some product file includes one of its headers;
# - a header a module limits (quillborn_limit_headers) is included only by that
#   module and the modules it names.
#   (A test dependency may be needed only for linking, e.g. the emulator
#   behind another module's test bed, so TEST_DEPENDS is not checked for use.)
include("${DEPS_FILE}")
set(failures "")
foreach(module IN LISTS MODULES)
  list(FIND MODULES ${module} position)
  foreach(kind DEPENDS TEST_DEPENDS)
    foreach(dependency IN LISTS ${kind}_${module})
      list(FIND MODULES ${dependency} dependencyPosition)
      if(dependencyPosition EQUAL -1)
        string(APPEND failures "${module}: ${kind} names ${dependency}, which is no module\n")
      elseif(NOT dependencyPosition LESS position)
        string(APPEND failures "${module}: ${kind} names ${dependency}, which comes later in the module order\n")
      endif()
    endforeach()
  endforeach()

  set(usedByProduct "")
  file(GLOB_RECURSE files "${SOURCE_DIR}/${module}/*.cpp" "${SOURCE_DIR}/${module}/*.h")
  foreach(f IN LISTS files)
    set(allowed ${module} ${DEPENDS_${module}})
    set(isTest FALSE)
    if(f MATCHES "_test\\.cpp$" OR f MATCHES "/testing/")
      set(isTest TRUE)
      list(APPEND allowed ${TEST_DEPENDS_${module}})
    endif()
    file(STRINGS "${f}" includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
      if(NOT target IN_LIST MODULES)
        continue()
      endif()
      string(REGEX REPLACE "^#include \"[a-z_]+/([^\"]+)\".*" "\\1" header "${line}")
      if(NOT target IN_LIST allowed)
        string(APPEND failures "${f}: ${line} (${module} may use: ${allowed})\n")
      elseif(NOT target STREQUAL module AND header IN_LIST LIMITED_${target}
             AND NOT module IN_LIST LIMITED_FOR_${target})
        string(APPEND failures "${f}: ${line} (only ${target} and ${LIMITED_FOR_${target}} may include it)\n")
      elseif(NOT isTest)
        list(APPEND usedByProduct ${target})
      endif()
    endforeach()
  endforeach()

  foreach(dependency IN LISTS DEPENDS_${module})
    if(NOT dependency IN_LIST usedByProduct)
      string(APPEND failures "${module}: DEPENDS names ${dependency}, but no product file of ${module} includes it\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Layering violations:\n${failures}")
endif()
message(STATUS "layering ok: ${MODULES}")
