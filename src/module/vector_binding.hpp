// The list-like vector classes VectorDouble, VectorInt and VectorULongInt.
//
// Each class is a heap type of its own whose instances own one
// vantor::Vector<T>.  Its contract, the same as CPython's list and
// bytearray keep:
//   - No Python code (an argument's __index__ or __float__, an iterable, a
//     finaliser) runs between reading the vector's length or elements and
//     using them: every operation converts its arguments first, then reads
//     the vector, then changes it.
//   - While a buffer export of a vector is alive, a call that would change
//     its length raises BufferError, checked immediately before the change;
//     calls that keep the length (item and slice assignment, extending by
//     nothing) go ahead.
//   - An iterator holds the vector and an index and re-reads the length at
//     every step, so it follows a vector that grows or shrinks under it.
//   - `__new__` alone gives an empty vector, as list.__new__ does; an
//     instance cannot be relabelled as another vector class (CPython
//     refuses the `__class__` assignment, the layouts being unrelated).
//
// Each documented method is a method descriptor with a quick path for the
// common calls (plain int and float arguments, lists and tuples of them),
// and the type's own slots (len, v[i], v[i] = x, iteration, ...) take the
// same quick paths.  Every other call (keywords, objects with __index__ or
// __float__, wrong arguments) goes to the method's overloads bound with
// pybind11, which convert exactly as pybind11 does and raise its errors.
// The overloads also give each method its generated doc text.  Both paths
// call the same operations below.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>
#include <structmember.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vantor.hpp"

namespace vantor::binding {

namespace py = pybind11;

// What differs between the three classes: names, buffer format, and the
// conversion of one element to and from Python.
template <typename T>
struct ElementTraits;

template <>
struct ElementTraits<double> {
    static constexpr char class_name[] = "VectorDouble";
    static constexpr char qualified_name[] = "vantor_pybind.VectorDouble";
    static constexpr char cpp_name[] = "double";
    static PyObject *to_python(double value) { return PyFloat_FromDouble(value); }
    // Converts a float, or an exact int that fits a double, without running
    // any Python code; false, with no error set, for everything else.
    static bool from_plain(PyObject *item, double &value) {
        if (PyFloat_Check(item)) {
            value = PyFloat_AS_DOUBLE(item);
            return true;
        }
        if (PyLong_CheckExact(item)) {
            value = PyLong_AsDouble(item);
            if (value == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
            return true;
        }
        return false;
    }
};

template <>
struct ElementTraits<std::int32_t> {
    static constexpr char class_name[] = "VectorInt";
    static constexpr char qualified_name[] = "vantor_pybind.VectorInt";
    static constexpr char cpp_name[] = "int32_t";
    static PyObject *to_python(std::int32_t value) { return PyLong_FromLong(value); }
    // An int (bool and int subclasses included: their value is read, no
    // method is called) in the int32 range.
    static bool from_plain(PyObject *item, std::int32_t &value) {
        if (!PyLong_Check(item)) {
            return false;
        }
        int overflow = 0;
        const long long read = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (overflow != 0 || read < INT32_MIN || read > INT32_MAX) {
            return false;
        }
        value = static_cast<std::int32_t>(read);
        return true;
    }
};

template <>
struct ElementTraits<std::uint64_t> {
    static constexpr char class_name[] = "VectorULongInt";
    static constexpr char qualified_name[] = "vantor_pybind.VectorULongInt";
    static constexpr char cpp_name[] = "uint64_t";
    static PyObject *to_python(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
    static bool from_plain(PyObject *item, std::uint64_t &value) {
        if (!PyLong_Check(item)) {
            return false;
        }
        const unsigned long long read = PyLong_AsUnsignedLongLong(item);
        if (read == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        value = read;
        return true;
    }
};

// The byte order of this machine's elements, as a pickled state names it.
inline constexpr const char *native_byte_order =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    "big";
#else
    "little";
#endif

// A method's `self` as pybind11 sees it: the instance, already type-checked.
template <typename T>
struct VectorSelf {
    PyObject *object;
};

// A method's result that is an instance of the class or of a subclass.
template <typename T>
struct VectorResult {
    py::object object;
};

template <typename T>
class VectorBinding;

}  // namespace vantor::binding

namespace pybind11::detail {

// A vector argument is the vector inside an instance of its class (or of a
// subclass), by reference, never moved from; a vector result is moved into
// a new instance.
template <typename T>
struct type_caster<vantor::Vector<T>> {
    using Binding = vantor::binding::VectorBinding<T>;
    static constexpr auto name = const_name(vantor::binding::ElementTraits<T>::qualified_name);
    template <typename U>
    using cast_op_type = ::pybind11::detail::cast_op_type<U>;

    bool load(handle source, bool) {
        if (!Binding::is_instance(source.ptr())) {
            return false;
        }
        value_ = &Binding::items(source.ptr());
        return true;
    }
    operator vantor::Vector<T> *() { return value_; }
    operator vantor::Vector<T> &() { return *value_; }

    static handle cast(vantor::Vector<T> &&vector, return_value_policy, handle) {
        return Binding::wrap(std::move(vector)).release();
    }
    static handle cast(const vantor::Vector<T> &vector, return_value_policy, handle) {
        return Binding::wrap(vantor::Vector<T>(vector)).release();
    }

private:
    vantor::Vector<T> *value_ = nullptr;
};

// A method's `self`, shown in signatures as its class.
template <typename T>
struct type_caster<vantor::binding::VectorSelf<T>> {
    using Self = vantor::binding::VectorSelf<T>;
    static constexpr auto name = const_name(vantor::binding::ElementTraits<T>::qualified_name);
    template <typename U>
    using cast_op_type = ::pybind11::detail::cast_op_type<U>;

    bool load(handle source, bool) {
        if (!vantor::binding::VectorBinding<T>::is_instance(source.ptr())) {
            return false;
        }
        value_.object = source.ptr();
        return true;
    }
    operator Self *() { return &value_; }
    operator Self &() { return value_; }

private:
    Self value_{};
};

// A result shown in signatures as the class.
template <typename T>
struct type_caster<vantor::binding::VectorResult<T>> {
    static constexpr auto name = const_name(vantor::binding::ElementTraits<T>::qualified_name);
    static handle cast(vantor::binding::VectorResult<T> result, return_value_policy, handle) {
        return result.object.release();
    }
};

}  // namespace pybind11::detail

namespace vantor::binding {

// The class of vectors of T.  All members are static: the class is created
// once, by `bind`, when the module is imported.
template <typename T>
class VectorBinding {
public:
    using Vector = vantor::Vector<T>;
    using Traits = ElementTraits<T>;

    // Creates the class, with `doc` as its doc text, and its iterator class,
    // and adds the class to `module`.
    static void bind(py::module_ &module, const char *doc);

