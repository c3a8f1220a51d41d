# The patch tables of recorded editing traces. This file builds tables only;
# app/ makes a program of each (replay_add_programs() there).
#
#   replay_add_trace(<Label> <trace.json.gz> [UNLISTED])
#     Generates the patch table of the trace at build time, as the static
#     library replay_trace_<lower>, whose header <lower>_trace.h names it
#     replay::traces::<Label>Trace. <lower> is the label in lower case; the
#     label is ASCII letters only, and the program app/ makes of the table is
#     replay-<lower>. An UNLISTED trace (a test fixture that fails on purpose,
#     or one that only its own program's test replays) stays out of the
#     lists that replay-stats and the other whole-build tools replay; it
#     still gets its program.
#
#   replay_add_extra_traces("<Label>=<path>;<Label>=<path>...")
#     Checks every entry of the list (REPLAY_EXTRA_TRACES) and adds its label
#     and table library to the lists, so that the whole-build tools declared
#     after it take them in. The tables themselves are declared by
#   replay_declare_extra_traces()
#     at the end of the top-level CMakeLists.txt, after every other target
#     and before the programs of their tables, so that a label is refused
#     whose program or library name any target of the build already has.
#   A bad entry stops the configuration with one message that lists every
#   bad entry of the list and says how to clear the cache variable.
#
#   replay_generate_header(<kind> <header> <argument>...)
#     Writes, while the build is configured, one of the headers that name
#     the build's traces (all_traces.h, builtin_trace.h, reference_figures.h)
#     with traces/generate_headers.py, which says what each <kind> takes.
#     The tools that replay every listed table link replay_all_traces
#     (traces/), whose all_traces.h names them all.
#
#   replay_reference_labels(<out_var>)
#     Sets out_var to the labels of the four recorded traces, in the order
#     of traces/reference_figures.json.
#   replay_reference_figures(<Label> <records_var> <bytes_var> <sha256_var>)
#     Sets the three variables to the reference figures of one of the four
#     recorded traces, read from traces/reference_figures.json: its number
#     of records, the length of its final document and that document's
#     SHA-256.
#   replay_recorded_trace_file(<Label> <out_var>)
#     Sets out_var to the file of one of the four recorded traces, as
#     traces/CMakeLists.txt found it in REPLAY_TRACE_DIR by its content
#     (traces/identify_traces.py); its name need not be <lower>.json.gz.
#   replay_recorded_trace_args(<out_var>)
#     Sets out_var to the arguments that hand the four to a test script:
#     --recorded-trace <Label>=<file> for each, in the order of their labels.
#
# Global properties: REPLAY_TRACE_LABELS (the labels of the listed tables,
# in order of addition), REPLAY_TRACE_TARGETS (their table libraries, in the
# same order) and REPLAY_TABLE_LABELS (the labels of every table declared,
# listed or not, in order of declaration).
#
# The generated sources go to ${CMAKE_BINARY_DIR}/traces/generated. A trace
# file must exist when the build is configured, unless it is the output of
# a custom command, which is then depended on like a present file. A trace
# that is there but malformed fails the build of its table with the
# generator's message.

include_guard(GLOBAL)

get_filename_component(_replay_traces_dir "${CMAKE_CURRENT_LIST_DIR}/../traces"
                       ABSOLUTE)
# The two generators and the modules they import: a table is generated again
# when its generator's sources change, and the build is configured again
# when those of the headers' generator do.
set(REPLAY_TRACE_GENERATOR "${_replay_traces_dir}/generate_table.py")
set(REPLAY_TRACE_GENERATOR_SOURCES
    generate_table trace_file code_point_document generated_files)
list(TRANSFORM REPLAY_TRACE_GENERATOR_SOURCES
     REPLACE "^(.+)$" "${_replay_traces_dir}/\\1.py")
set(REPLAY_HEADER_GENERATOR "${_replay_traces_dir}/generate_headers.py")
set(REPLAY_TRACE_GENERATED_DIR "${CMAKE_BINARY_DIR}/traces/generated")
set(REPLAY_REFERENCE_FIGURES "${_replay_traces_dir}/reference_figures.json")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY
             CMAKE_CONFIGURE_DEPENDS "${REPLAY_REFERENCE_FIGURES}"
             "${REPLAY_HEADER_GENERATOR}" "${_replay_traces_dir}/generated_files.py")

