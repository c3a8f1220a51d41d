# The structures that replay-bench and replay-scale replay into. Each is one
# header and one line of bench/structures/registry.cmake:
#
#   replay_add_structure(<Name> <header> [NOT_IN_SCALE] [QUADRATIC]
#                        [LIBRARIES <target>...] [DEBIAN <package>...])
#     Lists the structure replay::bench::<Name>Replay, defined by <header>
#     (a path in bench/structures/, or an absolute one). A structure with
#     LIBRARIES is listed only when every one of them is a target (found by
#     a find_package before its line), and the programs link them; without
#     them configuring says in one line that it is skipped, naming the
#     DEBIAN packages that bring them. A NOT_IN_SCALE structure is left out
#     of replay-scale, whose documents reach 64 MiB: one far too slow there.
#     A QUADRATIC one is a structure whose cost of a patch grows with the
#     whole document, so that a workload costs it about the square of the
#     document's length: replay-scale times it only on documents up to
#     --quadratic-max-bytes.
#
#   replay_add_extra_structures("<Name>=<header>;<Name>=<header>...")
#     Lists the structures of REPLAY_EXTRA_STRUCTURES, headers outside the
#     tree, after those of the registry, each as a line without keywords
#     would. A bad entry stops the configuration with one message.
#
#   replay_link_structures(<target> <header>)
#     Writes <header>, which includes every listed structure's header and
#     names them, in the registry's order, in replay::bench::AllStructures
#     (a std::tuple of their types) and those not NOT_IN_SCALE in
#     replay::bench::ScaleStructures, marks the QUADRATIC ones in
#     replay::bench::kQuadratic<S>, and checks at compile time that each
#     type's kName is its registry name; makes the directory of <header> an
#     include directory of <target> and links the structures' libraries.
#
#   replay_link_structure_roles(<target> <header>)
#     The same for the first two structures alone, as
#     replay::bench::BaselineStructure and replay::bench::YardstickStructure,
#     for a program that sets the one against the other (replay-limits).
#
# Global properties REPLAY_STRUCTURES: the names listed, in order;
# REPLAY_SCALE_STRUCTURES: those of replay-scale, and
# REPLAY_QUADRATIC_STRUCTURES: the QUADRATIC ones, in the same order. The
# order is that of every table, picture and colour, and it gives the first
# two their roles: the first is the baseline, the buffer the reports set
# every other structure against, the second its yardstick, the structure the
# baseline is set against. Neither may need a library, so that no machine
# gives the roles to others.

include_guard(GLOBAL)

define_property(GLOBAL PROPERTY REPLAY_STRUCTURES
  BRIEF_DOCS "Names of the structures of replay-bench and replay-scale")
define_property(GLOBAL PROPERTY REPLAY_SCALE_STRUCTURES
  BRIEF_DOCS "Names of the structures of replay-scale")
define_property(GLOBAL PROPERTY REPLAY_QUADRATIC_STRUCTURES
  BRIEF_DOCS "Names of the structures whose cost of a patch grows with the document")
define_property(GLOBAL PROPERTY REPLAY_STRUCTURE_HEADERS
  BRIEF_DOCS "Include lines of the structures' headers, in the same order")
define_property(GLOBAL PROPERTY REPLAY_STRUCTURE_LIBRARIES
  BRIEF_DOCS "Libraries that the listed structures need")

function(replay_add_structure name header)
  cmake_parse_arguments(PARSE_ARGV 2 arg "NOT_IN_SCALE;QUADRATIC" ""
                        "LIBRARIES;DEBIAN")
  if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9]*$")
    message(FATAL_ERROR "replay_add_structure: ${name}: a structure's name "
                        "is ASCII letters and digits, a letter first")
  endif()
  get_property(names GLOBAL PROPERTY REPLAY_STRUCTURES)
  if(name IN_LIST names)
    message(FATAL_ERROR "replay_add_structure: ${name} is listed twice")
  endif()
  list(LENGTH names listed)
  if(listed LESS 2 AND arg_LIBRARIES)
    message(FATAL_ERROR "replay_add_structure: ${name}: the first two "
                        "structures, the baseline and its yardstick, may "
                        "need no library")
  endif()
  foreach(library IN LISTS arg_LIBRARIES)
    if(NOT TARGET ${library})
      list(JOIN arg_DEBIAN " " packages)
      message(STATUS "Skipping ${name} in replay-bench and replay-scale: "
                     "${library} not found (Debian: ${packages})")
      return()
    endif()
  endforeach()
  if(IS_ABSOLUTE "${header}")
    set(include "\"${header}\"")
  else()
    set(include "\"bench/structures/${header}\"")
  endif()
  set_property(GLOBAL APPEND PROPERTY REPLAY_STRUCTURES "${name}")
  if(NOT arg_NOT_IN_SCALE)
    set_property(GLOBAL APPEND PROPERTY REPLAY_SCALE_STRUCTURES "${name}")
  endif()
  if(arg_QUADRATIC)
    set_property(GLOBAL APPEND PROPERTY REPLAY_QUADRATIC_STRUCTURES "${name}")
  endif()
  set_property(GLOBAL APPEND PROPERTY REPLAY_STRUCTURE_HEADERS "${include}")
  set_property(GLOBAL APPEND PROPERTY REPLAY_STRUCTURE_LIBRARIES
               ${arg_LIBRARIES})
