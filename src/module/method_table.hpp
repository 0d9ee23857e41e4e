// A class's methods, each declared once: its name, its quick path, its
// pybind11 overloads (one per form) and what each form and argument mean.
//
// A method is a struct with
//   static constexpr const char *name;
//   static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs);
//   static void forms(Forms &forms);
// The quick path takes the common calls (positional, plain arguments) and
// answers a new reference (done), null with a Python error set (failed),
// or `not_mine`.  Calls with keywords, and calls the quick path declines,
// go to the overloads, which convert exactly as pybind11 does, raise its
// errors, and generate the signature text that the method's Google-style
// doc is rendered from.  The overloads are tried in the order of `forms`.
//
//   struct Clear {
//       static constexpr const char *name = "clear";
//       static PyObject *quick(PyObject *self, PyObject *const *, Py_ssize_t nargs) {...}
//       static void forms(Forms &forms) { forms.add("Remove every item", [](Self self) {...}); }
//   };
//   MethodTable table;  table.add<Clear, Pop, ...>();
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "list_ops.hpp"

#if VANTOR_REWRITE_DOCSTRINGS
#include "descriptions.hpp"
#include "rewrite.hpp"
#endif

namespace vantor::binding {

namespace py = pybind11;

// What a quick path answers to hand the call to the overloads.
inline char not_mine_tag;
inline PyObject *const not_mine = reinterpret_cast<PyObject *>(&not_mine_tag);

using QuickFunction = PyObject *(*)(PyObject *self, PyObject *const *args, Py_ssize_t nargs);

// Sets the Python error that the C++ exception being handled stands for.
// Call only inside a catch block.
inline void set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (py::error_already_set &error) {
        error.restore();
    } catch (const py::builtin_exception &error) {
        error.set_error();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::length_error &) {  // more elements than a vector can hold
        PyErr_NoMemory();
    } catch (const list::ResizeRefused &error) {
        PyErr_SetString(PyExc_BufferError, error.what());
    } catch (const std::out_of_range &error) {
        PyErr_SetString(PyExc_IndexError, error.what());
    } catch (const std::invalid_argument &error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::exception &error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
}

// Runs `body`; a C++ exception becomes the Python error it stands for, and
// `on_error` the result.
template <typename Result, typename Body>
Result guarded(Result on_error, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        set_error_from_current_exception();
        return on_error;
    }
}

// The same translation for exceptions thrown inside pybind11's overloads.
inline void register_exception_translation() {
    py::register_local_exception_translator([](std::exception_ptr exception) {
        if (exception) {
            try {
                std::rethrow_exception(exception);
            } catch (...) {
                set_error_from_current_exception();
            }
        }
    });
}

// Calls `overloads` with self in front of the arguments (vectorcall form).
inline PyObject *call_overloads(PyObject *overloads, PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                PyObject *kwnames) noexcept {
    const Py_ssize_t total = nargs + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
    PyObject *small[8];
    PyObject **stack = small;
    if (total + 1 > static_cast<Py_ssize_t>(std::size(small))) {
        stack = PyMem_New(PyObject *, static_cast<std::size_t>(total) + 1);
        if (stack == nullptr) {
            return PyErr_NoMemory();
        }
    }
    stack[0] = self;
    std::copy(args, args + total, stack + 1);
    PyObject *const result = PyObject_Vectorcall(overloads, stack, static_cast<std::size_t>(nargs) + 1, kwnames);
    if (stack != small) {
        PyMem_Free(stack);
    }
    return result;
}

// The entry point of the method whose quick path is `Quick`
// (METH_FASTCALL | METH_KEYWORDS), and its overloads.
template <QuickFunction Quick>
struct Dispatch {
    static inline PyObject *overloads = nullptr;

    static PyObject *call(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) noexcept {
        if (kwnames == nullptr) {
            PyObject *const answer = guarded<PyObject *>(nullptr, [&] { return Quick(self, args, nargs); });
            if (answer != not_mine) {
                return answer;
            }
        }
        return call_overloads(overloads, self, args, nargs, kwnames);
    }
};

// Slot adapters onto a method: the slot answers what the method answers.
template <QuickFunction Quick>
PyObject *unary_slot(PyObject *self) {
    return Dispatch<Quick>::call(self, nullptr, 0, nullptr);
}
template <QuickFunction Quick>
PyObject *binary_slot(PyObject *self, PyObject *arg) {
    return Dispatch<Quick>::call(self, &arg, 1, nullptr);
}
// A result that stands for success; null stands for an error.
inline int status_of(PyObject *result) {
    if (result == nullptr) {
        return -1;
    }
    Py_DECREF(result);
    return 0;
}

// A parameter of a form: its name, and what it means in the docs.
struct Arg {
    const char *name;
    const char *description;
};

class MethodTable;

