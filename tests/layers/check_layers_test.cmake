# The layer check itself: a tree with one include that breaks a rule must
# fail it, naming the file, whatever the include's spelling; a tree that keeps
# every rule must pass.
#
#   cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch dir> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.20)

# Allowed everywhere: the tree every case starts from.
set(clean_files
  "platform/port.cpp|#include \"console/devices.hpp\""
  "console/screen.cpp|#include \"console/devices.hpp\""
  "planner/main.cpp|#include \"platform/terminal.hpp\""
  "planner/dialogue.cpp|#include <console/screen.hpp>"
  "console/console.hpp|#include \"console/screen.hpp\""
  "console/run/output.cpp|#include \"console/console.hpp\""
  "console/run/sound.cpp|#include \"../console.hpp\""
  "console/run/key_texts.cpp|#include \"output.hpp\""
  "console/console.cpp|#include \"run/output.hpp\""
  "platform/keys.cpp|#include \"../console/devices.hpp\""
  "planner/report.cpp|#include \"../console/run/output.hpp\"")

# name|file|include that breaks a rule
set(cases
  "console_to_platform|console/screen.cpp|#include \"platform/terminal.hpp\""
  "console_to_platform_angled|console/keys.hpp|#include <platform/terminal.hpp>"
  "console_to_platform_spaced|console/keys.cpp|#  include \"platform/terminal.hpp\""
  "console_to_platform_indented|console/keys.cpp|  # include\t<platform/terminal.hpp>"
  "console_to_planner|console/tones.cpp|#include \"planner/plan.hpp\""
  "platform_to_console|platform/port.cpp|#include \"console/screen.hpp\""
  "platform_to_console_angled|platform/keys.cpp|#include <console/keyboard.hpp>"
  "platform_to_planner|platform/port.hpp|#include \"planner/options.hpp\""
  "planner_to_platform|planner/batch.cpp|#include \"platform/terminal.hpp\""
  "planner_to_platform_angled|planner/sweep.hpp|# include <platform/standard_streams.hpp>"
  "console_below_to_console|console/screen.cpp|#include \"console/console.hpp\""
  "console_below_to_console_header|console/screen.hpp|  #  include <console/console.hpp>"
  "console_to_platform_relative|console/screen.cpp|#include \"../platform/wait.hpp\""
  "console_run_to_platform_relative|console/run/output.cpp|#include \"../../platform/wait.hpp\""
  "console_below_to_console_relative|console/screen.cpp|#include \"console.hpp\""
  "console_below_to_console_dotted|console/screen.hpp|#include \"./console.hpp\""
  "console_below_to_run|console/screen.cpp|#include \"console/run/output.hpp\""
  "console_below_to_run_relative|console/screen.hpp|#include \"run/output.hpp\""
  "console_header_to_run|console/console.hpp|#include \"run/output.hpp\""
  "platform_to_planner_relative|platform/port.cpp|#include \"../planner/plan.hpp\""
  "platform_to_console_relative|platform/port.cpp|#include \"../console/screen.hpp\""
  "platform_to_console_roundabout|platform/port.cpp|#include \"../console/../console/screen.hpp\""
  "planner_to_platform_relative|planner/batch.cpp|#include \"../platform/terminal.hpp\"")

function(make_tree root)
  file(REMOVE_RECURSE ${root})
  foreach(entry ${clean_files})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 line)
    file(WRITE ${root}/${path} "// fixture\n${line}\n")
  endforeach()
endfunction()

function(run_check root result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")
make_tree(${WORK}/clean)
run_check(${WORK}/clean code out)
if(NOT code EQUAL 0)
  string(APPEND failures "a tree that keeps every rule was refused:\n${out}\n")
endif()

foreach(entry ${cases})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  list(GET parts 2 line)
  set(root ${WORK}/${name})
  make_tree(${root})
  file(APPEND ${root}/${path} "${line}\n")
  run_check(${root} code out)
  if(code EQUAL 0)
    string(APPEND failures "${name}: passed the check\n")
  elseif(NOT out MATCHES "${path}")
    string(APPEND failures "${name}: refused without naming ${path}:\n${out}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