define_property(GLOBAL PROPERTY REPLAY_TRACE_LABELS
  BRIEF_DOCS "Labels of the traces added by replay_add_trace()")
define_property(GLOBAL PROPERTY REPLAY_TRACE_TARGETS
  BRIEF_DOCS "Table libraries of the traces added by replay_add_trace()")
define_property(GLOBAL PROPERTY REPLAY_TABLE_LABELS
  BRIEF_DOCS "Labels of every table declared, listed or not")
define_property(GLOBAL PROPERTY REPLAY_EXTRA_TRACE_ENTRIES
  BRIEF_DOCS "Label and absolute path of each extra trace still to declare")
define_property(GLOBAL PROPERTY REPLAY_EXTRA_TRACE_PROBLEMS
  BRIEF_DOCS "Why entries of REPLAY_EXTRA_TRACES cannot be built, one a line")

# Sets out_var to why no new trace can be labelled <label> because a trace
# added so far has its program name (the label in any case), or to "".
function(_replay_name_taken_by_trace label out_var)
  string(TOLOWER "${label}" lower)
  set(taken "")
  get_property(labels GLOBAL PROPERTY REPLAY_TRACE_LABELS)
  foreach(other IN LISTS labels)
    string(TOLOWER "${other}" other_lower)
    if(other_lower STREQUAL lower)
      string(CONCAT taken "trace label \"${label}\" gives the program name "
                          "replay-${lower}, which trace \"${other}\" already has")
      break()
    endif()
  endforeach()
  set(${out_var} "${taken}" PARENT_SCOPE)
endfunction()

# Sets out_var to why no new trace can be labelled <label> because a name it
# gives is taken by a target declared so far or by the program's own header
# of its trace, or to "".
function(_replay_name_taken_by_target label out_var)
  string(TOLOWER "${label}" lower)
  set(taken "")
  if(TARGET replay-${lower})
    string(CONCAT taken "gives the program name replay-${lower}, which a "
                        "target of this build already has")
  elseif(TARGET replay_trace_${lower})
    string(CONCAT taken "gives its table library the name replay_trace_${lower}, "
                        "which a target of this build already has")
  elseif(lower STREQUAL "builtin")
    # Every program includes its own trace as builtin_trace.h, written by
    # replay_add_programs() (app/), which names it BuiltInTrace.
    string(CONCAT taken "gives its table header the name builtin_trace.h, "
                        "which every program gives the header of its own trace")
  endif()
  if(NOT taken STREQUAL "")
    set(taken "trace label \"${label}\" ${taken}")
  endif()
  set(${out_var} "${taken}" PARENT_SCOPE)
endfunction()

# The table of one trace whose label and file have been checked.
function(_replay_declare_trace label file)
  string(TOLOWER "${label}" lower)
  set(out_dir "${REPLAY_TRACE_GENERATED_DIR}")
  set(header "${out_dir}/${lower}_trace.h")
  set(source "${out_dir}/${lower}_trace.cc")
  add_custom_command(
    OUTPUT "${header}" "${source}"
    COMMAND "${Python3_EXECUTABLE}" "${REPLAY_TRACE_GENERATOR}"
            --label "${label}" --input "${file}" --output-dir "${out_dir}"
    DEPENDS ${REPLAY_TRACE_GENERATOR_SOURCES} "${file}"
    COMMENT "Generating the ${label} patch table"
    VERBATIM)

  set(table "replay_trace_${lower}")
  add_library(${table} STATIC "${source}" "${header}")
  target_include_directories(${table} PUBLIC "${out_dir}")
  target_link_libraries(${table} PUBLIC replay_traces)
  set_property(GLOBAL APPEND PROPERTY REPLAY_TABLE_LABELS "${label}")
endfunction()

