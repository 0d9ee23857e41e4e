// The vantor_pybind extension module: the vector types, the five functions,
// and the argument descriptions used to rewrite their docstrings.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "vantor.hpp"
#include "vector_binding.hpp"

#if VANTOR_REWRITE_DOCSTRINGS
#include "descriptions.hpp"
#include "inject.hpp"
#endif

namespace py = pybind11;

namespace {

// One member of the overloaded core operation, as a plain function pointer.
template <typename T>
constexpr auto scale_vector_of = static_cast<vantor::Vector<T> (*)(const vantor::Vector<T> &, T)>(
    &vantor::scale_vector);

// Rewrites the docstring of `name` into Google style with these argument
// descriptions; a no-op in builds without docstring rewriting.
void rewrite_docstring(py::module_ &m, const char *name,
                       std::initializer_list<std::pair<const std::string, std::string>> descriptions) {
#if VANTOR_REWRITE_DOCSTRINGS
    vantor::docstring::inject_docstring(m.ptr(), name, vantor::docstring::DescriptionMap(descriptions));
#else
    (void)m, (void)name, (void)descriptions;
#endif
}

constexpr const char *scalar_description = "A scalar number to multiply the list by.";

#if VANTOR_REWRITE_DOCSTRINGS
// What the vector classes' method arguments mean, the same for the three
// classes.  A form number picks one overload of a method, counted from 1 in
// the order the overloads are bound (vector_binding.hpp); none means all.
const vantor::docstring::ClassDescriptions vector_method_descriptions = {
    {"__init__", "arg0", "A one-dimensional buffer of the element type, such as a NumPy array", 1},
    {"__init__", "arg0", "The vector to copy", 3},
    {"__init__", "arg0", "Numbers, each converted to the element type", 4},
    {"__getitem__", "s", "The slice of items to copy"},
    {"__getitem__", "arg0", "The item's index; a negative index counts from the end"},
    {"__setitem__", "arg0", "The item's index; a negative index counts from the end", 1},
    {"__setitem__", "arg1", "The new value", 1},
    {"__setitem__", "arg0", "The slice of items to replace", 2},
    {"__setitem__", "arg1", "A vector of as many items as the slice selects", 2},
    {"__delitem__", "arg0", "The item's index; a negative index counts from the end", 1},
    {"__delitem__", "arg0", "The slice of items to delete", 2},
    {"__contains__", "x", "The value to look for"},
    {"__eq__", "arg0", "The vector to compare with"},
    {"__ne__", "arg0", "The vector to compare with"},
    {"append", "x", "The value to add"},
    {"extend", "L", "The vector whose items to add", 1},
    {"extend", "L", "Numbers to add, each converted to the element type", 2},
    {"insert", "i", "The index to insert before; a negative index counts from the end"},
    {"insert", "x", "The value to insert"},
    {"pop", "i", "The item's index; a negative index counts from the end"},
    {"remove", "x", "The value to remove"},
    {"count", "x", "The value to count"},
    {"__reduce_ex__", "protocol", "The pickle protocol"},
    {"__setstate__", "state", "The state that __reduce_ex__ returned"},
    {"__deepcopy__", "memo", "The copy module's record of the objects already copied"},
};
#endif

// Rewrites the docstrings of the class's methods into Google style; a
// no-op in builds without docstring rewriting.
void rewrite_method_docstrings(py::module_ &m, const char *class_name) {
#if VANTOR_REWRITE_DOCSTRINGS
    const py::object cls = m.attr(class_name);
    const py::object methods = py::reinterpret_borrow<py::object>(
        reinterpret_cast<PyTypeObject *>(cls.ptr())->tp_dict);
    for (const auto item : py::reinterpret_borrow<py::dict>(methods)) {
        if (Py_TYPE(item.second.ptr()) == &PyMethodDescr_Type) {
            vantor::docstring::inject_method_docstring(cls.ptr(), item.first.cast<std::string>(),
                                                       vector_method_descriptions);
        }
    }
#else
    (void)m, (void)class_name;
#endif
}

// The vector classes' doc texts.
constexpr const char *vector_double_doc = R"(A list of 64-bit floats (C++ double), held in one native vector.

It behaves like a Python list of floats, pickles and copies, and exports
its elements in place as a one-dimensional, writable buffer of format "d"
(NumPy's float64).

Example:
    >>> import numpy as np
    >>> np.asarray(vantor_pybind.VectorDouble([1.5, 2.0])) * 2
    array([3., 4.])
)";

constexpr const char *vector_int_doc = R"(A list of 32-bit signed integers (C++ int32_t), held in one native vector.

It behaves like a Python list of ints from -2**31 to 2**31 - 1, pickles
and copies, and exports its elements in place as a one-dimensional,
writable buffer of format "i" (NumPy's int32).

Example:
    >>> import numpy as np
    >>> np.asarray(vantor_pybind.VectorInt([1, -2])) * 2
    array([ 2, -4], dtype=int32)
)";

constexpr const char *vector_ulong_int_doc = R"(A list of 64-bit unsigned integers (C++ uint64_t), held in one native vector.

It behaves like a Python list of ints from 0 to 2**64 - 1, pickles and
copies, and exports its elements in place as a one-dimensional, writable
buffer of format "Q" (NumPy's uint64).

Example:
    >>> import numpy as np
    >>> np.asarray(vantor_pybind.VectorULongInt([1, 2])) * 2
    array([2, 4], dtype=uint64)
)";

// The binding layer's state lives in the main interpreter: taking it from a
// subinterpreter would wait forever for the main interpreter's lock.
bool in_main_interpreter() { return PyThreadState_Get()->interp == PyInterpreterState_Main(); }

void define_module(py::module_ &m);

py::module_::module_def module_definition;

}  // namespace