    static bool is_instance(PyObject *object) { return PyObject_TypeCheck(object, type_) != 0; }

    // The vector an instance owns.
    static Vector &items(PyObject *self) {
        return *std::launder(reinterpret_cast<Vector *>(reinterpret_cast<Object *>(self)->storage));
    }

    // A new instance of the class that owns `vector`.
    static py::object wrap(Vector &&vector) {
        auto self = py::reinterpret_steal<py::object>(type_->tp_alloc(type_, 0));
        if (!self) {
            throw py::error_already_set();
        }
        new (reinterpret_cast<Object *>(self.ptr())->storage) Vector(std::move(vector));
        return self;
    }

private:
    struct Object {
        PyObject_HEAD
        PyObject *weakrefs;
        Py_ssize_t exports;       // live buffer exports
        Py_ssize_t export_shape;  // the shape of every live export (the length cannot change)
        alignas(Vector) unsigned char storage[sizeof(Vector)];
    };

    struct Iterator {
        PyObject_HEAD
        PyObject *vector;  // null once exhausted
        Py_ssize_t index;
    };

    enum Method {
        init, len, bool_, getitem, setitem, delitem, iter, contains, eq, ne, repr,
        append, extend, insert, pop, remove, count, clear, reduce_ex, setstate, copy, deepcopy, method_count
    };

    static inline PyTypeObject *type_ = nullptr;
    static inline PyTypeObject *iterator_type_ = nullptr;
    // The pybind11 overloads of each method (built-in functions).
    static inline PyObject *overloads_[method_count] = {};
    // The method table; each ml_doc is the generated doc text of its overloads.
    static inline std::string docs_[method_count];
    static inline Py_ssize_t item_stride_ = sizeof(T);
    static inline char format_[] = {py::format_descriptor<T>::c, '\0'};
    static inline char empty_block_[1] = {};

    static Object &object(PyObject *self) { return *reinterpret_cast<Object *>(self); }

    // A new vector of the `count` elements stored from `first` on (at any
    // alignment): sized without zeroing, then one memcpy (the allocator's
    // element-wise copy is slower).
    static Vector copy_of_elements(const void *first, std::size_t count) {
        Vector copy;
        copy.resize(count);
        if (count != 0) {
            std::memcpy(copy.data(), first, count * sizeof(T));
        }
        return copy;
    }
    static Vector copy_of_elements(const Vector &vector) { return copy_of_elements(vector.data(), vector.size()); }
    static Py_ssize_t length(PyObject *self) { return static_cast<Py_ssize_t>(items(self).size()); }

    // ---- Conversions that may run Python code: callers convert first. ----

    // One item converted as pybind11 converts an argument of type T.
    static T convert_item(py::handle item) {
        T value;
        if (Traits::from_plain(item.ptr(), value)) {
            return value;
        }
        py::detail::make_caster<T> caster;
        if (!caster.load(item, true)) {
            throw std::runtime_error(std::string("Unable to cast Python instance of type '") +
                                     Py_TYPE(item.ptr())->tp_name + "' to C++ type '" + Traits::cpp_name +
                                     "'");
        }
        return py::detail::cast_op<T>(caster);
    }

    // The items of any iterable, each converted.
    static Vector collect(const py::iterable &iterable) {
        Vector collected;
        collected.reserve(py::len_hint(iterable));
        for (py::handle item : iterable) {
            collected.push_back(convert_item(item));
        }
        return collected;
    }

    // The items of a list or tuple whose items all convert without running
    // Python code; false when any needs the full conversion.
    static bool collect_plain(PyObject *sequence, Vector &collected) {
        if (!PyList_CheckExact(sequence) && !PyTuple_CheckExact(sequence)) {
            return false;
        }
        const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence);
        PyObject **const source = PySequence_Fast_ITEMS(sequence);
        collected.resize(static_cast<std::size_t>(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            if (!Traits::from_plain(source[i], collected[static_cast<std::size_t>(i)])) {
                return false;
            }
        }
        return true;
    }

    // What `source` holds, when that takes no Python code to find out: a
    // vector of this class (copied) or a list or tuple of plain items.
    static bool take_plain(PyObject *source, Vector &contents) {
        if (is_instance(source)) {
            contents = copy_of_elements(items(source));
            return true;
        }
        return collect_plain(source, contents);
    }

    struct SliceBounds {
        Py_ssize_t start, stop, step;
    };

    // Runs the bounds' __index__; the length is applied afterwards by `select`.
    static SliceBounds unpack(PyObject *slice) {
        SliceBounds bounds{};
        if (PySlice_Unpack(slice, &bounds.start, &bounds.stop, &bounds.step) < 0) {
            throw py::error_already_set();
        }
        return bounds;
    }

    // ---- Operations: no Python code runs inside them. ----

    static void require_resizable(PyObject *self) {
        if (object(self).exports > 0) {
            throw py::buffer_error("Existing exports of data: object cannot be re-sized");
        }
    }

    static std::size_t position(PyObject *self, Py_ssize_t index, const char *message) {
        const Py_ssize_t size = length(self);
        if (index < 0) {
            index += size;
        }
        if (index < 0 || index >= size) {
            throw py::index_error(message);
        }
        return static_cast<std::size_t>(index);
    }

    // Applies the current length to `bounds`; returns the number of items selected.
    static Py_ssize_t select(PyObject *self, SliceBounds &bounds) {
        return PySlice_AdjustIndices(length(self), &bounds.start, &bounds.stop, bounds.step);
    }

    static T item_at(PyObject *self, Py_ssize_t index) {
        return items(self)[position(self, index, "vector index out of range")];
    }

    static void assign_at(PyObject *self, Py_ssize_t index, T value) {
        items(self)[position(self, index, "vector assignment index out of range")] = value;
    }

    static void delete_at(PyObject *self, Py_ssize_t index) {
        const std::size_t at = position(self, index, "vector assignment index out of range");
        require_resizable(self);
        items(self).erase(items(self).begin() + static_cast<std::ptrdiff_t>(at));
    }

    static Vector slice_of(PyObject *self, PyObject *slice) {
        SliceBounds bounds = unpack(slice);
        const Py_ssize_t count = select(self, bounds);
        const Vector &source = items(self);
        if (bounds.step == 1) {
            return copy_of_elements(source.data() + bounds.start, static_cast<std::size_t>(count));
        }
        Vector target;
        target.resize(static_cast<std::size_t>(count));
        for (Py_ssize_t i = 0, at = bounds.start; i < count; ++i, at += bounds.step) {
            target[static_cast<std::size_t>(i)] = source[static_cast<std::size_t>(at)];
        }
        return target;
    }

