"""Functions that worker processes run in the process-pool tests.

They live in a module of their own so that a worker started by "spawn",
which imports the function by name, finds them.
"""
import vantor_pybind as vp

MULTIPLY = {
    "VectorDouble": vp.multiply_by_scalar_double,
    "VectorInt": vp.multiply_by_scalar_int,
    "VectorULongInt": vp.multiply_by_scalar_size_t,
}


def triple(vec):
    """A vector in, a vector out: both cross the process boundary."""
    return MULTIPLY[type(vec).__name__](vec, 3)


def make(name_and_values):
    """A vector made in the worker, sent back."""
    name, values = name_and_values
    return getattr(vp, name)(values)
