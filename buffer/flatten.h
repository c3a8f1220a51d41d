// REPLAY_FLATTEN marks the two functions of the buffer's general path,
// InsertText (insertion.h) and DeleteRange (deletion.h): each is compiled as
// one function with its rows, seeks, pushes and joins inlined into it, as
// the calls between them would cost more than most rows do. That multiplies
// the time it takes to compile each instantiation of the buffer; a build
// that defines REPLAY_NO_FLATTEN (the sanitizer builds, which test what the
// buffer does and time nothing) compiles them as calls. What the buffer does
// is the same either way.
#ifndef REPLAY_BUFFER_FLATTEN_H_
#define REPLAY_BUFFER_FLATTEN_H_

#if defined(REPLAY_NO_FLATTEN)
#define REPLAY_FLATTEN
#else
#define REPLAY_FLATTEN [[gnu::flatten]]
#endif

#endif  // REPLAY_BUFFER_FLATTEN_H_
