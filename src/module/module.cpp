// The vantor_pybind extension module: the vector types, the five functions,
// and the argument descriptions used to rewrite their docstrings.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "number_casters.hpp"
#include "threads.hpp"
#include "vantor.hpp"
#include "functions.hpp"
#include "exception_translation.hpp"
#include "method_table.hpp"
#include "vector_methods.hpp"

#if VANTOR_REWRITE_DOCSTRINGS
#include "descriptions.hpp"
#include "inject.hpp"
#endif

namespace py = pybind11;

namespace {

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
// subinterpreter would wait forever for the main interpreter's lock.  PyPy
// has no subinterpreters (nor PyInterpreterState_Main): there is only the
// main one.
#ifdef PYPY_VERSION
bool in_main_interpreter() { return true; }
#else
bool in_main_interpreter() { return PyThreadState_Get()->interp == PyInterpreterState_Main(); }
#endif

void define_module(py::module_ &m);

// What the first run of the module's body made: every name it set.  Each
// later import in this process (a re-import after the module left
// sys.modules, the same library loaded again through another path) gets
// the same classes and functions, so that vectors of every copy are of the
// one class.
PyObject *contents = nullptr;
bool body_ran = false;

int exec_module(PyObject *module) noexcept {
    if (!in_main_interpreter()) {
        PyErr_SetString(PyExc_ImportError,
                        "vantor_pybind cannot be imported in a subinterpreter; import it in the main interpreter");
        return -1;
    }
    if (contents != nullptr) {
        return PyDict_Update(PyModule_GetDict(module), contents);
    }
    if (body_ran) {
        PyErr_SetString(PyExc_ImportError, "vantor_pybind failed to initialise earlier in this process");
        return -1;
    }
    body_ran = true;
    try {
        PYBIND11_ENSURE_INTERNALS_READY
        // The thread limit reads the environment: here, with the lock held,
        // not first in a multiply that has let go of it while another
        // thread may change os.environ.
        vantor::thread_limit();
        auto m = py::reinterpret_borrow<py::module_>(module);
        const py::dict before = py::reinterpret_borrow<py::dict>(PyModule_GetDict(module)).attr("copy")();
        define_module(m);
        py::dict made;
        for (const auto item : py::reinterpret_borrow<py::dict>(PyModule_GetDict(module))) {
            if (!before.contains(item.first) || py::str(item.first).equal(py::str("__doc__"))) {
                made[item.first] = item.second;
            }
        }
        contents = made.release().ptr();
        return 0;
    } catch (py::error_already_set &error) {
        py::raise_from(error, PyExc_ImportError, "initialization failed");
    } catch (const std::exception &error) {
        PyErr_SetString(PyExc_ImportError, error.what());
    }
    return -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(exec_module)},
#if PY_VERSION_HEX >= 0x030C0000
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#if PY_VERSION_HEX >= 0x030D0000
    {Py_mod_gil, Py_MOD_GIL_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "vantor_pybind", nullptr, 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

// The module's entry: the binding layer's version gate, then the module
// definition, whose body (exec_module) the import machinery runs; any
// exception fails the import with ImportError.
extern "C" PYBIND11_EXPORT PyObject *PyInit_vantor_pybind() {
    PYBIND11_CHECK_PYTHON_VERSION
    return PyModuleDef_Init(&module_definition);
}

namespace {

void define_module(py::module_ &m) {
    m.doc() = "Python binding of Vantor";

    vantor::binding::register_exception_translation();
    vantor::binding::bind_vector_class<double>(m, vector_double_doc);
    vantor::binding::bind_vector_class<std::int32_t>(m, vector_int_doc);
    vantor::binding::bind_vector_class<std::uint64_t>(m, vector_ulong_int_doc);
    vantor::binding::create_error_classes(m);

    using namespace vantor::binding;
    m.def("hello", &vantor::greet, "Says hello to name", py::arg("name"));
    own_function<hello_quick>(m, "hello");
    rewrite_docstring(m, "hello", {{"name", "The name to say hello with"}});

    m.def("multiply_by_scalar_double", multiply_converted<double>, "Multiplies a double vector", py::arg("vec"),
          py::arg("scalar"));
    own_function<multiply_quick<double>, multiply_converted_call<double>>(m, "multiply_by_scalar_double",
                                                                          multiply_note<double>);
    m.def("multiply_by_scalar_int", multiply_converted<std::int32_t>, "Multiplies an int vector", py::arg("vec"),
          py::arg("scalar"));
    own_function<multiply_quick<std::int32_t>, multiply_converted_call<std::int32_t>>(m, "multiply_by_scalar_int",
                                                                                      multiply_note<std::int32_t>);
    m.def("multiply_by_scalar_size_t", multiply_converted<std::uint64_t>, "Multiplies a size_t vector",
          py::arg("vec"), py::arg("scalar"));
    own_function<multiply_quick<std::uint64_t>, multiply_converted_call<std::uint64_t>>(
        m, "multiply_by_scalar_size_t", multiply_note<std::uint64_t>);
    // Each rewrite follows the last registration under its function's name.
    rewrite_docstring(m, "multiply_by_scalar_double",
                      {{"vec", "A list of double numbers "}, {"scalar", scalar_description}});
    rewrite_docstring(m, "multiply_by_scalar_int",
                      {{"vec", "A list of int numbers "}, {"scalar", scalar_description}});
    rewrite_docstring(m, "multiply_by_scalar_size_t",
                      {{"vec", "A list of size_t numbers "}, {"scalar", scalar_description}});

    m.def("get_vantor_version", &vantor::version_text, "Get Vantor Version");
    own_function<version_quick>(m, "get_vantor_version");
#if VANTOR_REWRITE_DOCSTRINGS
    // Its generated text stays; only inspect learns its signature.
    vantor::docstring::inject_text_signature(m.ptr(), "get_vantor_version");
#endif
    m.attr("__version__") = VANTOR_PYBIND_VERSION;  // the distribution's version, from pyproject.toml
}

}  // namespace