    // `replacement` may be the vector itself, or change while the bounds
    // are unpacked: it is read only afterwards.
    static void assign_slice(PyObject *self, PyObject *slice, const Vector &replacement) {
        SliceBounds bounds = unpack(slice);
        const Py_ssize_t count = select(self, bounds);
        if (static_cast<Py_ssize_t>(replacement.size()) != count) {
            throw std::runtime_error("Left and right hand size of slice assignment have different sizes!");
        }
        // A copy first, so that v[::-1] = v reads every item before it is written.
        const Vector source = replacement;
        Vector &target = items(self);
        for (Py_ssize_t i = 0, at = bounds.start; i < count; ++i, at += bounds.step) {
            target[static_cast<std::size_t>(at)] = source[static_cast<std::size_t>(i)];
        }
    }

    static void delete_slice(PyObject *self, PyObject *slice) {
        SliceBounds bounds = unpack(slice);
        const Py_ssize_t count = select(self, bounds);
        if (count == 0) {
            return;
        }
        require_resizable(self);
        Vector &vector = items(self);
        if (bounds.step < 0) {  // the same items, walked upwards
            bounds.start += bounds.step * (count - 1);
            bounds.step = -bounds.step;
        }
        // Slide every kept item after the first deleted one down into place.
        auto kept = static_cast<std::size_t>(bounds.start);
        for (auto i = static_cast<std::size_t>(bounds.start); i < vector.size(); ++i) {
            const auto offset = static_cast<Py_ssize_t>(i) - bounds.start;
            const bool deleted = offset % bounds.step == 0 && offset / bounds.step < count;
            if (!deleted) {
                vector[kept++] = vector[i];
            }
        }
        vector.resize(kept);
    }

    // Replaces the contents: in place when the length stays, else as a resize.
    static void assign_all(PyObject *self, Vector &&contents) {
        Vector &vector = items(self);
        if (contents.size() == vector.size()) {
            std::copy(contents.begin(), contents.end(), vector.begin());
            return;
        }
        require_resizable(self);
        vector = std::move(contents);
    }

    static void append_item(PyObject *self, T value) {
        require_resizable(self);
        items(self).push_back(value);
    }

    // `more` is a vector of its own, not the one extended.
    static void extend_by(PyObject *self, const Vector &more) {
        if (more.empty()) {
            return;
        }
        require_resizable(self);
        Vector &vector = items(self);
        const std::size_t size = vector.size();
        vector.resize(size + more.size());  // the new elements are not zeroed first
        std::memcpy(vector.data() + size, more.data(), more.size() * sizeof(T));
    }

    static void insert_item(PyObject *self, Py_ssize_t index, T value) {
        Vector &vector = items(self);
        const Py_ssize_t size = length(self);
        if (index < 0) {
            index += size;
        }
        if (index < 0 || index > size) {
            throw py::index_error("vector insert index out of range");
        }
        require_resizable(self);
        vector.insert(vector.begin() + index, value);
    }

    static T pop_item(PyObject *self, Py_ssize_t index) {
        if (items(self).empty()) {
            throw py::index_error("pop from empty vector");
        }
        const std::size_t at = position(self, index, "pop index out of range");
        require_resizable(self);
        Vector &vector = items(self);
        const T value = vector[at];
        vector.erase(vector.begin() + static_cast<std::ptrdiff_t>(at));
        return value;
    }

    static std::size_t count_of(PyObject *self, T value) {
        const Vector &vector = items(self);
        return static_cast<std::size_t>(std::count(vector.begin(), vector.end(), value));
    }

    static bool contains_item(PyObject *self, T value) {
        const Vector &vector = items(self);
        return std::find(vector.begin(), vector.end(), value) != vector.end();
    }

    static void remove_item(PyObject *self, T value) {
        Vector &vector = items(self);
        const auto found = std::find(vector.begin(), vector.end(), value);
        if (found == vector.end()) {
            throw py::value_error("vector.remove(x): x not in vector");
        }
        require_resizable(self);
        vector.erase(found);
    }

    static void clear_all(PyObject *self) {
        if (!items(self).empty()) {
            require_resizable(self);
            items(self).clear();
        }
    }

    static bool equal(PyObject *self, PyObject *other) { return items(self) == items(other); }

    static std::string repr_of(PyObject *self) {
        std::ostringstream text;
        text << Traits::class_name << '[';
        const Vector &vector = items(self);
        for (std::size_t i = 0; i < vector.size(); ++i) {
            if (i != 0) {
                text << ", ";
            }
            text << vector[i];
        }
        text << ']';
        return text.str();
    }

    static PyObject *new_iterator(PyObject *self) {
        Iterator *const iterator = PyObject_GC_New(Iterator, iterator_type_);
        if (iterator == nullptr) {
            return nullptr;
        }
        Py_INCREF(self);
        iterator->vector = self;
        iterator->index = 0;
        PyObject_GC_Track(iterator);
        return reinterpret_cast<PyObject *>(iterator);
    }

    // ---- Pickling and copying. ----

    // The instance's attribute dict (an instance of a subclass has one), or None.
    static py::object attributes_of(PyObject *self) {
        if (Py_TYPE(self)->tp_dictoffset == 0) {  // the classes themselves: no attributes
            return py::none();
        }
        return py::getattr(py::handle(self), "__dict__", py::none());
    }

    // (class, (), state): state is (format, byte order, length, data) and,
    // for an instance with attributes, the attributes' dict.  The data is
    // the elements' bytes, or from protocol 5 on a PickleBuffer over the
    // elements themselves, which pickle may hand out of band.
    static py::tuple reduce(PyObject *self, Py_ssize_t protocol) {
        const py::object attributes = attributes_of(self);
        const bool with_attributes = !attributes.is_none() && py::len(attributes) != 0;
        const Vector &vector = items(self);
        const auto length = static_cast<Py_ssize_t>(vector.size());
        py::object data;
        if (protocol >= 5) {
            data = py::reinterpret_steal<py::object>(PyPickleBuffer_FromObject(self));
        } else {
            data = py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(
                reinterpret_cast<const char *>(vector.data()), length * static_cast<Py_ssize_t>(sizeof(T))));
        }
        if (!data) {
            throw py::error_already_set();
        }
        const py::tuple state = with_attributes ? py::make_tuple(format_, native_byte_order, length, data, attributes)
                                                : py::make_tuple(format_, native_byte_order, length, data);
        return py::make_tuple(py::handle(reinterpret_cast<PyObject *>(Py_TYPE(self))), py::tuple(), state);
    }

    template <typename Error>
    [[noreturn]] static void refuse_state(const std::string &why) {
        throw Error(std::string(Traits::class_name) + ".__setstate__: " + why);
    }

    static std::string type_name(PyObject *object) { return Py_TYPE(object)->tp_name; }

