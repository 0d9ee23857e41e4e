// What differs between the three vector classes (names, buffer format, the
// conversion of one element to and from Python), and how pybind11 sees a
// vector: the type casters of the functions' and methods' arguments.
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "errors.hpp"
#include "list_ops.hpp"
#include "number_casters.hpp"
#include "plain_arguments.hpp"
#include "vantor.hpp"

namespace vantor::binding {

namespace py = pybind11;

template <typename T>
struct ElementTraits;

template <>
struct ElementTraits<double> {
    static constexpr char class_name[] = "VectorDouble";
    static constexpr char qualified_name[] = "vantor_pybind.VectorDouble";
    static constexpr char cpp_name[] = "double";
    static constexpr char numpy_dtype[] = "float64";
    static constexpr char range[] = "floats from -1.7976931348623157e+308 to 1.7976931348623157e+308";
    static PyObject *to_python(double value) { return PyFloat_FromDouble(value); }
    // A float, or an exact int that fits a double, read without running any
    // Python code; false, with no error set, for everything else.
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
    static constexpr char numpy_dtype[] = "int32";
    static constexpr char range[] = "integers from -2147483648 to 2147483647";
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
    static constexpr char numpy_dtype[] = "uint64";
    static constexpr char range[] = "integers from 0 to 18446744073709551615";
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

// ---- What an item equals. ----

// Whether the int `x` (an int subclass is read by value) equals `value`,
// compared exactly, as Python compares an int with a float.
inline bool int_equals(PyObject *x, double value) {
    PyObject *const exact = PyLong_FromDouble(value);
    if (exact == nullptr) {
        PyErr_Clear();
        return false;
    }
#ifdef PYPY_VERSION
    // PyPy's int type has no slot to call: its int.__eq__, which compares
    // the values (an int subclass's too) and runs no Python code either.
    static PyObject *const int_eq = PyObject_GetAttrString(reinterpret_cast<PyObject *>(&PyLong_Type), "__eq__");
    PyObject *const equal = int_eq != nullptr ? PyObject_CallFunctionObjArgs(int_eq, exact, x, nullptr) : nullptr;
    if (equal == nullptr) {
        PyErr_Clear();
    }
#else
    PyObject *const equal = PyLong_Type.tp_richcompare(exact, x, Py_EQ);  // int's own comparison: no Python code
#endif
    Py_DECREF(exact);
    const bool result = equal == Py_True;
    Py_XDECREF(equal);
    return result;
}

// The element value that equals `x`, when an element can: `x` is an int or
// a float (subclasses read by value, no method called) equal to a value of
// T.  False, with no error set, for anything else: another type, a value
// out of range, a float that is not integral for an integer element; such
// an `x` equals no element, as it equals no item of a list of the same
// numbers.  (NaN converts, and equals nothing.)
template <typename T>
bool equal_element(PyObject *x, T &value);

template <>
inline bool equal_element<double>(PyObject *x, double &value) {
    if (PyFloat_Check(x)) {
        value = PyFloat_AS_DOUBLE(x);
        return true;
    }
    if (!PyLong_Check(x)) {
        return false;
    }
    value = PyLong_AsDouble(x);
    if (value == -1.0 && PyErr_Occurred()) {  // beyond any double
        PyErr_Clear();
        return false;
    }
    return int_equals(x, value);
}

template <typename T>
bool integral_element(PyObject *x, T &value) {
    if (PyFloat_Check(x)) {
        const double d = PyFloat_AS_DOUBLE(x);
        // In range and integral: the conversion is exact.
        if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) && d <= static_cast<double>(std::numeric_limits<T>::max()) &&
              d < 18446744073709551616.0 && d == std::floor(d))) {
            return false;
        }
        value = static_cast<T>(d);
        return true;
    }
    return ElementTraits<T>::from_plain(x, value);
}

template <>
inline bool equal_element<std::int32_t>(PyObject *x, std::int32_t &value) {
    return integral_element(x, value);
}

