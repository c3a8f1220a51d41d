// ForEachType: one loop over the types of a std::tuple, for code that does
// the same to each of a fixed list of types: every trace table of the build
// (ForAllTraces in the generated all_traces.h) or every structure the
// benchmark replays into. Nothing is owned; the visitor is called in the
// order of the tuple, once per type.
#ifndef REPLAY_TRACES_FOR_EACH_TYPE_H_
#define REPLAY_TRACES_FOR_EACH_TYPE_H_

#include <tuple>

namespace replay {

namespace for_each_type_internal {

template <typename... T, typename F>
void Visit(std::tuple<T...>*, F& f) {
  (f.template operator()<T>(), ...);
}

}  // namespace for_each_type_internal

// Calls f.template operator()<T>() for each type T of Tuple, in order.
template <typename Tuple, typename F>
void ForEachType(F&& f) {
  for_each_type_internal::Visit(static_cast<Tuple*>(nullptr), f);
}

}  // namespace replay

#endif  // REPLAY_TRACES_FOR_EACH_TYPE_H_