    static std::string text_field(PyObject *field, const char *name) {
        if (!PyUnicode_Check(field)) {
            refuse_state<py::type_error>(std::string("the ") + name + " must be a str, not '" + type_name(field) + "'");
        }
        Py_ssize_t size = 0;
        const char *const text = PyUnicode_AsUTF8AndSize(field, &size);
        if (text == nullptr) {
            throw py::error_already_set();
        }
        return std::string(text, static_cast<std::size_t>(size));
    }

    // Restores what `reduce` saved.  Every field of `state` is checked
    // before anything changes.
    static void set_state(PyObject *self, PyObject *state) {
        if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) < 4 || PyTuple_GET_SIZE(state) > 5) {
            refuse_state<py::type_error>("the state must be a tuple (format, byte order, length, data[, "
                                          "attributes]), not " +
                                              (PyTuple_Check(state)
                                                   ? "a tuple of " + std::to_string(PyTuple_GET_SIZE(state)) + " items"
                                                   : "'" + type_name(state) + "'"));
        }
        const std::string format = text_field(PyTuple_GET_ITEM(state, 0), "format");
        if (format != format_) {
            refuse_state<py::value_error>("the state holds elements of format '" + format + "'; a " +
                                               Traits::class_name + " holds '" + format_ + "'");
        }
        const std::string byte_order = text_field(PyTuple_GET_ITEM(state, 1), "byte order");
        if (byte_order != "little" && byte_order != "big") {
            refuse_state<py::value_error>("the byte order must be 'little' or 'big', not '" + byte_order + "'");
        }
        if (byte_order != native_byte_order) {
            refuse_state<py::value_error>("the state's elements are " + byte_order + "-endian; this machine's are " +
                                               native_byte_order + "-endian");
        }
        PyObject *const length_field = PyTuple_GET_ITEM(state, 2);
        if (!PyLong_CheckExact(length_field)) {
            refuse_state<py::type_error>("the length must be an int, not '" + type_name(length_field) + "'");
        }
        int overflow = 0;
        const long long length = PyLong_AsLongLongAndOverflow(length_field, &overflow);
        const auto element = static_cast<long long>(sizeof(T));
        if (overflow != 0 || length < 0 || length > PY_SSIZE_T_MAX / element) {
            refuse_state<py::value_error>("the length must be a count of elements, not " +
                                               std::string(py::str(length_field)));
        }
        py::object attributes;
        if (PyTuple_GET_SIZE(state) == 5) {
            attributes = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(state, 4));
            if (!PyDict_Check(attributes.ptr())) {
                refuse_state<py::type_error>("the attributes must be a dict, not '" + type_name(attributes.ptr()) + "'");
            }
            if (attributes_of(self).is_none()) {
                refuse_state<py::type_error>("the state has attributes, which a " + type_name(self) +
                                                  " cannot hold");
            }
        }
        Vector contents;
        {
            PyObject *const data = PyTuple_GET_ITEM(state, 3);
            Py_buffer view;
            if (PyObject_GetBuffer(data, &view, PyBUF_C_CONTIGUOUS) != 0) {
                PyErr_Clear();
                refuse_state<py::type_error>("the data must be a contiguous buffer, not '" + type_name(data) + "'");
            }
            const std::unique_ptr<Py_buffer, void (*)(Py_buffer *)> release(&view, PyBuffer_Release);
            if (view.len != length * element) {
                refuse_state<py::value_error>("the data holds " + std::to_string(view.len) + " bytes, not the " +
                                                   std::to_string(length * element) + " that a length of " +
                                                   std::to_string(length) + " takes (" + std::to_string(element) +
                                                   " bytes an element)");
            }
            contents = copy_of_elements(view.buf, static_cast<std::size_t>(length));
        }  // the export is released before the vector may be resized
        assign_all(self, std::move(contents));
        if (attributes) {
            attributes_of(self).attr("update")(attributes);
        }
    }

    // A new instance of the same class with the same items; `copy_attributes`
    // fills its attribute dict from the original's (for a subclass).
    template <typename CopyAttributes>
    static py::object copy_of(PyObject *self, CopyAttributes &&copy_attributes) {
        auto copy = py::reinterpret_steal<py::object>(new_instance(Py_TYPE(self), nullptr, nullptr));
        if (!copy) {
            throw py::error_already_set();
        }
        items(copy.ptr()) = copy_of_elements(items(self));
        const py::object attributes = attributes_of(self);
        if (!attributes.is_none() && py::len(attributes) != 0) {
            copy_attributes(copy, attributes);
        }
        return copy;
    }

    static py::object shallow_copy(PyObject *self) {
        return copy_of(self, [](const py::object &copy, const py::object &attributes) {
            attributes_of(copy.ptr()).attr("update")(attributes);
        });
    }

    static py::object deep_copy(PyObject *self, const py::handle &memo) {
        return copy_of(self, [&](const py::object &copy, const py::object &attributes) {
            // Registered first, so that an attribute referring back to the
            // vector refers to the copy.
            memo[py::int_(reinterpret_cast<std::uintptr_t>(self))] = copy;
            attributes_of(copy.ptr()).attr("update")(py::module_::import("copy").attr("deepcopy")(attributes, memo));
        });
    }

    // ---- Entry points called by the interpreter. ----

    // Runs `body`, turning a C++ exception into the Python error it stands
    // for and returning `on_error` then.
    template <typename Result, typename Body>
    static Result guarded(Result on_error, Body &&body) noexcept {
        try {
            return body();
        } catch (py::error_already_set &error) {
            error.restore();
        } catch (const py::builtin_exception &error) {
            error.set_error();
        } catch (const std::bad_alloc &) {
            PyErr_NoMemory();
        } catch (const std::length_error &error) {
            PyErr_SetString(PyExc_ValueError, error.what());
        } catch (const std::exception &error) {
            PyErr_SetString(PyExc_RuntimeError, error.what());
        }
        return on_error;
    }

    // Calls the pybind11 overloads of `method` with self and the arguments.
    static PyObject *call_overloads(Method method, PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                    PyObject *kwnames) {
        const Py_ssize_t total = nargs + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
        std::vector<PyObject *> stack;
        stack.reserve(static_cast<std::size_t>(total) + 1);
        stack.push_back(self);
        stack.insert(stack.end(), args, args + total);
        return PyObject_Vectorcall(overloads_[method], stack.data(), static_cast<std::size_t>(nargs) + 1,
                                   kwnames);
    }

    static PyObject *call_overloads(Method method, PyObject *self, std::initializer_list<PyObject *> args) {
        return call_overloads(method, self, args.begin(), static_cast<Py_ssize_t>(args.size()), nullptr);
    }

