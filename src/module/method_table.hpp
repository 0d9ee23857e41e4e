// A class's methods, each declared once: its name, its quick path, its
// pybind11 overloads (one per form) and what each form and argument mean.
//
// A method is a struct with
//   static constexpr const char *name;
//   static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs);
//   static void forms(Forms &forms);
//   static std::string note(PyObject *const *args, Py_ssize_t nargs);  // optional
//   static void refine(PyObject *const *args, Py_ssize_t nargs);       // optional
// The quick path takes the common calls (positional, plain arguments) and
// answers a new reference (done), null with a Python error set (failed),
// or `not_mine`.  Calls with keywords, and calls the quick path declines,
// go to the overloads, which convert exactly as pybind11 does, raise its
// errors, and generate the signature text that the method's Google-style
// doc is rendered from.  The overloads are tried in the order of `forms`.
// A TypeError of theirs, for a positional call, becomes the ConversionError
// that the method's refine throws, if it has one and throws; otherwise it
// gets the method's note, if it has one, appended.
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
#include <cstring>
#include <cxxabi.h>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "elements.hpp"
#include "errors.hpp"
#include "list_ops.hpp"

#if VANTOR_REWRITE_DOCSTRINGS
#include "descriptions.hpp"
#include "rewrite.hpp"
#include "text_signature.hpp"
#endif

// A function that catches abi::__forced_unwind to let it go on.
#define VANTOR_FORCED_UNWIND_HANDLER __attribute__((no_sanitize("null")))
// The handler that lets a forced unwind go on, and the one for every other
// exception after it.  Only libstdc++ names the forced unwind.  libc++abi
// (the release wheels' zig build) has no type for it, runs a catch (...)
// for it (a foreign exception to it) and cannot rethrow it: the process
// would end.  There the catch-all is every std::exception, which every
// exception the module and pybind11 throw is, so that the unwind passes.
#if defined(__GLIBCXX__)
#define VANTOR_LET_FORCED_UNWIND_GO_ON \
    catch (abi::__forced_unwind &) {   \
        throw;                         \
    }
#define VANTOR_ANY_EXCEPTION ...
#else
#define VANTOR_LET_FORCED_UNWIND_GO_ON
#define VANTOR_ANY_EXCEPTION const std::exception &
#endif

