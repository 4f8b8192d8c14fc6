# Fails the build when a source file reaches across the layers:
#   planner -> console -> console/devices.hpp <- platform
#   planner/main.cpp -> platform (it alone builds the real devices)
# The platform may include nothing of the console but the device interfaces
# and nothing of the planner; the console nothing of the platform or the
# planner; the planner nothing of the platform, main.cpp apart.
#
# Inside the console, the records the Console holds stand below it: no file
# of a header that console/console.hpp includes (its .hpp or its .cpp) may
# include console/console.hpp. Operations that take the Console live in
# files of their own above it.
#
# Every spelling of an include counts: quotes or angle brackets, blanks
# after the '#' or before the name.
#
#   cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)
set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]")

# Appends to `faults` each include of `file` that names a header under one
# of `folders` (a regex alternation) other than those in `allowed`.
function(check_file file folders allowed)
  file(STRINGS ${file} lines REGEX "${include_line}(${folders})/")
  foreach(line ${lines})
    string(REGEX REPLACE "${include_line}([^>\"]*)[>\"].*" "\\1" header "${line}")
    if(NOT header IN_LIST allowed)
      set(faults "${faults}  ${file}: ${line}\n" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(faults "")
file(GLOB platform_files ${SOURCE_DIR}/platform/*.hpp ${SOURCE_DIR}/platform/*.cpp)
file(GLOB console_files ${SOURCE_DIR}/console/*.hpp ${SOURCE_DIR}/console/*.cpp
     ${SOURCE_DIR}/console/run/*.hpp ${SOURCE_DIR}/console/run/*.cpp)
file(GLOB planner_files ${SOURCE_DIR}/planner/*.hpp ${SOURCE_DIR}/planner/*.cpp)
foreach(file ${platform_files})
  check_file(${file} "console|planner" "console/devices.hpp")
endforeach()
foreach(file ${console_files})
  check_file(${file} "platform|planner" "")
endforeach()
foreach(file ${planner_files})
  if(NOT file STREQUAL "${SOURCE_DIR}/planner/main.cpp")
    check_file(${file} "platform" "")
  endif()
endforeach()
# The floors of the console: what console.hpp includes may not include it.
set(console_header ${SOURCE_DIR}/console/console.hpp)
if(EXISTS ${console_header})
  file(STRINGS ${console_header} held REGEX "${include_line}console/[^>\"]*[>\"]")
  foreach(line ${held})
    string(REGEX REPLACE "${include_line}console/([^>\"]*)\\.hpp[>\"].*" "\\1" stem "${line}")
    foreach(file ${SOURCE_DIR}/console/${stem}.hpp ${SOURCE_DIR}/console/${stem}.cpp)
      if(EXISTS ${file})
        file(STRINGS ${file} back REGEX "${include_line}console/console\\.hpp[>\"]")
        foreach(found ${back})
          set(faults "${faults}  ${file}: ${found} (console.hpp includes this file's header)\n")
        endforeach()
      endif()
    endforeach()
  endforeach()
endif()

if(faults)
  message(FATAL_ERROR "Includes that cross the layers:\n${faults}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
