cmake_minimum_required(VERSION 3.22)
# Checks the module graph against the sources:
# - a file includes headers only of its own module and of the modules it may
#   use: DEPENDS for product files, also TEST_DEPENDS for tests (*_test.cpp)
#   and testing/ helpers;
# - every dependency points down: to a module earlier in the module order
#   (MODULES lists them in the order the top-level CMakeLists configures them);
# - every DEPENDS module is used: some product file includes one of its headers
#   (for a screen module, a QML file of it may import the other's QML module).
#   (A test dependency may be needed only for linking, e.g. the emulator
#   behind another module's test bed, so TEST_DEPENDS is not checked for use.)
# - a header a module limits (quillborn_limit_headers) is included only by that
#   module and the modules it names (a name covers the modules below it: ui).
# - the screens (modules under ui/) reach the service only through app/: no
#   ui/ module names or includes a module of the service's side, and a feature
#   uses no other feature (only ui/shell, the program, puts them together).
# - only the shell's composition (COMPOSITION) knows the application's client
#   as a whole: every other ui/ file takes the parts it needs (slices and
#   command interfaces) and never includes app/daemon_manager.h.
# A module one folder down (ui/overview) is included as "ui/overview/...".
include("${DEPS_FILE}")
set(SERVICE_SIDE emulator persistence api auth registration indexer upload engine restore photos service)
set(UI_SHARED ui/components)
set(UI_PROGRAM ui/shell)
set(WHOLE_CLIENT "app/daemon_manager.h")
set(COMPOSITION "^ui/shell/(app_view_model|shell_application)\\.(h|cpp)$|^ui/shell/testing/")

# The module a quoted include names, or "" for a header of no module.
function(included_module line out)
  set(result "")
  if(line MATCHES "^#include \"([a-z_]+)/([a-z_]+)/")
    set(nested "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
    if(nested IN_LIST MODULES)
      set(result "${nested}")
    endif()
  endif()
  if(NOT result AND line MATCHES "^#include \"([a-z_]+)/")
    if(CMAKE_MATCH_1 IN_LIST MODULES)
      set(result "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(module IN LISTS MODULES)
  list(FIND MODULES ${module} position)
  set(isUi FALSE)
  if(module MATCHES "^ui/")
    set(isUi TRUE)
  endif()
  foreach(kind DEPENDS TEST_DEPENDS)
    foreach(dependency IN LISTS ${kind}_${module})
      list(FIND MODULES ${dependency} dependencyPosition)
      if(dependencyPosition EQUAL -1)
        string(APPEND failures "${module}: ${kind} names ${dependency}, which is no module\n")
      elseif(NOT dependencyPosition LESS position)
        string(APPEND failures "${module}: ${kind} names ${dependency}, which comes later in the module order\n")
      endif()
      if(isUi AND dependency IN_LIST SERVICE_SIDE)
        string(APPEND failures "${module}: ${kind} names ${dependency}; the screens reach the service only through app\n")
      elseif(isUi AND dependency MATCHES "^ui/" AND NOT dependency IN_LIST UI_SHARED AND NOT module STREQUAL UI_PROGRAM)
        string(APPEND failures "${module}: ${kind} names ${dependency}; a feature uses only app and ${UI_SHARED}\n")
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
      included_module("${line}" target)
      if(NOT target)
        continue()
      endif()
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" path "${line}")
      string(LENGTH "${target}/" prefixLength)
      string(SUBSTRING "${path}" ${prefixLength} -1 header)
      string(REGEX REPLACE "/.*" "" topModule "${module}")
      file(RELATIVE_PATH relative "${SOURCE_DIR}" "${f}")
      if(isUi AND target IN_LIST SERVICE_SIDE)
        string(APPEND failures "${f}: ${line} (the screens reach the service only through app)\n")
      elseif(isUi AND path STREQUAL WHOLE_CLIENT AND NOT relative MATCHES "${COMPOSITION}")
        string(APPEND failures "${f}: ${line} (only the shell's composition knows the whole client; take its parts)\n")
      elseif(NOT target IN_LIST allowed)
        string(APPEND failures "${f}: ${line} (${module} may use: ${allowed})\n")
      elseif(NOT target STREQUAL module AND header IN_LIST LIMITED_${target}
             AND NOT module IN_LIST LIMITED_FOR_${target} AND NOT topModule IN_LIST LIMITED_FOR_${target})
        string(APPEND failures "${f}: ${line} (only ${target} and ${LIMITED_FOR_${target}} may include it)\n")
      elseif(NOT isTest)
        list(APPEND usedByProduct ${target})
      endif()
    endforeach()
  endforeach()

  # A screen module may use another only from QML (the program's root view
  # imports the features' modules): an import counts as an include.
  if(isUi)
    file(GLOB qml_files "${SOURCE_DIR}/${module}/*.qml")
    foreach(f IN LISTS qml_files)
      file(STRINGS "${f}" imports REGEX "^import se\\.quillborn\\.backup\\.[a-z_]+")
      foreach(line IN LISTS imports)
        string(REGEX MATCH "^import se\\.quillborn\\.backup\\.([a-z_]+)" _ "${line}")
        set(target "ui/${CMAKE_MATCH_1}")
        if(target STREQUAL module)
          continue()
        elseif(NOT target IN_LIST DEPENDS_${module})
          string(APPEND failures "${f}: ${line} (${module} may use: ${module} ${DEPENDS_${module}})\n")
        else()
          list(APPEND usedByProduct ${target})
        endif()
      endforeach()
    endforeach()
  endif()

  foreach(dependency IN LISTS DEPENDS_${module})
    if(NOT dependency IN_LIST usedByProduct)
      string(APPEND failures "${module}: DEPENDS names ${dependency}, but no product file of ${module} includes it\n")
    endif()
  endforeach()
endforeach()
if(failures)
  # Printed as is (a fatal message would re-wrap the lines).
  message("Layering violations:\n${failures}")
  message(FATAL_ERROR "the module layering is broken")
endif()
message(STATUS "layering ok: ${MODULES}")
