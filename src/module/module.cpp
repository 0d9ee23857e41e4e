// The vantor_pybind extension module: the vector types, the five functions,
// and the argument descriptions used to rewrite their docstrings.
#include <pybind11/pybind11.h>
#include <pybind11/stl_bind.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "vantor.hpp"
#include "vector_guards.hpp"

#if VANTOR_REWRITE_DOCSTRINGS
#include "inject.hpp"
#endif

namespace py = pybind11;

// The vectors are bound classes, never converted from or to Python lists.
PYBIND11_MAKE_OPAQUE(vantor::Vector<double>)
PYBIND11_MAKE_OPAQUE(vantor::Vector<std::int32_t>)
PYBIND11_MAKE_OPAQUE(vantor::Vector<std::uint64_t>)

namespace {

template <typename Vector>
void bind_vector_type(py::module_ &m, const char *name) {
    auto cls = py::bind_vector<Vector>(m, name, py::buffer_protocol(), py::module_local(true));
    vantor::binding::copy_buffers_of_any_stride<Vector>(cls);
    vantor::binding::refuse_resizing_while_exported<Vector>(cls);
}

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

}  // namespace

PYBIND11_MODULE(vantor_pybind, m) {
    m.doc() = "Python binding of Vantor";

    bind_vector_type<vantor::Vector<double>>(m, "VectorDouble");
    bind_vector_type<vantor::Vector<std::int32_t>>(m, "VectorInt");
    bind_vector_type<vantor::Vector<std::uint64_t>>(m, "VectorULongInt");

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