template <>
inline bool equal_element<std::uint64_t>(PyObject *x, std::uint64_t &value) {
    return integral_element(x, value);
}

// ---- Conversions that may run Python code: callers convert first. ----

// equal_element, for any `x`, which may run Python code: an object with
// __index__ (a NumPy integer) is compared as the int it gives; one with
// __float__ (a NumPy float32, a Decimal) as the float it gives, when that
// float equals it (Decimal("0.1") does not).  Any other object equals no
// element.
template <typename T>
bool search_key(PyObject *x, T &value) {
    if (PyFloat_Check(x) || PyLong_Check(x)) {
        return equal_element(x, value);
    }
    if (PyIndex_Check(x)) {
        const auto index = py::reinterpret_steal<py::object>(calling_python([x] { return PyNumber_Index(x); }));
        if (!index) {
            throw py::error_already_set();
        }
        return equal_element(index.ptr(), value);
    }
    const PyNumberMethods *const number = Py_TYPE(x)->tp_as_number;
    if (number == nullptr || number->nb_float == nullptr) {
        return false;
    }
    const auto as_float = py::reinterpret_steal<py::object>(calling_python([x] { return PyNumber_Float(x); }));
    if (!as_float) {
        // A number that has no float value equals no element.
        if (PyErr_ExceptionMatches(PyExc_TypeError) || PyErr_ExceptionMatches(PyExc_ValueError) ||
            PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            return false;
        }
        throw py::error_already_set();
    }
    PyObject *const read = as_float.ptr();
    const int same = calling_python([read, x] { return PyObject_RichCompareBool(read, x, Py_EQ); });
    if (same < 0) {
        throw py::error_already_set();
    }
    return same == 1 && equal_element(as_float.ptr(), value);
}

// The text of `value` for a message: its repr, shortened past 80
// characters; its type's name if its repr fails with an Exception.
inline std::string shown_value(PyObject *value) {
    constexpr Py_ssize_t longest = 80;
    auto text = py::reinterpret_steal<py::object>(calling_python([value] { return PyObject_Repr(value); }));
    if (text && PyUnicode_GET_LENGTH(text.ptr()) > longest) {
        text = py::reinterpret_steal<py::object>(PyUnicode_Substring(text.ptr(), 0, longest - 3));
        if (text) {
            text = py::reinterpret_steal<py::object>(PyUnicode_FromFormat("%U...", text.ptr()));
        }
    }
    const char *const utf8 = text ? PyUnicode_AsUTF8(text.ptr()) : nullptr;
    if (utf8 == nullptr) {
        clear_refusal();  // a KeyboardInterrupt in its __repr__ comes out
        return std::string("<") + Py_TYPE(value)->tp_name + " object>";
    }
    return utf8;
}

// Whether `value`, which no element can hold, is a number out of the
// element type's range (an int, or an object whose __index__ gives one)
// rather than a value of another type.  May run Python code (__index__).
template <typename T>
bool out_of_range(PyObject *value) {
    if (PyFloat_Check(value) || !PyIndex_Check(value)) {
        return false;
    }
    const auto index = py::reinterpret_steal<py::object>(calling_python([value] { return PyNumber_Index(value); }));
    if (!index) {
        clear_refusal();
        return false;
    }
    T element;
    return !ElementTraits<T>::from_plain(index.ptr(), element);
}

// Throws the ConversionFailure for `value`, which no element can hold;
// `where` says where it came from ("item 1 of the iterable").
//   item 1 of the iterable: 1.5 (float) cannot be stored in a VectorInt: it
//   holds integers from -2147483648 to 2147483647
template <typename T>
[[noreturn]] void refuse_value(PyObject *value, const std::string &where) {
    const bool overflow = out_of_range<T>(value);
    throw ConversionFailure(where + ": " + shown_value(value) + " (" + Py_TYPE(value)->tp_name +
                                ") cannot be stored in a " + ElementTraits<T>::class_name + ": it holds " +
                                ElementTraits<T>::range,
                            overflow);
}

