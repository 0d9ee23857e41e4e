"""A short tour of vantor_pybind."""
import pydoc

import vantor_pybind as vp

print(vp.__doc__)
print(vp.get_vantor_version())
print(vp.hello("World"))

doubles = vp.VectorDouble([1.0, 2.5, -4.0])
print(doubles, "* 2 =", vp.multiply_by_scalar_double(doubles, 2))

ints = vp.VectorInt([1, 2, 2**31 - 1])
print(ints, "* 2 =", vp.multiply_by_scalar_int(ints, 2), "(32-bit products wrap)")

sizes = vp.VectorULongInt([1, 2, 3])
print(sizes, "* 10 =", vp.multiply_by_scalar_size_t(sizes, 10))

# The vectors export their elements through the buffer protocol.
view = memoryview(doubles)
print("buffer:", view.format, view.shape, view.tolist())

# What help(vp.multiply_by_scalar_double) shows, without a pager.
print(pydoc.render_doc(vp.multiply_by_scalar_double, renderer=pydoc.plaintext))
