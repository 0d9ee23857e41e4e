// A class's methods: each one's record (vector_api.hpp: what it takes and
// means, rendered into its docs and stubs), and its C++ here: its forms,
// pybind11 overloads (one per form of its record), and its quick path.
//
// A method is a struct with
//   static constexpr const char *name;
//   template <typename Forms> static void forms(Forms &forms);
//   static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs);
//   static std::string note(PyObject *const *args, Py_ssize_t nargs);  // optional
//   static void refine(PyObject *const *args, Py_ssize_t nargs);       // optional
// Its forms, in the order pybind11 tries them, are the functions each runs
// (taking the class's Self first); they convert exactly as pybind11 does
// and raise its errors.  The quick path takes the common calls (positional,
// plain arguments) and answers a new reference (done), null with a Python
// error set (failed), or `not_mine`; it is derived from the forms
// (QuickFromForms, quick_forms.hpp), and hand-written only where a method
// answers what no form says.  Calls with keywords, and calls the quick path
// declines, go to the overloads.  The method's record names the forms'
// parameters and gives their defaults, and its Google-style doc and text
// signature are rendered from it.
// A TypeError of theirs, for a positional call, becomes the ConversionError
// that the method's refine throws, if it has one and throws; otherwise it
// gets the method's note, if it has one, appended.
//
//   struct Clear : QuickFromForms<Clear> {
//       static constexpr const char *name = "clear";
//       template <typename Forms>
//       static void forms(Forms &forms) { forms.add([](Self self) {...}); }
//   };
//   MethodTable table(records);  table.add<Clear, Pop, ...>();
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "class_signature.hpp"
#include "dispatch.hpp"
#include "quick_forms.hpp"

#include "method_record.hpp"

namespace vantor::binding {

namespace py = pybind11;

// The parameters of a form, as pybind11 takes them: each parameter of the
// form's record named, with its default, and after them the positional-only
// marker if the record says so (as py::arg, py::arg_v and py::pos_only would
// give them).  A form without parameters gets none.
struct FormArguments {
    const docstring::MethodForm *record;
};

// The Python value of a default as the records write it: None or an integer.
inline py::object default_value(const std::string &text) {
    if (text == "None") {
        return py::none();
    }
    char *end = nullptr;
    auto value = py::reinterpret_steal<py::object>(PyLong_FromString(text.c_str(), &end, 10));
    if (!value || *end != '\0') {
        throw std::logic_error("a default the binding cannot give: " + text);
    }
    return value;
}

}  // namespace vantor::binding

namespace pybind11::detail {

template <>
struct process_attribute<vantor::binding::FormArguments>
    : process_attribute_default<vantor::binding::FormArguments> {
    static void init(const vantor::binding::FormArguments &arguments, function_record *r) {
        const auto &record = *arguments.record;
        if (record.parameters.empty()) {
            return;
        }
        append_self_arg_if_needed(r);
        // Converting, and None accepted: py::arg's defaults.
        for (const auto &parameter : record.parameters) {
            const handle value = parameter.default_value.empty()
                                     ? handle()
                                     : vantor::binding::default_value(parameter.default_value).release();
            r->args.emplace_back(parameter.name.c_str(), nullptr, value, /*convert=*/true, /*none=*/true);
        }
        if (record.positional_only) {
            r->nargs_pos_only = static_cast<std::uint16_t>(r->args.size());
        }
    }
};

}  // namespace pybind11::detail

namespace vantor::binding {

class MethodTable;

// The forms of one method, in the order pybind11 tries them: the function
// each runs (taking the class's Self first).  Its record (vector_api.hpp)
// names its parameters and says what it means; the types of the function's
// parameters and result, as the binding layer names them, must be the
// record's (MethodTable checks them).
class Forms {
public:
    template <typename Function>
    Forms &add(Function function) {
        Form form;
        describe_types(form, static_cast<py::detail::function_signature_t<Function> *>(nullptr));
        form.bind = [function](py::handle scope, py::handle sibling, const char *name,
                               const docstring::MethodForm &record) {
            return py::cpp_function(function, py::name(name), py::is_method(scope), py::sibling(sibling),
                                    FormArguments{&record}, record.sentence.c_str());
        };
        forms_.push_back(std::move(form));
        return *this;
    }

private:
    friend class MethodTable;