    static bool plain_index(PyObject *key, Py_ssize_t &index) {
        if (!PyLong_Check(key)) {
            return false;
        }
        index = PyLong_AsSsize_t(key);
        if (index == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        return true;
    }

    static PyObject *none() { Py_RETURN_NONE; }

    static PyObject *new_instance(PyTypeObject *subtype, PyObject *, PyObject *) {
        PyObject *const self = subtype->tp_alloc(subtype, 0);
        if (self != nullptr) {
            new (object(self).storage) Vector();
        }
        return self;
    }

    static void dealloc(PyObject *self) {
        PyTypeObject *const type = Py_TYPE(self);
        if (object(self).weakrefs != nullptr) {
            PyObject_ClearWeakRefs(self);
        }
        items(self).~Vector();
        type->tp_free(self);
        Py_DECREF(type);
    }

    static int init_slot(PyObject *self, PyObject *args, PyObject *kwargs) {
        if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0) {
            const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
            PyObject *const *const items = &PyTuple_GET_ITEM(args, 0);
            return result_code(init_method(self, items, nargs, nullptr));
        }
        // Keywords: the overloads decide, with self in front of the arguments.
        const auto with_self = py::reinterpret_steal<py::object>(PySequence_Concat(
            py::make_tuple(py::handle(self)).ptr(), args));
        return with_self ? result_code(PyObject_Call(overloads_[init], with_self.ptr(), kwargs)) : -1;
    }

