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
// go to the overloads, which convert exactly as pybind11 does and raise its
// errors.  The overloads are tried in the order of `forms`; each form's
// record (see Forms) is what the method's Google-style doc and text
// signature are rendered from.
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

#include <functional>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "class_signature.hpp"
#include "dispatch.hpp"

#include "function_doc.hpp"
#if VANTOR_REWRITE_DOCSTRINGS
#include "renderer.hpp"
#include "text_signature.hpp"
#endif

namespace vantor::binding {

namespace py = pybind11;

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

// The forms of one method, in the order pybind11 tries them, and the record
// of each that its docs are rendered from: the sentence, each parameter's
// name, default and description (from its Arg), its type and the return
// type as the binding layer names them (from the C++ types of the form's
// function, at compile time), and whether its parameters are positional only.
class Forms {
public:
    // One form: the sentence its doc starts with, the function that runs it
    // (taking the class's Self first), and pybind11's extras for it, where
    // an Arg stands for py::arg(name) and gives the argument's description.
    template <typename Function, typename... Extra>
    Forms &add(const char *sentence, Function function, const Extra &...extra) {
        Form form;
        form.record.description = sentence;
        describe_types(form.record, static_cast<py::detail::function_signature_t<Function> *>(nullptr));
        std::size_t at = 0;
        (form.describe(extra, at), ...);
        if (at != form.record.args.size()) {
            throw std::logic_error(std::string("a form of \"") + sentence + "\" names " + std::to_string(at) +
                                   " of its " + std::to_string(form.record.args.size()) + " parameters");
        }
        form.positional_only = (std::is_same_v<Extra, py::pos_only> || ...);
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
        docstring::FunctionDoc record;  // its name is the method's, set by the table
        bool positional_only = false;
        std::function<py::object(py::handle scope, py::handle sibling, const char *name, const char *doc)> bind;

        void describe(const Arg &arg, std::size_t &at) { name(arg.name, arg.description, at); }
        template <typename Value>
        void describe(const OptionalArg<Value> &arg, std::size_t &at) {
            docstring::ArgDoc *const named = name(arg.name, arg.description, at);
            if (named != nullptr) {
                named->default_value = py::repr(pybind_extra(arg).value).template cast<std::string>();
            }
        }
        template <typename Extra>
        void describe(const Extra &, std::size_t &) {}

        docstring::ArgDoc *name(const char *name, const char *description, std::size_t &at) {
            docstring::ArgDoc *const arg = at < record.args.size() ? &record.args[at] : nullptr;
            ++at;
            if (arg != nullptr) {
                arg->name = name;
                arg->description = description;
            }
            return arg;
        }
    };

    // The binding layer's name of a C++ parameter or result type, as its
    // signatures write it.  The module's own types have fixed names (no
    // placeholder for a registered class).
    template <typename Type>
    static std::string type_name() {
        const std::string text = py::detail::make_caster<Type>::name.text;
        if (text.find('%') != std::string::npos) {
            throw std::logic_error("a method's parameter or result has a registered class's type: " + text);
        }
        return text;
    }

    // The parameters after self, and the result.
    template <typename Return, typename Self, typename... Args>
    static void describe_types(docstring::FunctionDoc &record, Return (*)(Self, Args...)) {
        record.args = {docstring::ArgDoc{"", type_name<Args>(), "", "", ""}...};
        record.returns.type = type_name<std::conditional_t<std::is_void_v<Return>, py::detail::void_type, Return>>();
    }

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
#if VANTOR_REWRITE_DOCSTRINGS
            method.doc = text_signature(method) + render_doc(method);
#else
            const char *const generated = reinterpret_cast<PyCFunctionObject *>(function.ptr())->m_ml->ml_doc;
            method.doc = generated != nullptr ? generated : "";
#endif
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
        for (Forms::Form &form : method.forms.forms_) {
            form.record.name = M::name;
        }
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
                form.bind(scope, function ? function : py::none(), method.name, form.record.description.c_str());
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

#if VANTOR_REWRITE_DOCSTRINGS
    // The block "NAME(PARAMS)\n--\n\n" that CPython reads the method's
    // __text_signature__ from: a method of one form has its form's, one of
    // several the parameters its forms.signature() states, or none.
    static std::string text_signature(const Method &method) {
        const auto &forms = method.forms.forms_;
        if (!method.forms.signature_.empty()) {
            return std::string(method.name) + method.forms.signature_ + "\n--\n\n";
        }
        if (forms.size() != 1) {
            return "";
        }
        const docstring::FunctionDoc &record = forms.front().record;
        return docstring::text_signature_block(record, true, forms.front().positional_only ? record.args.size() : 0);
    }

    static std::string render_doc(const Method &method) {
        std::vector<docstring::FunctionDoc> records;
        for (const Forms::Form &form : method.forms.forms_) {
            records.push_back(form.record);
        }
        return docstring::render_method_doc(records);
    }
#endif

    std::vector<Method> methods_;
    std::vector<PyMethodDef> definitions_;
};

}  // namespace vantor::binding