// Whether `value` converts as pybind11 converts an argument of type T;
// may run Python code (__index__, __float__).
template <typename T>
bool converts(PyObject *value) {
    T element;
    if (ElementTraits<T>::from_plain(value, element)) {
        return true;
    }
    py::detail::make_caster<T> caster;
    const bool loaded = caster.load(value, true);
    PyErr_Clear();
    return loaded;
}

// Item `position` of an iterable, converted as pybind11 converts an
// argument of type T.
template <typename T>
T convert_item(py::handle item, std::size_t position) {
    T value;
    if (ElementTraits<T>::from_plain(item.ptr(), value)) {
        return value;
    }
    py::detail::make_caster<T> caster;
    if (!caster.load(item, true)) {
        PyErr_Clear();
        refuse_value<T>(item.ptr(), "item " + std::to_string(position) + " of the iterable");
    }
    return py::detail::cast_op<T>(caster);
}

// How many items to make room for before taking those of `iterable`.  A
// sized iterable's len() is its size, reserved as it is: one that cannot
// be allocated is a MemoryError at once, as for a list.  Otherwise its
// length hint, which is only a hint: one that fails (raises an Exception,
// is negative or not an int) counts as none, and a large one is capped at
// `cap`, beyond which the vector grows as the items come.  A len() that
// raises TypeError counts as none too; any other error of it comes out, as
// from list().  May run Python code.
inline std::size_t room_for(PyObject *iterable, std::size_t cap) {
    const PySequenceMethods *const sequence = Py_TYPE(iterable)->tp_as_sequence;
    const PyMappingMethods *const mapping = Py_TYPE(iterable)->tp_as_mapping;
    if ((sequence != nullptr && sequence->sq_length != nullptr) ||
        (mapping != nullptr && mapping->mp_length != nullptr)) {
        const Py_ssize_t size = PyObject_Size(iterable);
        if (size >= 0) {
            return static_cast<std::size_t>(size);
        }
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
            throw py::error_already_set();
        }
        PyErr_Clear();
        return 0;
    }
    const Py_ssize_t hint = PyObject_LengthHint(iterable, 0);
    if (hint < 0) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) {
            throw py::error_already_set();  // KeyboardInterrupt, SystemExit: not the hint's to swallow
        }
        PyErr_Clear();
        return 0;
    }
    return std::min(static_cast<std::size_t>(hint), cap);
}

// The items of any iterable, each converted.  Each step that may run
// Python code (the size or hint, __iter__, __next__, an item's conversion,
// dropping an item) goes through calling_python, and the references the
// loop owns are held above it.
template <typename T>
Vector<T> collect(PyObject *iterable) {
    // Room for a million items at most on a hint: a wrong hint wastes
    // little, and a vector this long grows by doubling in time the items
    // take anyway.
    constexpr std::size_t most_reserved = std::size_t{1} << 20;
    Vector<T> collected;
    collected.reserve(calling_python([iterable] { return room_for(iterable, most_reserved); }));
    const OwnedReference iterator(calling_python([iterable] { return PyObject_GetIter(iterable); }));
    if (iterator.get() == nullptr) {
        throw py::error_already_set();
    }
    for (;;) {
        const OwnedReference item(calling_python([&iterator] { return PyIter_Next(iterator.get()); }));
        if (item.get() == nullptr) {
            if (PyErr_Occurred() != nullptr) {
                throw py::error_already_set();
            }
            break;
        }
        const std::size_t position = collected.size();
        collected.push_back(calling_python([&item, position] { return convert_item<T>(item.get(), position); }));
    }
    if (collected.capacity() - collected.size() > collected.size() + 4096) {
        collected.shrink_to_fit();  // the size or hint was far above what came: give the room back
    }
    return collected;
}