// The forms of one method, in the order pybind11 tries them.
class Forms {
public:
    // One form: the sentence its doc starts with, the function that runs it
    // (taking the class's Self first), and pybind11's extras for it, where
    // an Arg stands for py::arg(name) and gives the argument's description.
    template <typename Function, typename... Extra>
    Forms &add(const char *sentence, Function function, const Extra &...extra) {
        Form form;
        form.sentence = sentence;
        (form.record(extra), ...);
        form.bind = [function, extra...](py::handle scope, py::handle sibling, const char *name,
                                         const char *doc) {
            return py::cpp_function(function, py::name(name), py::is_method(scope), py::sibling(sibling),
                                    pybind_extra(extra)..., doc);
        };
        forms_.push_back(std::move(form));
        return *this;
    }

private:
    friend class MethodTable;

    struct Form {
        std::string sentence;
        std::vector<std::pair<std::string, std::string>> descriptions;  // argument, what it means
        std::function<py::object(py::handle scope, py::handle sibling, const char *name, const char *doc)> bind;

        void record(const Arg &arg) { descriptions.emplace_back(arg.name, arg.description); }
        template <typename Extra>
        void record(const Extra &) {}
    };

    static py::arg pybind_extra(const Arg &arg) { return py::arg(arg.name); }
    template <typename Extra>
    static const Extra &pybind_extra(const Extra &extra) {
        return extra;
    }

    std::vector<Form> forms_;
};

// The methods of one class: the method definitions the class is created
// with, then (`bind`) their overloads and docs.
class MethodTable {
public:
    template <typename... Methods>
    void add() {
        (add_one<Methods>(), ...);
    }

    // The table for Py_tp_methods: stable from the first call on.
    PyMethodDef *definitions() {
        if (definitions_.empty()) {
            for (Method &method : methods_) {
                definitions_.push_back({method.name, method.entry, method.flags, nullptr});
            }
            definitions_.push_back({nullptr, nullptr, 0, nullptr});
        }
        return definitions_.data();
    }

    // Makes each method's overloads as methods of `type` and renders its
    // doc from the signatures they generate; the class must have been
    // created with definitions().
    void bind(PyTypeObject *type) {
        definitions();
        for (std::size_t i = 0; i < methods_.size(); ++i) {
            Method &method = methods_[i];
            py::object function = make_overloads(type, method);
            const char *const generated = reinterpret_cast<PyCFunctionObject *>(function.ptr())->m_ml->ml_doc;
            method.doc = render_doc(generated != nullptr ? generated : "", method);
            definitions_[i].ml_doc = method.doc.c_str();
            Py_XDECREF(*method.overloads);
            *method.overloads = function.release().ptr();
        }
    }

private:
    struct Method {
        const char *name;
        PyCFunction entry;
        int flags;
        PyObject **overloads;
        Forms forms;
        std::string doc;
    };

    template <typename M>
    void add_one() {
        using Entry = Dispatch<&M::quick>;
        for (const Method &other : methods_) {
            if (other.overloads == &Entry::overloads) {  // they would share their overloads
                throw std::logic_error(std::string(M::name) + " and " + other.name + " share a quick path");
            }
        }
        const bool dunder = M::name[0] == '_' && M::name[1] == '_';
        Method method{M::name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&Entry::call)),
                      // A dunder's definition stands in place of the slot's generic wrapper.
                      METH_FASTCALL | METH_KEYWORDS | (dunder ? METH_COEXIST : 0), &Entry::overloads, {}, {}};
        M::forms(method.forms);
        methods_.push_back(std::move(method));
    }

    // The method's built-in function, its forms chained as pybind11 overloads.
    static py::object make_overloads(PyTypeObject *type, Method &method) {
        py::object function;
        const py::handle scope(reinterpret_cast<PyObject *>(type));
        for (const Forms::Form &form : method.forms.forms_) {
            const py::object bound =
                form.bind(scope, function ? function : py::none(), method.name, form.sentence.c_str());
            // pybind11 wraps a method in an instancemethod; keep the function itself.
            function = py::reinterpret_borrow<py::object>(PyInstanceMethod_GET_FUNCTION(bound.ptr()));
        }
        // pybind11 takes __init__ and __setstate__ for its placement-new
        // constructors of its own instances; these are plain methods.
        auto *record = py::reinterpret_borrow<py::capsule>(PyCFunction_GET_SELF(function.ptr()))
                           .get_pointer<py::detail::function_record>();
        for (; record != nullptr; record = record->next) {
            record->is_constructor = false;
        }
        return function;
    }

    static std::string render_doc(const std::string &generated, const Method &method) {
#if VANTOR_REWRITE_DOCSTRINGS
        docstring::ClassDescriptions descriptions;
        const auto &forms = method.forms.forms_;
        for (std::size_t k = 0; k < forms.size(); ++k) {
            for (const auto &[argument, description] : forms[k].descriptions) {
                descriptions.push_back({method.name, argument, description, k + 1});
            }
        }
        return docstring::rewrite_method_doc(generated, descriptions);
#else
        (void)method;
        return generated;
#endif
    }

    std::vector<Method> methods_;
    std::vector<PyMethodDef> definitions_;
};

}  // namespace vantor::binding
