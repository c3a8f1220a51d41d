# The Python that draws the pictures (stats-plot, bench-plot and their
# tests): the build's own Python if it can import matplotlib, otherwise the
# first python3 on the usual system paths that can. Each directory that
# includes this file gets REPLAY_PLOT_PYTHON set to it, or to "" when none
# can; the first include of a configuration looks and says in one line which
# one is used or that the pictures are left out, the others take its answer.
# The replay programs and every other tool need none of this.
get_property(plot_checked GLOBAL PROPERTY REPLAY_PLOT_PYTHON SET)
if(plot_checked)
  get_property(REPLAY_PLOT_PYTHON GLOBAL PROPERTY REPLAY_PLOT_PYTHON)
  return()
endif()

set(REPLAY_PLOT_PYTHON "")
find_program(REPLAY_SYSTEM_PYTHON3 python3
  PATHS /usr/bin /usr/local/bin NO_DEFAULT_PATH
  DOC "A system python3, for matplotlib when the build's Python lacks it")
foreach(python IN ITEMS "${Python3_EXECUTABLE}" "${REPLAY_SYSTEM_PYTHON3}")
  if(python STREQUAL "" OR python MATCHES "-NOTFOUND$")
    continue()
  endif()
  execute_process(
    COMMAND "${python}" -c "import matplotlib; print(matplotlib.__version__)"
    RESULT_VARIABLE plot_result OUTPUT_VARIABLE plot_version
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(plot_result EQUAL 0)
    set(REPLAY_PLOT_PYTHON "${python}")
    break()
  endif()
endforeach()
set_property(GLOBAL PROPERTY REPLAY_PLOT_PYTHON "${REPLAY_PLOT_PYTHON}")
if(REPLAY_PLOT_PYTHON)
  message(STATUS "Pictures (stats-plot, bench-plot) drawn with "
                 "${REPLAY_PLOT_PYTHON}, matplotlib ${plot_version}")
else()
  message(STATUS "Skipping stats-plot, bench-plot and their tests: no Python "
                 "with matplotlib (Debian: python3-matplotlib)")
endif()