    static PyObject *init_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (kwnames == nullptr && nargs <= 1) {
            bool plain = true;
            PyObject *const result = guarded<PyObject *>(nullptr, [&]() -> PyObject * {
                Vector contents;
                if (nargs == 1 && !take_plain(args[0], contents)) {
                    plain = false;
                    return nullptr;
                }
                assign_all(self, std::move(contents));
                return none();
            });
            if (plain) {
                return result;
            }
        }
        return call_overloads(init, self, args, nargs, kwnames);
    }

    static Py_ssize_t len_slot(PyObject *self) { return length(self); }

    static int bool_slot(PyObject *self) { return items(self).empty() ? 0 : 1; }

    static PyObject *subscript_slot(PyObject *self, PyObject *key) {
        Py_ssize_t index = 0;
        if (plain_index(key, index)) {
            return guarded<PyObject *>(nullptr, [&] { return Traits::to_python(item_at(self, index)); });
        }
        if (PySlice_Check(key)) {
            return guarded<PyObject *>(nullptr, [&] { return wrap(slice_of(self, key)).release().ptr(); });
        }
        return call_overloads(getitem, self, {key});
    }

    // The sequence slots get an index the interpreter has already counted
    // from the end when negative: one still negative is out of range.
    static PyObject *sequence_item_slot(PyObject *self, Py_ssize_t index) {
        if (index < 0) {
            PyErr_SetString(PyExc_IndexError, "vector index out of range");
            return nullptr;
        }
        return guarded<PyObject *>(nullptr, [&] { return Traits::to_python(item_at(self, index)); });
    }

    static int assign_subscript_slot(PyObject *self, PyObject *key, PyObject *value) {
        Py_ssize_t index = 0;
        T element{};
        if (value == nullptr) {
            if (plain_index(key, index)) {
                return guarded(-1, [&] { return delete_at(self, index), 0; });
            }
            if (PySlice_Check(key)) {
                return guarded(-1, [&] { return delete_slice(self, key), 0; });
            }
            return result_code(call_overloads(delitem, self, {key}));
        }
        if (plain_index(key, index) && Traits::from_plain(value, element)) {
            return guarded(-1, [&] { return assign_at(self, index, element), 0; });
        }
        if (PySlice_Check(key) && is_instance(value)) {
            return guarded(-1, [&] { return assign_slice(self, key, items(value)), 0; });
        }
        return result_code(call_overloads(setitem, self, {key, value}));
    }

    static int assign_item_slot(PyObject *self, Py_ssize_t index, PyObject *value) {
        if (index < 0) {
            PyErr_SetString(PyExc_IndexError, "vector assignment index out of range");
            return -1;
        }
        py::object key = py::reinterpret_steal<py::object>(PyLong_FromSsize_t(index));
        return key ? assign_subscript_slot(self, key.ptr(), value) : -1;
    }

    static int result_code(PyObject *result) {
        if (result == nullptr) {
            return -1;
        }
        Py_DECREF(result);
        return 0;
    }

    static int contains_slot(PyObject *self, PyObject *value) {
        T element{};
        if (Traits::from_plain(value, element)) {
            return contains_item(self, element) ? 1 : 0;
        }
        PyObject *const result = call_overloads(contains, self, {value});
        if (result == nullptr) {
            return -1;
        }
        const int truth = PyObject_IsTrue(result);
        Py_DECREF(result);
        return truth;
    }

    static PyObject *richcompare_slot(PyObject *self, PyObject *other, int op) {
        if ((op != Py_EQ && op != Py_NE) || !is_instance(self) || !is_instance(other)) {
            Py_RETURN_NOTIMPLEMENTED;
        }
        return PyBool_FromLong(equal(self, other) == (op == Py_EQ));
    }

    static PyObject *repr_slot(PyObject *self) {
        return guarded<PyObject *>(nullptr, [&] {
            const std::string text = repr_of(self);
            return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        });
    }

    static int get_buffer_slot(PyObject *self, Py_buffer *view, int flags) {
        Object &instance = object(self);
        Vector &vector = items(self);
        instance.export_shape = length(self);
        view->obj = self;
        Py_INCREF(self);
        view->buf = vector.empty() ? static_cast<void *>(empty_block_) : static_cast<void *>(vector.data());
        view->len = instance.export_shape * static_cast<Py_ssize_t>(sizeof(T));
        view->readonly = 0;
        view->itemsize = sizeof(T);
        view->format = (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? format_ : nullptr;
        view->ndim = 1;
        view->shape = (flags & PyBUF_ND) == PyBUF_ND ? &instance.export_shape : nullptr;
        view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? &item_stride_ : nullptr;
        view->suboffsets = nullptr;
        view->internal = nullptr;
        ++instance.exports;
        return 0;
    }

    static void release_buffer_slot(PyObject *self, Py_buffer *) { --object(self).exports; }

    // ---- The documented methods' quick paths (METH_FASTCALL | METH_KEYWORDS). ----

    using FastMethod = PyObject *(*)(PyObject *, PyObject *const *, Py_ssize_t, PyObject *);

    static PyObject *len_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 0 && kwnames == nullptr) {
            return PyLong_FromSsize_t(length(self));
        }
        return call_overloads(len, self, args, nargs, kwnames);
    }

    static PyObject *bool_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 0 && kwnames == nullptr) {
            return PyBool_FromLong(bool_slot(self));
        }
        return call_overloads(bool_, self, args, nargs, kwnames);
    }

    static PyObject *getitem_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 1 && kwnames == nullptr) {
            return subscript_slot(self, args[0]);
        }
        return call_overloads(getitem, self, args, nargs, kwnames);
    }

    static PyObject *setitem_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 2 && kwnames == nullptr) {
            return assign_subscript_slot(self, args[0], args[1]) == 0 ? none() : nullptr;
        }
        return call_overloads(setitem, self, args, nargs, kwnames);
    }

    static PyObject *delitem_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 1 && kwnames == nullptr) {
            return assign_subscript_slot(self, args[0], nullptr) == 0 ? none() : nullptr;
        }
        return call_overloads(delitem, self, args, nargs, kwnames);
    }

    static PyObject *iter_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 0 && kwnames == nullptr) {
            return new_iterator(self);
        }
        return call_overloads(iter, self, args, nargs, kwnames);
    }

    static PyObject *contains_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames) {
        T element{};
        if (nargs == 1 && kwnames == nullptr && Traits::from_plain(args[0], element)) {
            return PyBool_FromLong(contains_item(self, element) ? 1 : 0);
        }
        return call_overloads(contains, self, args, nargs, kwnames);
    }

    static PyObject *eq_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 1 && kwnames == nullptr && is_instance(args[0])) {
            return PyBool_FromLong(equal(self, args[0]) ? 1 : 0);
        }
        return call_overloads(eq, self, args, nargs, kwnames);
    }

    static PyObject *ne_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 1 && kwnames == nullptr && is_instance(args[0])) {
            return PyBool_FromLong(equal(self, args[0]) ? 0 : 1);
        }
        return call_overloads(ne, self, args, nargs, kwnames);
    }

    static PyObject *repr_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 0 && kwnames == nullptr) {
            return repr_slot(self);
        }
        return call_overloads(repr, self, args, nargs, kwnames);
    }

    static PyObject *append_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        T element{};
        if (nargs == 1 && kwnames == nullptr && Traits::from_plain(args[0], element)) {
            return guarded<PyObject *>(nullptr, [&] { return append_item(self, element), none(); });
        }
        return call_overloads(append, self, args, nargs, kwnames);
    }

    static PyObject *extend_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 1 && kwnames == nullptr) {
            bool plain = true;
            PyObject *const result = guarded<PyObject *>(nullptr, [&]() -> PyObject * {
                Vector more;
                if (!take_plain(args[0], more)) {
                    plain = false;
                    return nullptr;
                }
                extend_by(self, more);
                return none();
            });
            if (plain) {
                return result;
            }
        }
        return call_overloads(extend, self, args, nargs, kwnames);
    }

    static PyObject *insert_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        Py_ssize_t index = 0;
        T element{};
        if (nargs == 2 && kwnames == nullptr && plain_index(args[0], index) && Traits::from_plain(args[1], element)) {
            return guarded<PyObject *>(nullptr, [&] { return insert_item(self, index, element), none(); });
        }
        return call_overloads(insert, self, args, nargs, kwnames);
    }

    static PyObject *pop_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        Py_ssize_t index = -1;
        if (kwnames == nullptr && (nargs == 0 || (nargs == 1 && plain_index(args[0], index)))) {
            return guarded<PyObject *>(nullptr, [&] { return Traits::to_python(pop_item(self, index)); });
        }
        return call_overloads(pop, self, args, nargs, kwnames);
    }

    static PyObject *remove_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        T element{};
        if (nargs == 1 && kwnames == nullptr && Traits::from_plain(args[0], element)) {
            return guarded<PyObject *>(nullptr, [&] { return remove_item(self, element), none(); });
        }
        return call_overloads(remove, self, args, nargs, kwnames);
    }

    static PyObject *count_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        T element{};
        if (nargs == 1 && kwnames == nullptr && Traits::from_plain(args[0], element)) {
            return PyLong_FromSize_t(count_of(self, element));
        }
        return call_overloads(count, self, args, nargs, kwnames);
    }

    static PyObject *clear_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 0 && kwnames == nullptr) {
            return guarded<PyObject *>(nullptr, [&] { return clear_all(self), none(); });
        }
        return call_overloads(clear, self, args, nargs, kwnames);
    }

    static PyObject *reduce_ex_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                      PyObject *kwnames) {
        Py_ssize_t protocol = 0;
        if (nargs == 1 && kwnames == nullptr && plain_index(args[0], protocol)) {
            return guarded<PyObject *>(nullptr, [&] { return reduce(self, protocol).release().ptr(); });
        }
        return call_overloads(reduce_ex, self, args, nargs, kwnames);
    }

    static PyObject *setstate_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 1 && kwnames == nullptr) {
            return guarded<PyObject *>(nullptr, [&] { return set_state(self, args[0]), none(); });
        }
        return call_overloads(setstate, self, args, nargs, kwnames);
    }

    static PyObject *copy_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 0 && kwnames == nullptr) {
            return guarded<PyObject *>(nullptr, [&] { return shallow_copy(self).release().ptr(); });
        }
        return call_overloads(copy, self, args, nargs, kwnames);
    }

    static PyObject *deepcopy_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
        if (nargs == 1 && kwnames == nullptr) {
            return guarded<PyObject *>(nullptr, [&] { return deep_copy(self, args[0]).release().ptr(); });
        }
        return call_overloads(deepcopy, self, args, nargs, kwnames);
    }

    // ---- The iterator class. ----

    static PyObject *iterator_next(PyObject *self) {
        Iterator &iterator = *reinterpret_cast<Iterator *>(self);
        if (iterator.vector == nullptr) {
            return nullptr;
        }
        if (iterator.index < length(iterator.vector)) {
            return Traits::to_python(items(iterator.vector)[static_cast<std::size_t>(iterator.index++)]);
        }
        Py_CLEAR(iterator.vector);  // exhausted for good, as a list iterator
        return nullptr;
    }

    static PyObject *iterator_length_hint(PyObject *self, PyObject *) {
        const Iterator &iterator = *reinterpret_cast<Iterator *>(self);
        const Py_ssize_t left = iterator.vector == nullptr ? 0 : length(iterator.vector) - iterator.index;
        return PyLong_FromSsize_t(left > 0 ? left : 0);
    }

    static int iterator_traverse(PyObject *self, visitproc visit, void *arg) {
        Py_VISIT(Py_TYPE(self));
        Py_VISIT(reinterpret_cast<Iterator *>(self)->vector);
        return 0;
    }

    static int iterator_clear(PyObject *self) {
        Py_CLEAR(reinterpret_cast<Iterator *>(self)->vector);
        return 0;
    }

    static void iterator_dealloc(PyObject *self) {
        PyTypeObject *const type = Py_TYPE(self);
        PyObject_GC_UnTrack(self);
        Py_CLEAR(reinterpret_cast<Iterator *>(self)->vector);
        PyObject_GC_Del(self);
        Py_DECREF(type);
    }

    static void create_types(py::module_ &module, const char *doc);
    static void bind_overloads();
    template <typename Function, typename... Extra>
    static void overload(Method method, const char *name, Function &&function, const Extra &...extra);
    static PyMethodDef *method_table();
};