endfunction()

function(replay_add_extra_structures entries)
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^([^=]+)=(.+)$")
      message(FATAL_ERROR "REPLAY_EXTRA_STRUCTURES: ${entry}: not "
                          "<Name>=<header>; clear it with "
                          "-DREPLAY_EXTRA_STRUCTURES=")
    endif()
    set(name "${CMAKE_MATCH_1}")
    get_filename_component(header "${CMAKE_MATCH_2}" ABSOLUTE)
    if(NOT EXISTS "${header}")
      message(FATAL_ERROR "REPLAY_EXTRA_STRUCTURES: ${name}: no header "
                          "${header}; clear it with -DREPLAY_EXTRA_STRUCTURES=")
    endif()
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY
                 CMAKE_CONFIGURE_DEPENDS "${header}")
    replay_add_structure("${name}" "${header}")
  endforeach()
endfunction()

function(replay_link_structures target header)
  get_property(names GLOBAL PROPERTY REPLAY_STRUCTURES)
  get_property(scale_names GLOBAL PROPERTY REPLAY_SCALE_STRUCTURES)
  get_property(quadratic_names GLOBAL PROPERTY REPLAY_QUADRATIC_STRUCTURES)
  get_property(includes GLOBAL PROPERTY REPLAY_STRUCTURE_HEADERS)
  get_property(libraries GLOBAL PROPERTY REPLAY_STRUCTURE_LIBRARIES)
  set(include_lines "")
  foreach(include IN LISTS includes)
    string(APPEND include_lines "#include ${include}\n")
  endforeach()
  set(types "")
  set(checks "")
  foreach(name IN LISTS names)
    list(APPEND types "${name}Replay")
    string(APPEND checks "static_assert(${name}Replay::kName == \"${name}\",
              \"${name}Replay::kName is not its registry name ${name}\");\n")
  endforeach()
  list(JOIN types ",\n                                 " types)
  set(scale_types "")
  foreach(name IN LISTS scale_names)
    list(APPEND scale_types "${name}Replay")
  endforeach()
  list(JOIN scale_types ",\n                                   " scale_types)
  set(quadratic "")
  foreach(name IN LISTS quadratic_names)
    string(APPEND quadratic
           "template <>\ninline constexpr bool kQuadratic<${name}Replay> = true;\n")
  endforeach()
  file(CONFIGURE OUTPUT "${header}" CONTENT
"// The structures of this build, in the order of bench/structures/registry.cmake.
// Generated by replay_link_structures() (cmake/ReplayStructures.cmake).
#ifndef REPLAY_BENCH_ALL_STRUCTURES_H_
#define REPLAY_BENCH_ALL_STRUCTURES_H_

#include <string_view>
#include <tuple>

${include_lines}
namespace replay::bench {

using AllStructures = std::tuple<${types}>;
using ScaleStructures = std::tuple<${scale_types}>;

// Whether the cost of a patch grows with the whole document (QUADRATIC).
template <typename S>
inline constexpr bool kQuadratic = false;
${quadratic}
${checks}
}  // namespace replay::bench

#endif  // REPLAY_BENCH_ALL_STRUCTURES_H_
" @ONLY)
  get_filename_component(dir "${header}" DIRECTORY)
  target_include_directories(${target} PRIVATE "${dir}")
  if(libraries)
    list(REMOVE_DUPLICATES libraries)
    target_link_libraries(${target} PRIVATE ${libraries})
  endif()
endfunction()

function(replay_link_structure_roles target header)
  get_property(names GLOBAL PROPERTY REPLAY_STRUCTURES)
  get_property(includes GLOBAL PROPERTY REPLAY_STRUCTURE_HEADERS)
  list(LENGTH names listed)
  if(listed LESS 2)
    message(FATAL_ERROR "replay_link_structure_roles: ${target} sets the "
                        "registry's first structure against its second, and "
                        "the registry lists ${listed}")
  endif()
  list(GET names 0 baseline)
  list(GET names 1 yardstick)
  list(GET includes 0 baseline_include)
  list(GET includes 1 yardstick_include)
  file(CONFIGURE OUTPUT "${header}" CONTENT
"// The first two structures of bench/structures/registry.cmake: the
// baseline, which every report sets the others against, and its yardstick.
// Generated by replay_link_structure_roles() (cmake/ReplayStructures.cmake).
#ifndef REPLAY_BENCH_STRUCTURE_ROLES_H_
#define REPLAY_BENCH_STRUCTURE_ROLES_H_

#include @baseline_include@
#include @yardstick_include@

namespace replay::bench {

using BaselineStructure = @baseline@Replay;
using YardstickStructure = @yardstick@Replay;

static_assert(BaselineStructure::kName == \"@baseline@\",
              \"@baseline@Replay::kName is not its registry name @baseline@\");
static_assert(YardstickStructure::kName == \"@yardstick@\",
              \"@yardstick@Replay::kName is not its registry name @yardstick@\");

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURE_ROLES_H_
" @ONLY)
  get_filename_component(dir "${header}" DIRECTORY)
  target_include_directories(${target} PRIVATE "${dir}")
endfunction()
