"""A short tour of vantor_pybind.

Fully typed: `mypy --strict examples/demo.py` checks it against the stubs
that the wheel installs beside the module.
"""
import pydoc

import vantor_pybind as vp


print(vp.__doc__)
version: str = vp.get_vantor_version()
print(version)
print(vp.hello("World"), "/", vp.hello(b"bytes"))

doubles = vp.VectorDouble([1.0, 2.5, -4.0])
scaled_doubles: vp.VectorDouble = vp.multiply_by_scalar_double(doubles, 2)
print(doubles, "* 2 =", scaled_doubles)

ints = vp.VectorInt([1, 2, 2**31 - 1])
scaled_ints: vp.VectorInt = vp.multiply_by_scalar_int(ints, 2)
print(ints, "* 2 =", scaled_ints, "(32-bit products wrap)")

sizes = vp.VectorULongInt(range(1, 4))
scaled_sizes: vp.VectorULongInt = vp.multiply_by_scalar_size_t(sizes, 10)
print(sizes, "* 10 =", scaled_sizes)

# The vectors behave like lists of numbers.
sizes.append(4)
sizes.extend([5, 6])
last: int = sizes.pop()
first_three: vp.VectorULongInt = sizes[:3]
print(sizes, "popped", last, "first three", first_three, "total", sum(sizes))

# They export their elements through the buffer protocol: a memoryview (or a
# NumPy array, numpy.asarray(doubles)) shares their memory.
view = memoryview(doubles)
print("buffer:", view.format, view.shape, view.tolist())
doubles[0] = 10.0
print("after doubles[0] = 10.0 the view holds", view.tolist())

# What help(vp.multiply_by_scalar_double) shows, without a pager.
print(pydoc.plain(pydoc.render_doc(vp.multiply_by_scalar_double)))