template <typename T>
PyMethodDef *VectorBinding<T>::method_table() {
    constexpr int flags = METH_FASTCALL | METH_KEYWORDS;
    constexpr int dunder = flags | METH_COEXIST;  // in place of the slot's generic wrapper
    auto entry = [](const char *name, FastMethod method, int method_flags) {
        return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(method)),
                           method_flags, nullptr};
    };
    // In the order of Method; the docs are filled in by bind().
    static PyMethodDef table[] = {
        entry("__init__", init_method, dunder),
        entry("__len__", len_method, dunder),
        entry("__bool__", bool_method, dunder),
        entry("__getitem__", getitem_method, dunder),
        entry("__setitem__", setitem_method, dunder),
        entry("__delitem__", delitem_method, dunder),
        entry("__iter__", iter_method, dunder),
        entry("__contains__", contains_method, dunder),
        entry("__eq__", eq_method, dunder),
        entry("__ne__", ne_method, dunder),
        entry("__repr__", repr_method, dunder),
        entry("append", append_method, flags),
        entry("extend", extend_method, flags),
        entry("insert", insert_method, flags),
        entry("pop", pop_method, flags),
        entry("remove", remove_method, flags),
        entry("count", count_method, flags),
        entry("clear", clear_method, flags),
        entry("__reduce_ex__", reduce_ex_method, flags),
        entry("__setstate__", setstate_method, flags),
        entry("__copy__", copy_method, flags),
        entry("__deepcopy__", deepcopy_method, flags),
        {nullptr, nullptr, 0, nullptr},
    };
    return table;
}

template <typename T>
void VectorBinding<T>::create_types(py::module_ &module, const char *doc) {
    static PyMemberDef members[] = {
        {"__weaklistoffset__", T_PYSSIZET, static_cast<Py_ssize_t>(offsetof(Object, weakrefs)), READONLY, nullptr},
        {nullptr, 0, 0, 0, nullptr},
    };
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void *>(new_instance)},
        {Py_tp_init, reinterpret_cast<void *>(init_slot)},
        {Py_tp_dealloc, reinterpret_cast<void *>(dealloc)},
        {Py_tp_repr, reinterpret_cast<void *>(repr_slot)},
        {Py_tp_hash, reinterpret_cast<void *>(PyObject_HashNotImplemented)},
        {Py_tp_iter, reinterpret_cast<void *>(new_iterator)},
        {Py_tp_methods, method_table()},
        {Py_tp_members, members},
        {Py_sq_length, reinterpret_cast<void *>(len_slot)},
        {Py_sq_item, reinterpret_cast<void *>(sequence_item_slot)},
        {Py_sq_ass_item, reinterpret_cast<void *>(assign_item_slot)},
        {Py_sq_contains, reinterpret_cast<void *>(contains_slot)},
        {Py_mp_length, reinterpret_cast<void *>(len_slot)},
        {Py_mp_subscript, reinterpret_cast<void *>(subscript_slot)},
        {Py_mp_ass_subscript, reinterpret_cast<void *>(assign_subscript_slot)},
        {Py_nb_bool, reinterpret_cast<void *>(bool_slot)},
        {Py_bf_getbuffer, reinterpret_cast<void *>(get_buffer_slot)},
        {Py_bf_releasebuffer, reinterpret_cast<void *>(release_buffer_slot)},
        {Py_tp_doc, const_cast<char *>(doc)},
        {0, nullptr},
    };
    static std::string name = std::string("vantor_pybind.") + Traits::class_name;
    static PyType_Spec spec = {name.c_str(), static_cast<int>(sizeof(Object)), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, slots};
    auto type = py::reinterpret_steal<py::object>(PyType_FromSpec(&spec));
    if (!type) {
        throw py::error_already_set();
    }
    type_ = reinterpret_cast<PyTypeObject *>(type.ptr());
    // The comparison, set after the type is ready so that it gains no
    // generic <, <=, >, >= wrappers: __eq__ and __ne__ are its methods.  (A
    // subclass finds __eq__ in the class's dict and compares through it.)
    type_->tp_richcompare = richcompare_slot;
    PyType_Modified(type_);

    static PyMethodDef iterator_methods[] = {
        {"__length_hint__", iterator_length_hint, METH_NOARGS, "Private method returning an estimate of len(list(it))."},
        {nullptr, nullptr, 0, nullptr},
    };
    static PyType_Slot iterator_slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void *>(iterator_dealloc)},
        {Py_tp_traverse, reinterpret_cast<void *>(iterator_traverse)},
        {Py_tp_clear, reinterpret_cast<void *>(iterator_clear)},
        {Py_tp_iter, reinterpret_cast<void *>(PyObject_SelfIter)},
        {Py_tp_iternext, reinterpret_cast<void *>(iterator_next)},
        {Py_tp_methods, iterator_methods},
        {0, nullptr},
    };
    static PyType_Spec iterator_spec = {"vantor_pybind.iterator", static_cast<int>(sizeof(Iterator)), 0,
                                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, iterator_slots};
    auto iterator_type = py::reinterpret_steal<py::object>(PyType_FromSpec(&iterator_spec));
    if (!iterator_type) {
        throw py::error_already_set();
    }
    iterator_type_ = reinterpret_cast<PyTypeObject *>(iterator_type.release().ptr());
    iterator_type_->tp_new = nullptr;  // made by iter(vector) only

    module.add_object(Traits::class_name, type.release());
}

template <typename T>
template <typename Function, typename... Extra>
void VectorBinding<T>::overload(Method method, const char *name, Function &&function, const Extra &...extra) {
    const py::handle previous = overloads_[method];
    py::cpp_function bound(std::forward<Function>(function), py::name(name),
                           py::is_method(py::handle(reinterpret_cast<PyObject *>(type_))),
                           py::sibling(previous ? previous : py::handle(Py_None)), extra...);
    // pybind11 wraps a method in an instancemethod; keep the function itself.
    PyObject *const function_object = PyInstanceMethod_GET_FUNCTION(bound.ptr());
    // pybind11 takes __init__ and __setstate__ for its placement-new
    // constructors of its own instances; these are plain methods.
    for (auto *record = py::reinterpret_borrow<py::capsule>(PyCFunction_GET_SELF(function_object))
                            .get_pointer<py::detail::function_record>();
         record != nullptr; record = record->next) {
        record->is_constructor = false;
    }
    Py_INCREF(function_object);
    Py_XDECREF(overloads_[method]);
    overloads_[method] = function_object;
}

