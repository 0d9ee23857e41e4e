// What the classes and functions refer to for the life of the process.
#pragma once

#include <utility>

namespace vantor::binding {

// A T made once and never destroyed, for what a class or a function of the
// module refers to (its method definitions, name, doc text, defaults).  A
// static object would be destroyed at exit, and two kinds of code still
// run then: PyPy lets a daemon thread call a method while the process
// exits, after the static destructors, which would reach it through freed
// memory; and a destructor that dropped a Python reference would run after
// the interpreter has gone.  It stays reachable, so a leak check does not
// count it as lost.
//
//   static MethodTable &table = never_destroyed<MethodTable>(std::move(records));
template <typename T, typename... Arguments>
T &never_destroyed(Arguments &&...arguments) {
    return *new T(std::forward<Arguments>(arguments)...);
}

}  // namespace vantor::binding
