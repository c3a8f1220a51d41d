# The structures of replay-bench and replay-scale, one line each, in the
# order of every table and picture: first the buffer the reports set the
# others against, then its yardstick, then the rest. A structure is a header
# of this folder in the shape chunk_buffer.h describes, and a line here
# (cmake/ReplayStructures.cmake says what the line takes); one with a
# library needs it found first. REPLAY_EXTRA_STRUCTURES adds headers from
# outside the tree after these.
replay_add_structure(ChunkBuffer chunk_buffer.h)
replay_add_structure(GapBuffer gap_buffer.h)
replay_add_structure(PlainString plain_string.h)
replay_add_structure(SgiRope sgi_rope.h)

find_package(absl CONFIG QUIET)
replay_add_structure(AbslCord absl_cord.h
  LIBRARIES absl::cord DEBIAN libabsl-dev)

replay_add_extra_structures("${REPLAY_EXTRA_STRUCTURES}")