namespace vantor::binding {

namespace py = pybind11;

// What a quick path answers to hand the call to the overloads.
inline char not_mine_tag;
inline PyObject *const not_mine = reinterpret_cast<PyObject *>(&not_mine_tag);

using QuickFunction = PyObject *(*)(PyObject *self, PyObject *const *args, Py_ssize_t nargs);

// The class of the vectors whose resize was refused, for its message.
inline const char *refusing_class(const list::ResizeRefused &error) {
    if (*error.element == typeid(double)) {
        return ElementTraits<double>::class_name;
    }
    if (*error.element == typeid(std::int32_t)) {
        return ElementTraits<std::int32_t>::class_name;
    }
    if (*error.element == typeid(std::uint64_t)) {
        return ElementTraits<std::uint64_t>::class_name;
    }
    return "the vector";
}

// Sets the Python error that the C++ exception being handled stands for.
// Call only inside a catch block.  A thread's forced unwind (below) is not
// an error: it goes on.
VANTOR_FORCED_UNWIND_HANDLER inline void set_error_from_current_exception() {
    try {
        throw;
    }
    VANTOR_LET_FORCED_UNWIND_GO_ON
    catch (py::error_already_set &error) {
        error.restore();
    } catch (const py::builtin_exception &error) {
        error.set_error();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::length_error &) {  // more elements than a vector can hold
        PyErr_NoMemory();
    } catch (const ConversionFailure &failure) {
        set_conversion_error(failure);
    } catch (const list::ResizeRefused &error) {
        try {
            PyErr_SetString(PyExc_BufferError, error.message(refusing_class(error)).c_str());
        } catch (const std::bad_alloc &) {  // no memory for the longer text
            PyErr_SetString(PyExc_BufferError, error.what());
        }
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
//
// One unwind passes through: the forced unwind with which the interpreter
// ends a thread that takes its lock back while it exits (pthread_exit, up
// to CPython 3.13), as a daemon thread does that returns from a multiply
// then.  That thread has no thread state: no Python error may be set and
// no reference dropped on its way out, and it must reach the thread's
// start, so neither this function nor any entry point above it is
// noexcept (a noexcept frame would end the process on the way).
//
// The forced unwind has no exception object: UndefinedBehaviorSanitizer's
// null check would report the (unused) reference its handler binds.
template <typename Result, typename Body>
VANTOR_FORCED_UNWIND_HANDLER Result guarded(Result on_error, Body &&body) {
    try {
        return body();
    }
    VANTOR_LET_FORCED_UNWIND_GO_ON
    catch (VANTOR_ANY_EXCEPTION) {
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

// What a method adds to the TypeError of its overloads, given the
// positional arguments: "" for nothing.
using NoteFunction = std::string (*)(PyObject *const *args, Py_ssize_t nargs);

// Adds what `note` says of the arguments to the message of the pending
// TypeError.  The error is set aside while the note is made.
// Not noexcept: a note may run Python code (a value's __index__ or
// __repr__), through which a forced unwind passes (see guarded()).
inline void amend_type_error(NoteFunction note, PyObject *const *args, Py_ssize_t nargs) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    const std::string text = guarded(std::string(), [&] { return note(args, nargs); });
    PyErr_Clear();
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject *const message = text.empty() || value == nullptr ? nullptr : PyObject_Str(value);
    if (message == nullptr) {
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        return;
    }
    PyErr_Format(PyExc_TypeError, "%U%s", message, text.c_str());
    Py_DECREF(message);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

// What a method may put in place of the TypeError of its overloads, given
// the positional arguments: it throws the ConversionFailure that says which
// argument could not be converted, or returns when it has none to say.
using RefineFunction = void (*)(PyObject *const *args, Py_ssize_t nargs);

// Puts the ConversionError that `refine` throws in place of the pending
// TypeError; the TypeError stands when it throws nothing, or anything else.
// Not noexcept, as amend_type_error.
inline void refine_type_error(RefineFunction refine, PyObject *const *args, Py_ssize_t nargs) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    const bool refined = guarded(true, [&] { return refine(args, nargs), false; }) &&
                         conversion_error != nullptr && PyErr_ExceptionMatches(conversion_error);
    if (!refined) {
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        return;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

// The entry point of the method whose quick path is `Quick`
// (METH_FASTCALL | METH_KEYWORDS), and its overloads.
template <QuickFunction Quick>
struct Dispatch {
    static inline PyObject *overloads = nullptr;
    static inline NoteFunction note = nullptr;
    static inline RefineFunction refine = nullptr;

    // Not noexcept: a forced unwind passes (see guarded()).
    static PyObject *call(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (kwnames == nullptr) {
            PyObject *const answer = guarded<PyObject *>(nullptr, [&] { return Quick(self, args, nargs); });
            if (answer != not_mine) {
                return answer;
            }
        }
        PyObject *const result = call_overloads(overloads, self, args, nargs, kwnames);
        if (result == nullptr && refine != nullptr && kwnames == nullptr && PyErr_Occurred() == PyExc_TypeError) {
            refine_type_error(refine, args, nargs);
        }
        if (result == nullptr && note != nullptr && PyErr_Occurred() == PyExc_TypeError) {
            amend_type_error(note, args, nargs);
        }
        return result;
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

// The class's __signature__, for inspect.signature(cls) from CPython 3.13
// on, whose inspect cannot bind a method descriptor __init__ to the class
// and raises TypeError: the text `parameters`, which 3.13's inspect reads
// there; 3.14's takes a Signature object only, and gets the __init__'s
// without its self.  A subclass that defines its own __init__ or __new__,
// an instance, and older versions (which read the class's
// __text_signature__) see None.
class ClassSignature {
public:
    static void install(PyTypeObject *type, const std::string &parameters) {
        auto descriptor = py::reinterpret_steal<py::object>(PyType_GenericAlloc(descriptor_type(), 0));
        if (!descriptor) {
            throw py::error_already_set();
        }
        auto &fields = *reinterpret_cast<Object *>(descriptor.ptr());
        fields.owner = reinterpret_cast<PyObject *>(type);  // the class holds the descriptor
        fields.text = py::str(parameters).release().ptr();
        py::setattr(py::handle(fields.owner), "__signature__", descriptor);
    }

private:
    struct Object {
        PyObject_HEAD
        PyObject *owner;
        PyObject *text;
    };

    // The descriptor's answer for `cls`, which may be anything a caller
    // passes to __get__: a class that is not the owner's, a built-in type,
    // or no type at all (TypeError, as for other descriptors).
    static PyObject *get(PyObject *self, PyObject *instance, PyObject *cls) {
        const Object &fields = *reinterpret_cast<Object *>(self);
        if (cls != nullptr && cls != Py_None && !PyType_Check(cls)) {
            PyErr_Format(PyExc_TypeError, "__signature__.__get__(instance, owner): owner must be a type, not %.200s",
                         Py_TYPE(cls)->tp_name);
            return nullptr;
        }
        if ((instance != nullptr && instance != Py_None) || cls == nullptr || cls == Py_None ||
            PY_VERSION_HEX < 0x030D0000) {
            Py_RETURN_NONE;
        }
        // Looking a name up in a class's dict may run Python code (a key's
        // __eq__) that changes the classes: the MRO is held, and each dict.
        const auto mro = py::reinterpret_borrow<py::object>(reinterpret_cast<PyTypeObject *>(cls)->tp_mro);
        for (Py_ssize_t i = 0; mro && i < PyTuple_GET_SIZE(mro.ptr()); ++i) {
            PyObject *const base = PyTuple_GET_ITEM(mro.ptr(), i);
            if (base == fields.owner) {
                if (PY_VERSION_HEX >= 0x030E0000) {
                    return init_signature(fields.owner);
                }
                Py_INCREF(fields.text);
                return fields.text;
            }
            const int defines = defines_constructor(base);
            if (defines < 0) {
                return nullptr;
            }
            if (defines == 1) {
                break;
            }
        }
        Py_RETURN_NONE;
    }

    // Whether the class `base` defines __init__ or __new__ itself: 1 or 0,
    // or -1 with the error set.
    static int defines_constructor(PyObject *base) noexcept {
        if (!PyType_Check(base)) {
            return 0;
        }
        // The class's own namespace; a built-in type's is not in tp_dict
        // from CPython 3.12 on.
#if PY_VERSION_HEX >= 0x030C0000
        PyObject *const dict = PyType_GetDict(reinterpret_cast<PyTypeObject *>(base));
#else
        PyObject *const dict = reinterpret_cast<PyTypeObject *>(base)->tp_dict;
        Py_XINCREF(dict);
#endif
        if (dict == nullptr) {
            return PyErr_Occurred() != nullptr ? -1 : 0;
        }
        int found = 0;
        for (const char *name : {"__init__", "__new__"}) {
            PyObject *const key = PyUnicode_InternFromString(name);
            found = key == nullptr ? -1 : PyDict_Contains(dict, key);
            Py_XDECREF(key);
            if (found != 0) {
                break;
            }
        }
        Py_DECREF(dict);
        return found;
    }

    // inspect.signature(owner.__init__) without its first parameter, or null
    // with the error set.
    static PyObject *init_signature(PyObject *owner) noexcept {
        return guarded<PyObject *>(nullptr, [&] {
            const py::object signature =
                py::module_::import("inspect").attr("signature")(py::handle(owner).attr("__init__"));
            py::list parameters(signature.attr("parameters").attr("values")());
            parameters.attr("pop")(0);
            return signature.attr("replace")(py::arg("parameters") = parameters).release().ptr();
        });
    }

    static void dealloc(PyObject *self) {
        PyTypeObject *const type = Py_TYPE(self);
        Py_XDECREF(reinterpret_cast<Object *>(self)->text);
        type->tp_free(self);
        Py_DECREF(type);
    }

    static PyTypeObject *descriptor_type() {
        static PyTypeObject *type = [] {
            static PyType_Slot slots[] = {
                {Py_tp_descr_get, reinterpret_cast<void *>(get)},
                {Py_tp_dealloc, reinterpret_cast<void *>(dealloc)},
                {0, nullptr},
            };
            static PyType_Spec spec = {"vantor_pybind.class_signature", static_cast<int>(sizeof(Object)), 0,
                                       Py_TPFLAGS_DEFAULT, slots};
            auto *const made = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&spec));
            if (made == nullptr) {
                throw py::error_already_set();
            }
            made->tp_new = nullptr;  // made by install() only
            return made;
        }();
        return type;
    }
};

// A parameter of a form: its name, and what it means in the docs.
struct Arg {
    const char *name;
    const char *description;
};

// A parameter with a default value.
template <typename Value>
struct OptionalArg {
    const char *name;
    const char *description;
    Value value;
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

    // The parameters inspect shows for a method of several forms, which
    // has no signature of its own otherwise (a method of one form has the
    // form's): forms.signature("($self, iterable=(), /)").
    Forms &signature(std::string parameters) {
        signature_ = std::move(parameters);
        return *this;
    }

private:
    friend class MethodTable;

    struct Form {
        std::string sentence;
        std::vector<std::pair<std::string, std::string>> descriptions;  // argument, what it means
        std::function<py::object(py::handle scope, py::handle sibling, const char *name, const char *doc)> bind;

        void record(const Arg &arg) { descriptions.emplace_back(arg.name, arg.description); }
        template <typename Value>
        void record(const OptionalArg<Value> &arg) {
            descriptions.emplace_back(arg.name, arg.description);
        }
        template <typename Extra>
        void record(const Extra &) {}
    };

    static py::arg pybind_extra(const Arg &arg) { return py::arg(arg.name); }
    template <typename Value>
    static py::arg_v pybind_extra(const OptionalArg<Value> &arg) {
        return py::arg(arg.name) = arg.value;
    }
    template <typename Extra>
    static const Extra &pybind_extra(const Extra &extra) {
        return extra;
    }

    std::vector<Form> forms_;
    std::string signature_;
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
            const std::string signature = text_signature(generated != nullptr ? generated : "", method);
            method.doc = signature + render_doc(generated != nullptr ? generated : "", method);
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

    // Whether method M amends its overloads' TypeError (static note()).
    template <typename M>
    static constexpr auto has_note(int) -> decltype(&M::note, true) {
        return true;
    }
    template <typename M>
    static constexpr bool has_note(...) {
        return false;
    }

    // Whether method M refines its overloads' TypeError (static refine()).
    template <typename M>
    static constexpr auto has_refine(int) -> decltype(&M::refine, true) {
        return true;
    }
    template <typename M>
    static constexpr bool has_refine(...) {
        return false;
    }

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
        if constexpr (has_note<M>(0)) {
            Entry::note = &M::note;
        }
        if constexpr (has_refine<M>(0)) {
            Entry::refine = &M::refine;
        }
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

    // The block "NAME(PARAMS)\n--\n\n" that CPython reads the method's
    // __text_signature__ from, or nothing.
    static std::string text_signature(const std::string &generated, const Method &method) {
        if (!method.forms.signature_.empty()) {
            return std::string(method.name) + method.forms.signature_ + "\n--\n\n";
        }
#if VANTOR_REWRITE_DOCSTRINGS
        return docstring::method_text_signature(generated);
#else
        (void)generated;
        return "";
#endif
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