// The module's entry: the binding layer's version gate, then the module
// body; any exception fails the import with ImportError.
PYBIND11_PLUGIN_IMPL(vantor_pybind) {
    PYBIND11_CHECK_PYTHON_VERSION
    if (!in_main_interpreter()) {
        PyErr_SetString(PyExc_ImportError,
                        "vantor_pybind cannot be imported in a subinterpreter; import it in the main interpreter");
        return nullptr;
    }
    PYBIND11_ENSURE_INTERNALS_READY
    auto m = py::module_::create_extension_module("vantor_pybind", nullptr, &module_definition);
    try {
        define_module(m);
        return m.ptr();
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
}

namespace {

void define_module(py::module_ &m) {
    m.doc() = "Python binding of Vantor";

    vantor::binding::VectorBinding<double>::bind(m, vector_double_doc);
    vantor::binding::VectorBinding<std::int32_t>::bind(m, vector_int_doc);
    vantor::binding::VectorBinding<std::uint64_t>::bind(m, vector_ulong_int_doc);
    for (const char *name : {"VectorDouble", "VectorInt", "VectorULongInt"}) {
        rewrite_method_docstrings(m, name);
    }

    m.def("hello", &vantor::greet, "Says hello to name", py::arg("name"));
    rewrite_docstring(m, "hello", {{"name", "The name to say hello with"}});

    m.def("multiply_by_scalar_double", scale_vector_of<double>, "Multiplies a double vector",
          py::arg("vec"), py::arg("scalar"));
    m.def("multiply_by_scalar_int", scale_vector_of<std::int32_t>, "Multiplies an int vector",
          py::arg("vec"), py::arg("scalar"));
    m.def("multiply_by_scalar_size_t", scale_vector_of<std::uint64_t>, "Multiplies a size_t vector",
          py::arg("vec"), py::arg("scalar"));
    // Each rewrite follows the last registration under its function's name.
    rewrite_docstring(m, "multiply_by_scalar_double",
                      {{"vec", "A list of double numbers "}, {"scalar", scalar_description}});
    rewrite_docstring(m, "multiply_by_scalar_int",
                      {{"vec", "A list of int numbers "}, {"scalar", scalar_description}});
    rewrite_docstring(m, "multiply_by_scalar_size_t",
                      {{"vec", "A list of size_t numbers "}, {"scalar", scalar_description}});

    m.def("get_vantor_version", &vantor::version_text, "Get Vantor Version");
    m.attr("__version__") = VANTOR_PYBIND_VERSION;  // the distribution's version, from pyproject.toml
}

}  // namespace
