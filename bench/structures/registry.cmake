# The structures of replay-bench and replay-scale, one line each, in the
# order of every table and picture: first the baseline, the buffer the
# reports set the others against, then its yardstick, then the rest. A
# structure is a header of this folder in the shape chunk_buffer.h
# describes, and a line here (cmake/ReplayStructures.cmake says what the
# line takes); one with a library needs it found first. REPLAY_EXTRA_STRUCTURES
# adds headers from outside the tree after these.
replay_add_structure(ChunkBuffer chunk_buffer.h)
replay_add_structure(GapBuffer gap_buffer.h)
# The yardstick with the chunk buffer's short moves. Out of replay-scale,
# where its moves are the long ones, the yardstick's own.
replay_add_structure(TunedGapBuffer tuned_gap_buffer.h NOT_IN_SCALE)
replay_add_structure(PlainString plain_string.h QUADRATIC)
replay_add_structure(SgiRope sgi_rope.h)

find_package(absl CONFIG QUIET)
replay_add_structure(AbslCord absl_cord.h
  LIBRARIES absl::cord DEBIAN libabsl-dev)
replay_add_structure(PieceTree piece_tree.h)

# The text buffers of two toolkits, in replay-bench only: one replay of a trace into either takes some hundred times
# the chunk buffer's, so a full bench-report may leave them out with the
# option. -DCMAKE_DISABLE_FIND_PACKAGE_GTK3=TRUE leaves GTK out as
# CMAKE_DISABLE_FIND_PACKAGE_Qt5 does Qt, though pkg-config finds it.
option(REPLAY_BENCH_TOOLKITS
  "Replay into GtkTextBuffer and QTextDocument in replay-bench when found" ON)
if(REPLAY_BENCH_TOOLKITS)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND AND NOT CMAKE_DISABLE_FIND_PACKAGE_GTK3)
    pkg_check_modules(GTK3 QUIET IMPORTED_TARGET GLOBAL gtk+-3.0)
  endif()
  find_package(Qt5 QUIET COMPONENTS Gui)
  replay_add_structure(GtkTextBuffer gtk_text_buffer.h NOT_IN_SCALE
    LIBRARIES PkgConfig::GTK3 DEBIAN libgtk-3-dev)
  replay_add_structure(QTextDocument qt_text_document.h NOT_IN_SCALE
    LIBRARIES Qt5::Gui DEBIAN qtbase5-dev)
else()
  message(STATUS "Skipping GtkTextBuffer and QTextDocument in replay-bench: "
                 "REPLAY_BENCH_TOOLKITS is off")
endif()

replay_add_extra_structures("${REPLAY_EXTRA_STRUCTURES}")
