// A method's quick path derived from its forms: the forms tried as
// pybind11 tries its overloads, each argument loaded by its plain loader
// (plain_arguments.hpp), and the first form whose arguments all load run,
// the very function its overload runs, its result converted as the
// overload converts it.  A call it cannot decide without running Python
// code (an argument only pybind11's conversion can load or refuse) is
// `not_mine`, and so is one that no form takes: the overloads then convert
// it, or raise their TypeError.
//
// pybind11 tries the forms of an overloaded method twice: without
// conversions first (an int is no float then), then with them; the derived
// path does the same, so that it picks the form pybind11 would pick.
//
//   struct Pop : QuickFromForms<Pop> {
//       static constexpr const char *name = "pop";
//       template <typename Forms>
//       static void forms(Forms &forms) { forms.add([](Self self, Py_ssize_t index) {...}); }
//   };
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dispatch.hpp"
#include "never_destroyed.hpp"
#include "plain_arguments.hpp"

namespace vantor::binding {

// The defaults of each form of method M, each parameter's (null for none),
// as pybind11 holds them: set as the method table adds the method.
template <typename Method>
struct FormDefaults {
    static inline std::vector<std::vector<PyObject *>> &values = never_destroyed<std::vector<std::vector<PyObject *>>>();
};

// One pass over a method's forms (Method::forms(pass)): the first form
// whose arguments all load, in this pass, runs.
template <typename Method>
class QuickForms {
public:
    QuickForms(PyObject *self, PyObject *const *args, Py_ssize_t nargs, bool converting)
        : self_(self), args_(args), nargs_(nargs), converting_(converting) {}

    template <typename Function>
    VANTOR_QUICK_INLINE QuickForms &add(Function function) {
        if (!decided_) {
            try_form(function, static_cast<py::detail::function_signature_t<Function> *>(nullptr));
        }
        ++form_;
        return *this;
    }

    // Whether a form ran (result() its answer) or the call is the
    // overloads' (result() `not_mine`).
    bool decided() const { return decided_; }
    PyObject *result() const { return result_; }

private:
    template <typename Function, typename Return, typename Self, typename... Parameters>
    VANTOR_QUICK_INLINE void try_form(Function &function, Return (*)(Self, Parameters...)) {
        constexpr auto count = static_cast<Py_ssize_t>(sizeof...(Parameters));
        if (nargs_ > count) {
            return;
        }
        PyObject *const *defaults = nullptr;  // read only for the parameters the call leaves out
        if (nargs_ < count) {
            defaults = FormDefaults<Method>::values[form_].data();
            for (Py_ssize_t k = nargs_; k < count; ++k) {
                if (defaults[k] == nullptr) {
                    return;
                }
            }
        }
        std::tuple<PlainArgument<Parameters>...> arguments;
        const Plain outcome = load_all<Function>(arguments, defaults, std::index_sequence_for<Parameters...>{});
        if (outcome == Plain::unsure) {
            decided_ = true;
            result_ = not_mine;
            return;
        }
        if (outcome == Plain::refused || (outcome == Plain::converting && !converting_)) {
            return;
        }
        decided_ = true;
        result_ = run<Return, std::decay_t<Self>>(function, arguments, std::index_sequence_for<Parameters...>{});
    }

    // Left to right, as pybind11 loads them (all of them, though one is
    // refused), up to one that only Python code could load.
    template <typename Function, typename Arguments, std::size_t... I>
    VANTOR_QUICK_INLINE Plain load_all(Arguments &arguments, [[maybe_unused]] PyObject *const *defaults,
                                       std::index_sequence<I...>) {
        Plain outcome = Plain::exact;
        ((outcome = outcome == Plain::unsure ? outcome
                                             : worse(outcome, load_one<Function, I>(std::get<I>(arguments), defaults))),
         ...);
        return outcome;
    }

    // Parameter I of the form `Function`: the argument given, or its
    // default.  A default (an int or None the table holds, never changed)
    // loads to the same every time: one held by value is loaded once.
    template <typename Function, std::size_t I, typename Argument>
    VANTOR_QUICK_INLINE Plain load_one(Argument &argument, PyObject *const *defaults) {
        if (static_cast<Py_ssize_t>(I) < nargs_) {
            return argument.load(args_[I]);
        }
        if constexpr (std::is_trivially_copyable_v<Argument>) {
            static const std::pair<Argument, Plain> loaded = [defaults] {
                Argument default_argument{};
                const Plain outcome = default_argument.load(defaults[I]);
                return std::pair<Argument, Plain>(default_argument, outcome);
            }();
            argument = loaded.first;
            return loaded.second;
        } else {
            return argument.load(defaults[I]);
        }
    }

    // The form's function on the loaded arguments, its result converted as
    // pybind11 converts a function's result.
    template <typename Return, typename Self, typename Function, typename Arguments, std::size_t... I>
    VANTOR_QUICK_INLINE PyObject *run(Function &function, Arguments &arguments, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<Return>) {
            function(Self{self_}, std::get<I>(arguments).get()...);
            Py_RETURN_NONE;
        } else {
            return py::detail::make_caster<Return>::cast(function(Self{self_}, std::get<I>(arguments).get()...),
                                                         py::return_value_policy::move, py::handle())
                .ptr();
        }
    }

    PyObject *const self_;
    PyObject *const *const args_;
    const Py_ssize_t nargs_;
    const bool converting_;
    std::size_t form_ = 0;
    bool decided_ = false;
    PyObject *result_ = not_mine;
};

// Counts a method's forms (Method::forms(count)): known as it compiles.
struct FormCount {
    std::size_t forms = 0;
    template <typename Function>
    VANTOR_QUICK_INLINE FormCount &add(Function) {
        ++forms;
        return *this;
    }
};

// The quick path of `Method` derived from its forms: pybind11's pass
// without conversions first, where it makes one (several forms), then the
// pass with them.
template <typename Method>
PyObject *quick_from_forms(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
    FormCount count;
    Method::forms(count);
    if (count.forms > 1) {
        QuickForms<Method> exact(self, args, nargs, false);
        Method::forms(exact);
        if (exact.decided()) {
            return exact.result();
        }
    }
    QuickForms<Method> converting(self, args, nargs, true);
    Method::forms(converting);
    return converting.decided() ? converting.result() : not_mine;
}

// The base of a method whose quick path is derived from its forms.
template <typename Method>
struct QuickFromForms {
    static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
        return quick_from_forms<Method>(self, args, nargs);
    }
};

}  // namespace vantor::binding