template <typename T>
void VectorBinding<T>::bind_overloads() {
    using Self = VectorSelf<T>;
    const auto take_buffer = [](Self self, const py::buffer &buffer) {
        Vector contents;
        {
            const py::buffer_info info = buffer.request();
            const auto item = static_cast<py::ssize_t>(sizeof(T));
            if (info.ndim != 1) {
                throw py::type_error("Only valid 1D buffers can be copied to a vector");
            }
            if (!py::detail::compare_buffer_info<T>::compare(info) || info.itemsize != item) {
                throw py::type_error("Format mismatch (Python: " + info.format +
                                     " C++: " + py::format_descriptor<T>::format() + ")");
            }
            if (info.strides[0] % item != 0) {
                throw py::type_error("Only valid 1D buffers can be copied to a vector");
            }
            // Byte copies: the buffer may be misaligned and of any stride.
            const auto *first = static_cast<const char *>(info.ptr);
            if (info.strides[0] == item) {
                contents = copy_of_elements(first, static_cast<std::size_t>(info.shape[0]));
            } else {
                contents.resize(static_cast<std::size_t>(info.shape[0]));
                for (py::ssize_t i = 0; i < info.shape[0]; ++i) {
                    std::memcpy(&contents[static_cast<std::size_t>(i)], first + i * info.strides[0], sizeof(T));
                }
            }
        }  // the export is released before the vector may be resized
        assign_all(self.object, std::move(contents));
    };

    overload(init, "__init__", take_buffer,
             "Copy the items of a one-dimensional buffer whose format is the element type's");
    overload(init, "__init__", [](Self self) { assign_all(self.object, Vector()); }, "Create an empty vector");
    overload(init, "__init__", [](Self self, const Vector &other) { assign_all(self.object, copy_of_elements(other)); },
             "Copy another vector of the same class");
    overload(init, "__init__", [](Self self, const py::iterable &iterable) { assign_all(self.object, collect(iterable)); },
             "Create a vector of the items of an iterable, each converted to the element type");
    overload(eq, "__eq__", [](Self self, const Vector &other) { return items(self.object) == other; },
             py::is_operator(), "Return whether both vectors hold equal items in the same order");
    overload(ne, "__ne__", [](Self self, const Vector &other) { return items(self.object) != other; },
             py::is_operator(), "Return whether the vectors differ in length or in any item");
    overload(count, "count", [](Self self, T x) { return count_of(self.object, x); }, py::arg("x"),
             "Return the number of items equal to x");
    overload(remove, "remove", [](Self self, T x) { remove_item(self.object, x); }, py::arg("x"),
             "Remove the first item equal to x; ValueError when there is none");
    overload(contains, "__contains__", [](Self self, T x) { return contains_item(self.object, x); }, py::arg("x"),
             "Return whether an item equals x");
    overload(repr, "__repr__", [](Self self) { return repr_of(self.object); },
             "Return the class's name and the items in square brackets");
    overload(append, "append", [](Self self, T x) { append_item(self.object, x); }, py::arg("x"),
             "Add an item to the end of the list");
    overload(clear, "clear", [](Self self) { clear_all(self.object); }, "Remove every item");
    overload(extend, "extend", [](Self self, const Vector &more) { extend_by(self.object, copy_of_elements(more)); },
             py::arg("L"), "Extend the list by appending all the items in the given list");
    overload(extend, "extend", [](Self self, const py::iterable &iterable) { extend_by(self.object, collect(iterable)); },
             py::arg("L"), "Extend the list by appending all the items in the given list");
    overload(insert, "insert", [](Self self, Py_ssize_t i, T x) { insert_item(self.object, i, x); },
             py::arg("i"), py::arg("x"), "Insert an item before index i");
    overload(pop, "pop", [](Self self) { return pop_item(self.object, -1); }, "Remove and return the last item");
    overload(pop, "pop", [](Self self, Py_ssize_t i) { return pop_item(self.object, i); },
             py::arg("i"), "Remove and return the item at index i");
    overload(setitem, "__setitem__", [](Self self, Py_ssize_t i, T x) { assign_at(self.object, i, x); },
             "Assign the item at an index");
    overload(setitem, "__setitem__",
             [](Self self, const py::slice &s, const Vector &value) { assign_slice(self.object, s.ptr(), value); },
             "Assign the items a slice selects, from a vector of as many items");
    overload(getitem, "__getitem__",
             [](Self self, const py::slice &s) { return slice_of(self.object, s.ptr()); },
             py::arg("s"), "Return a new vector of the items a slice selects");
    overload(getitem, "__getitem__", [](Self self, Py_ssize_t i) { return item_at(self.object, i); },
             "Return the item at an index");
    overload(delitem, "__delitem__", [](Self self, Py_ssize_t i) { delete_at(self.object, i); },
             "Delete the item at an index");
    overload(delitem, "__delitem__", [](Self self, const py::slice &s) { delete_slice(self.object, s.ptr()); },
             "Delete the items a slice selects");
    overload(iter, "__iter__",
             [](Self self) {
                 PyObject *const iterator = new_iterator(self.object);
                 if (iterator == nullptr) {
                     throw py::error_already_set();
                 }
                 return py::reinterpret_steal<py::typing::Iterator<T>>(iterator);
             },
             "Return an iterator over the items");
    overload(bool_, "__bool__", [](Self self) { return !items(self.object).empty(); },
             "Return whether the vector holds any item");
    overload(len, "__len__", [](Self self) { return items(self.object).size(); }, "Return the number of items");
    overload(reduce_ex, "__reduce_ex__",
             [](Self self, Py_ssize_t protocol) { return reduce(self.object, protocol); },
             py::arg("protocol"),
             "Return how pickle rebuilds the vector: the elements' bytes, or from protocol 5 on a "
             "buffer over the elements, which pickle may hand out of band");
    overload(setstate, "__setstate__", [](Self self, const py::object &state) { set_state(self.object, state.ptr()); },
             py::arg("state"), "Restore the elements (and attributes) that __reduce_ex__ saved");
    overload(copy, "__copy__", [](Self self) { return VectorResult<T>{shallow_copy(self.object)}; },
             "Return a new vector of the same class with the same items");
    overload(deepcopy, "__deepcopy__",
             [](Self self, const py::dict &memo) { return VectorResult<T>{deep_copy(self.object, memo)}; },
             py::arg("memo"),
             "Return a new vector of the same class with the same items");
}

template <typename T>
void VectorBinding<T>::bind(py::module_ &module, const char *doc) {
    create_types(module, doc);
    bind_overloads();
    PyMethodDef *const table = method_table();
    for (int method = 0; method < method_count; ++method) {
        docs_[method] = py::str(py::handle(overloads_[method]).attr("__doc__")).cast<std::string>();
        table[method].ml_doc = docs_[method].c_str();
    }
}

}  // namespace vantor::binding

