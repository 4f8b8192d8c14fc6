# Fails the build when a source file reaches across the layers:
#   planner -> console -> console/devices.hpp <- platform
#   planner/main.cpp -> platform (it alone builds the real devices)
# The platform may include nothing of the console but the device interfaces
# and nothing of the planner; the console nothing of the platform or the
# planner; the planner nothing of the platform, main.cpp apart.
#
# Inside the console, the floors go by place: the records the Console holds
# and the vocabulary under them live in console/ and include neither
# console/console.hpp nor anything of console/run/; the operations that take
# the Console live in console/run/ and may include console.hpp. console.hpp
# itself includes nothing of console/run/; console.cpp, the Console's own
# source, answers its keys' hook through the run's output.
#
# Every include counts, whatever its spelling (quotes or angle brackets,
# blanks after the '#' or before the name), and it counts for the file it
# names: a quoted name is looked for beside the including file first, then
# from the top of the tree (the one include directory), as the compiler
# does; an angled name from the top alone. Where neither file exists, a name
# that starts with a layer's folder is taken from the top, any other beside
# the including file. Headers outside the tree (the system's) count for
# nothing.
#
#   cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)
set(include_line "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
set(layers "console|platform|planner")

# Sets `out` to the path, from the top of the tree, of the file that the
# include `name` (spelt with `mark`, '<' or '"') in `file` names; empty when
# it names nothing in the tree.
function(resolve_include file mark name out)
  get_filename_component(dir ${file} DIRECTORY)
  set(beside ${dir}/${name})
  set(top ${SOURCE_DIR}/${name})
  if(mark STREQUAL "\"" AND EXISTS ${beside})
    set(found ${beside})
  elseif(EXISTS ${top})
    set(found ${top})
  elseif(mark STREQUAL "\"" AND NOT name MATCHES "^(${layers})/")
    set(found ${beside})
  else()
    set(found ${top})
  endif()
  cmake_path(NORMAL_PATH found)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${found})
  if(relative MATCHES "^\\.\\./")
    set(relative "")
  endif()
  set(${out} "${relative}" PARENT_SCOPE)
endfunction()

# Sets `out` to the resolved includes of `file`, each as "path|line".
function(includes_of file out)
  file(STRINGS ${file} lines REGEX "${include_line}")
  set(result "")
  foreach(line ${lines})
    string(REGEX MATCH "${include_line}" matched "${line}")
    resolve_include(${file} "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" target)
    if(target)
      string(REPLACE ";" "," shown "${line}")
      list(APPEND result "${target}|${shown}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(faults "")
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/console/*.hpp ${SOURCE_DIR}/console/*.cpp
     ${SOURCE_DIR}/platform/*.hpp ${SOURCE_DIR}/platform/*.cpp
     ${SOURCE_DIR}/planner/*.hpp ${SOURCE_DIR}/planner/*.cpp)
foreach(file ${files})
  includes_of(${SOURCE_DIR}/${file} found)
  foreach(entry ${found})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 line)
    set(why "")
    if(file MATCHES "^platform/")
      if(target MATCHES "^planner/" OR (target MATCHES "^console/" AND NOT target STREQUAL "console/devices.hpp"))
        set(why "the platform includes only console/devices.hpp")
      endif()
    elseif(file MATCHES "^console/")
      if(target MATCHES "^(platform|planner)/")
        set(why "the console includes nothing of the platform or the planner")
      elseif(file STREQUAL "console/console.hpp" AND target MATCHES "^console/run/")
        set(why "console.hpp stands below the operations on the Console")
      elseif(NOT file MATCHES "^console/run/" AND NOT file STREQUAL "console/console.cpp"
             AND (target STREQUAL "console/console.hpp" OR target MATCHES "^console/run/"))
        set(why "the records and the vocabulary stand below the Console")
      endif()
    elseif(file MATCHES "^planner/" AND NOT file STREQUAL "planner/main.cpp")
      if(target MATCHES "^platform/")
        set(why "only planner/main.cpp includes the platform")
      endif()
    endif()
    if(why)
      string(APPEND faults "  ${file}: ${line} names ${target} (${why})\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that cross the layers:\n${faults}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