// The items of a list or tuple whose items all convert without running
// Python code; false when any needs the full conversion.
template <typename T>
bool collect_plain(PyObject *sequence, Vector<T> &collected) {
    if (!PyList_CheckExact(sequence) && !PyTuple_CheckExact(sequence)) {
        return false;
    }
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence);
    PyObject **const source = PySequence_Fast_ITEMS(sequence);
    collected.resize(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (!ElementTraits<T>::from_plain(source[i], collected[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    return true;
}

// An element as pybind11 converts it: for a floating-point element a float
// (a subclass read by value) in both passes, an exact int (a subclass may
// have its own __float__) in the converting pass only, by int's own float
// conversion; for an integer element an int (a subclass read by value) in
// range, in both passes, never a float.  Read by from_plain, which takes
// exactly these, to the caster's value.
template <typename T>
struct ElementArgument {
    T value{};

    VANTOR_QUICK_INLINE Plain load(PyObject *source) {
        if (ElementTraits<T>::from_plain(source, value)) {
            return std::is_floating_point_v<T> && PyLong_CheckExact(source) ? Plain::converting : Plain::exact;
        }
        // An exact int out of range the caster refuses without a call; a
        // subclass's it would convert again by its __int__ or __float__.
        if (PyLong_CheckExact(source) || (!std::is_floating_point_v<T> && PyFloat_Check(source))) {
            return Plain::refused;
        }
        return no_number(source) ? Plain::refused : Plain::unsure;
    }
    T get() const { return value; }
};

template <>
struct PlainArgument<double> : ElementArgument<double> {};
template <>
struct PlainArgument<std::int32_t> : ElementArgument<std::int32_t> {};
template <>
struct PlainArgument<std::uint64_t> : ElementArgument<std::uint64_t> {};

// A vector argument's caster checks the type only.
template <typename T>
struct PlainGuard<Vector<T>> : PureCaster {};

// An instance of the class (or of a subclass) as pybind11 converts it: the
// object itself, already type-checked.  A method's `self`, or a function's
// vector when the function needs the object.
template <typename T>
struct VectorInstance {
    PyObject *object;
};

// A method's result that is an instance of the class or of a subclass.
template <typename T>
struct VectorResult {
    py::object object;
};

template <typename T>
class VectorType;

}  // namespace vantor::binding

namespace pybind11::detail {

// A vector argument is the vector inside an instance of its class (or of a
// subclass), by reference, never moved from; a vector result is moved into
// a new instance.
template <typename T>
struct type_caster<vantor::Vector<T>> {
    using Type = vantor::binding::VectorType<T>;
    static constexpr auto name = const_name(vantor::binding::ElementTraits<T>::qualified_name);
    template <typename U>
    using cast_op_type = ::pybind11::detail::cast_op_type<U>;

    bool load(handle source, bool) {
        if (!Type::is_instance(source.ptr())) {
            return false;
        }
        value_ = &Type::items(source.ptr());
        return true;
    }
    operator vantor::Vector<T> *() { return value_; }
    operator vantor::Vector<T> &() { return *value_; }

    static handle cast(vantor::Vector<T> &&vector, return_value_policy, handle) {
        return Type::wrap(std::move(vector)).release();
    }
    static handle cast(const vantor::Vector<T> &vector, return_value_policy, handle) {
        return Type::wrap(vantor::list::copy_elements(vector)).release();
    }

private:
    vantor::Vector<T> *value_ = nullptr;
};

// A method's `self`, shown in signatures as its class.
template <typename T>
struct type_caster<vantor::binding::VectorInstance<T>> {
    using Self = vantor::binding::VectorInstance<T>;
    static constexpr auto name = const_name(vantor::binding::ElementTraits<T>::qualified_name);
    template <typename U>
    using cast_op_type = ::pybind11::detail::cast_op_type<U>;

    bool load(handle source, bool) {
        if (!vantor::binding::VectorType<T>::is_instance(source.ptr())) {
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