    struct Form {
        std::vector<std::string> types;  // of the parameters after self
        std::string returns;
        std::function<py::object(py::handle scope, py::handle sibling, const char *name,
                                 const docstring::MethodForm &record)>
            bind;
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

    template <typename Return, typename Self, typename... Args>
    static void describe_types(Form &form, Return (*)(Self, Args...)) {
        form.types = {type_name<Args>()...};
        form.returns = type_name<std::conditional_t<std::is_void_v<Return>, py::detail::void_type, Return>>();
    }

    std::vector<Form> forms_;
};

// The methods of one class: the method definitions the class is created
// with, then (`bind`) their overloads and docs.
class MethodTable {
public:
    // The table of the class whose methods `records` declare (expanded for
    // the class: docstring::expand).
    explicit MethodTable(std::vector<docstring::MethodRecord> records) : records_(std::move(records)) {}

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
            method.doc = docstring::method_doc(*method.record);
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
        const docstring::MethodRecord *record;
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

    // Whether method M ignores keywords for some instances (static ignores_keywords()).
    template <typename M>
    static constexpr auto has_ignores_keywords(int) -> decltype(&M::ignores_keywords, true) {
        return true;
    }
    template <typename M>
    static constexpr bool has_ignores_keywords(...) {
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
                      METH_FASTCALL | METH_KEYWORDS | (dunder ? METH_COEXIST : 0), &Entry::overloads,
                      &record(M::name), {}, {}};
        M::forms(method.forms);
        check(method);
        // The defaults the quick path fills in, as the overloads get them.
        auto &defaults = FormDefaults<M>::values;
        defaults.clear();
        for (const docstring::MethodForm &form : method.record->forms) {
            std::vector<PyObject *> values;
            for (const docstring::Parameter &parameter : form.parameters) {
                values.push_back(parameter.default_value.empty() ? nullptr
                                                                  : default_value(parameter.default_value).release().ptr());
            }
            defaults.push_back(std::move(values));
        }
        if constexpr (has_note<M>(0)) {
            Entry::note = &M::note;
        }
        if constexpr (has_refine<M>(0)) {
            Entry::refine = &M::refine;
        }
        if constexpr (has_ignores_keywords<M>(0)) {
            Entry::ignores_keywords = &M::ignores_keywords;
        }
        methods_.push_back(std::move(method));
    }

    // The method's built-in function, its forms chained as pybind11 overloads.
    static py::object make_overloads(PyTypeObject *type, Method &method) {
        py::object function;
        const py::handle scope(reinterpret_cast<PyObject *>(type));
        const auto &forms = method.forms.forms_;
        for (std::size_t k = 0; k < forms.size(); ++k) {
            const py::object bound = forms[k].bind(scope, function ? function : py::none(), method.name,
                                                   method.record->forms[k]);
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

public:
    // The record of the method `name`.
    const docstring::MethodRecord &record(const std::string &name) const {
        for (const docstring::MethodRecord &record : records_) {
            if (record.name == name) {
                return record;
            }
        }
        throw std::logic_error("no record declares the method " + name);
    }

private:
    // The method's forms are its record's, in number and in the types of
    // their parameters and results.
    static void check(const Method &method) {
        const auto &forms = method.forms.forms_;
        const auto &declared = method.record->forms;
        const auto fail = [&](const std::string &what) {
            throw std::logic_error(std::string(method.name) + ": " + what);
        };
        if (forms.size() != declared.size()) {
            fail(std::to_string(forms.size()) + " forms added, " + std::to_string(declared.size()) + " declared");
        }
        for (std::size_t k = 0; k < forms.size(); ++k) {
            std::vector<std::string> types;
            for (const docstring::Parameter &parameter : declared[k].parameters) {
                types.push_back(parameter.type);
            }
            if (forms[k].types != types || forms[k].returns != declared[k].returns) {
                fail("form " + std::to_string(k + 1) + " converts other types than its record states");
            }
        }
    }

    std::vector<docstring::MethodRecord> records_;
    std::vector<Method> methods_;
    std::vector<PyMethodDef> definitions_;
};

}  // namespace vantor::binding