function(_replay_list_trace label)
  # all_traces.h, written with replay_all_traces (traces/), would miss it.
  if(TARGET replay_all_traces)
    message(FATAL_ERROR "replay_add_trace(${label}): a listed trace is added "
                        "before replay_all_traces (traces/), which names them all")
  endif()
  string(TOLOWER "${label}" lower)
  set_property(GLOBAL APPEND PROPERTY REPLAY_TRACE_LABELS "${label}")
  set_property(GLOBAL APPEND PROPERTY REPLAY_TRACE_TARGETS "replay_trace_${lower}")
endfunction()

function(replay_add_trace label file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "UNLISTED" "" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "replay_add_trace(${label}): unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT label MATCHES "^[A-Za-z]+$")
    message(FATAL_ERROR
      "replay_add_trace: trace label \"${label}\" must be ASCII letters only")
  endif()
  _replay_name_taken_by_trace("${label}" taken)
  if(taken STREQUAL "")
    _replay_name_taken_by_target("${label}" taken)
  endif()
  if(NOT taken STREQUAL "")
    message(FATAL_ERROR "replay_add_trace: ${taken}")
  endif()
  get_filename_component(file "${file}" ABSOLUTE)
  get_property(generated SOURCE "${file}" PROPERTY GENERATED)
  if(NOT generated AND (NOT EXISTS "${file}" OR IS_DIRECTORY "${file}"))
    message(FATAL_ERROR "replay_add_trace(${label}): no trace file ${file}")
  endif()
  _replay_declare_trace("${label}" "${file}")
  if(NOT arg_UNLISTED)
    _replay_list_trace("${label}")
  endif()
endfunction()

# Stops the configuration with every problem of REPLAY_EXTRA_TRACES, one to a
# line. The variable stays in the cache, so the message says how to clear it.
function(_replay_reject_extra_traces problems)
  set(lines "")
  foreach(problem IN LISTS problems)
    string(APPEND lines "  ${problem}\n")
  endforeach()
  message(FATAL_ERROR
    "REPLAY_EXTRA_TRACES names traces that cannot be built:\n"
    "${lines}"
    "REPLAY_EXTRA_TRACES stays in the cache of this build, so every "
    "configuration fails until it is corrected or cleared with "
    "-DREPLAY_EXTRA_TRACES= as in\n"
    "  cmake -DREPLAY_EXTRA_TRACES= ${CMAKE_BINARY_DIR}")
endfunction()

function(replay_add_extra_traces entries)
  set(problems "")
  foreach(entry IN LISTS entries)
    if(entry STREQUAL "")
      continue()
    endif()
    if(NOT entry MATCHES "^([^=]*)=(.*)$")
      list(APPEND problems "entry \"${entry}\" is not of the form Label=path")
      continue()
    endif()
    set(label "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    if(NOT label MATCHES "^[A-Za-z]+$")
      list(APPEND problems
           "trace label \"${label}\" (in \"${entry}\") must be ASCII letters only")
      continue()
    endif()
    _replay_name_taken_by_trace("${label}" taken)
    if(NOT taken STREQUAL "")
      list(APPEND problems "${taken}")
      continue()
    endif()
    if(path STREQUAL "")
      list(APPEND problems "entry \"${entry}\" names no trace file")
      continue()
    endif()
    # A relative path is taken from the top of the source tree.
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
      list(APPEND problems "trace label \"${label}\": no trace file ${path}")
      continue()
    endif()
    # Listed now, so that a later entry with the same program name is
    # refused and the whole-build tools declared next include the table.
    _replay_list_trace("${label}")
    set_property(GLOBAL APPEND PROPERTY REPLAY_EXTRA_TRACE_ENTRIES "${label}" "${path}")
  endforeach()
  # Told by replay_declare_extra_traces(), with the problems found there.
  set_property(GLOBAL PROPERTY REPLAY_EXTRA_TRACE_PROBLEMS "${problems}")
endfunction()

function(replay_declare_extra_traces)
  get_property(entries GLOBAL PROPERTY REPLAY_EXTRA_TRACE_ENTRIES)
  get_property(problems GLOBAL PROPERTY REPLAY_EXTRA_TRACE_PROBLEMS)
  set_property(GLOBAL PROPERTY REPLAY_EXTRA_TRACE_ENTRIES "")
  set_property(GLOBAL PROPERTY REPLAY_EXTRA_TRACE_PROBLEMS "")
  # (An unset property leaves its variable undefined: hence the lengths.)
  set(labels "")
  set(paths "")
  list(LENGTH entries count)
  while(count GREATER 0)
    list(POP_FRONT entries label path)
    math(EXPR count "${count} - 2")
    list(APPEND labels "${label}")
    list(APPEND paths "${path}")
    _replay_name_taken_by_target("${label}" taken)
    if(NOT taken STREQUAL "")
      list(APPEND problems "${taken}")
    endif()
  endwhile()
  list(LENGTH problems count)
  if(count GREATER 0)
    _replay_reject_extra_traces("${problems}")
  endif()
  list(LENGTH labels count)
  if(count EQUAL 0)
    return()
  endif()
  # Their programs follow, made by replay_add_programs() (app/).
  set(programs "")
  foreach(label path IN ZIP_LISTS labels paths)
    _replay_declare_trace("${label}" "${path}")
    string(TOLOWER "${label}" lower)
    list(APPEND programs "replay-${lower}")
  endforeach()
  # A program built alone (--target replay-<lower>) leaves the tools that
  # replay every table as they were.
  set(tools "")
  foreach(tool IN ITEMS replay-stats replay-bench)
    if(TARGET ${tool})
      list(APPEND tools ${tool})
    endif()
  endforeach()
  list(JOIN programs ", " programs)
  list(JOIN tools " and " tools)
  message(STATUS "Extra trace programs: ${programs}; their tables reach "
                 "${tools} only when those are rebuilt "
                 "(cmake --build ${CMAKE_BINARY_DIR})")
endfunction()

function(replay_generate_header kind header)
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" "${REPLAY_HEADER_GENERATOR}" ${kind}
            --output "${header}" ${ARGN}
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "generate_headers.py ${kind} failed (${status}):\n${error}")
  endif()
endfunction()

function(replay_reference_figures label records_var bytes_var sha256_var)
  file(READ "${REPLAY_REFERENCE_FIGURES}" figures)
  string(JSON count LENGTH "${figures}" traces)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON other GET "${figures}" traces ${i} label)
    if(other STREQUAL label)
      string(JSON records GET "${figures}" traces ${i} records)
      string(JSON bytes GET "${figures}" traces ${i} documentBytes)
      string(JSON sha256 GET "${figures}" traces ${i} documentSha256)
      set(${records_var} "${records}" PARENT_SCOPE)
      set(${bytes_var} "${bytes}" PARENT_SCOPE)
      set(${sha256_var} "${sha256}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "replay_reference_figures: no trace labelled \"${label}\" "
                      "in ${REPLAY_REFERENCE_FIGURES}")
endfunction()

function(replay_reference_labels out_var)
  file(READ "${REPLAY_REFERENCE_FIGURES}" figures)
  string(JSON count LENGTH "${figures}" traces)
  math(EXPR last "${count} - 1")
  set(labels "")
  foreach(i RANGE ${last})
    string(JSON label GET "${figures}" traces ${i} label)
    list(APPEND labels "${label}")
  endforeach()
  set(${out_var} "${labels}" PARENT_SCOPE)
endfunction()

function(replay_recorded_trace_file label out_var)
  get_property(file GLOBAL PROPERTY REPLAY_RECORDED_TRACE_FILE_${label})
  if(NOT file)
    message(FATAL_ERROR "replay_recorded_trace_file: no recorded trace "
                        "\"${label}\" has been found (traces/CMakeLists.txt)")
  endif()
  set(${out_var} "${file}" PARENT_SCOPE)
endfunction()

function(replay_recorded_trace_args out_var)
  replay_reference_labels(labels)
  set(args "")
  foreach(label IN LISTS labels)
    replay_recorded_trace_file(${label} file)
    list(APPEND args --recorded-trace "${label}=${file}")
  endforeach()
  set(${out_var} "${args}" PARENT_SCOPE)
endfunction()
