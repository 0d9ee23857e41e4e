// Two guards over the list-like vector classes that pybind11's vector
// binding makes:
//   - a buffer constructor that copies a one-dimensional buffer of any
//     stride, 0 and negative strides included (the binding's own steps a
//     pointer by the stride and so copies no item when the stride is 0);
//   - resizing refused with BufferError while a buffer export of the vector
//     lives, as a bytearray does, since resizing may move the elements
//     and leave the export pointing at released storage.
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <unordered_map>

namespace vantor::binding {

namespace py = pybind11;

// Adds, ahead of the binding's own, the constructor from a buffer, with the
// same positional parameter, checks and messages: a one-dimensional buffer
// whose item size equals the element's and whose format denotes the element
// type.  The binding's overload stays listed but is never reached.
template <typename Vector, typename Class>
void copy_buffers_of_any_stride(Class &cls) {
    using T = typename Vector::value_type;
    cls.def(py::init([](const py::buffer &buffer) {
                const py::buffer_info info = buffer.request();
                const auto item = static_cast<py::ssize_t>(sizeof(T));
                if (info.ndim != 1 || info.strides[0] % item != 0) {
                    throw py::type_error("Only valid 1D buffers can be copied to a vector");
                }
                if (!py::detail::compare_buffer_info<T>::compare(info) || info.itemsize != item) {
                    throw py::type_error("Format mismatch (Python: " + info.format +
                                         " C++: " + py::format_descriptor<T>::format() + ")");
                }
                const auto *first = static_cast<const char *>(info.ptr);
                const py::ssize_t count = info.shape[0];
                const py::ssize_t stride = info.strides[0];
                if (stride == item) {
                    const auto *items = reinterpret_cast<const T *>(first);
                    return Vector(items, items + count);
                }
                Vector vec;
                vec.reserve(static_cast<std::size_t>(count));
                for (py::ssize_t i = 0; i < count; ++i) {
                    T value;
                    std::memcpy(&value, first + i * stride, sizeof(T));
                    vec.push_back(value);
                }
                return vec;
            }),
            py::prepend());
}

namespace detail {

// Live buffer exports per vector instance, for the instances that have any.
// Only touched with the interpreter lock held.  Never destroyed, so that a
// buffer released late in the interpreter's shutdown still finds it.
template <typename Vector>
std::unordered_map<PyObject *, Py_ssize_t> &live_exports() {
    static auto *exports = new std::unordered_map<PyObject *, Py_ssize_t>();
    return *exports;
}

template <typename Vector>
struct ExportCounting {
    static inline getbufferproc get_buffer = nullptr;
    static inline releasebufferproc release_buffer = nullptr;

    static int counted_get_buffer(PyObject *self, Py_buffer *view, int flags) {
        const int result = get_buffer(self, view, flags);
        if (result == 0) {
            ++live_exports<Vector>()[self];
        }
        return result;
    }

    static void counted_release_buffer(PyObject *self, Py_buffer *view) {
        release_buffer(self, view);
        auto &exports = live_exports<Vector>();
        const auto found = exports.find(self);
        if (found != exports.end() && --found->second == 0) {
            exports.erase(found);
        }
    }
};

}  // namespace detail

// Counts the buffer exports of each instance and makes every method that
// can change the vector's length raise BufferError while the count is not
// zero.  The methods keep their behaviour otherwise: each is replaced by a
// wrapper that checks and then calls the binding's method unchanged.
template <typename Vector, typename Class>
void refuse_resizing_while_exported(Class &cls) {
    using Counting = detail::ExportCounting<Vector>;
    auto *type = reinterpret_cast<PyTypeObject *>(cls.ptr());
    Counting::get_buffer = type->tp_as_buffer->bf_getbuffer;
    Counting::release_buffer = type->tp_as_buffer->bf_releasebuffer;
    type->tp_as_buffer->bf_getbuffer = &Counting::counted_get_buffer;
    type->tp_as_buffer->bf_releasebuffer = &Counting::counted_release_buffer;

    py::options options;  // the wrapper's doc is the method's own, signature included
    options.disable_function_signatures();
    for (const char *name : {"append", "extend", "insert", "pop", "remove", "clear", "__delitem__"}) {
        const py::object resize = cls.attr(name);
        const std::string doc = py::str(resize.attr("__doc__"));
        cls.attr(name) = py::cpp_function(
            [resize](py::handle self, py::args args, py::kwargs kwargs) -> py::object {
                if (detail::live_exports<Vector>().count(self.ptr()) != 0) {
                    throw py::buffer_error("Existing exports of data: object cannot be re-sized");
                }
                return resize(self, *args, **kwargs);
            },
            py::name(name), py::is_method(cls), py::doc(doc.c_str()));
    }
}

}  // namespace vantor::binding
