"""Multiplying a large vector on a Dask cluster: chunks out, products back.

Each chunk is a vector of its own (a slice of the large one); Dask pickles
it to a worker process, the worker runs the multiply function on it and
pickles the product back.  The module's functions pickle by reference, as
Python's built-ins do, so they go to the workers as they are.  A vector pickles as its raw elements, so what
crosses the wire is about the size of the data, and with pickle protocol 5
(which Dask uses) the elements leave as a buffer over the vector's memory.

Run it from a clone, after installing the module, NumPy, Dask and
distributed:

    pip install . numpy -r requirements/dask.txt
    python examples/scale_out.py

It starts a local cluster on the loopback interface; point `Client` at a
scheduler's address to use a real cluster of many machines instead.
"""
import math

import numpy as np
from distributed import Client, LocalCluster, wait

import vantor_pybind as vp


def chunks_of(vec, count):
    """`vec` cut into `count` consecutive vectors of nearly equal length."""
    size = max(1, math.ceil(len(vec) / count))
    return [vec[start:start + size] for start in range(0, len(vec), size)]


def multiply_in_chunks(client, vec, scalar, count, timeout=60):
    """multiply_by_scalar_double(vec, scalar), computed chunk by chunk on the cluster."""
    chunks = client.scatter(chunks_of(vec, count))  # sent once, to the workers' memory
    futures = client.map(vp.multiply_by_scalar_double, chunks, scalar=scalar, pure=False)
    wait(futures, timeout=timeout)
    result = vp.VectorDouble()
    for product in client.gather(futures):
        result.extend(product)
    return result


def main():
    values = np.linspace(-1.0, 1.0, 10_000_000)
    vec = vp.VectorDouble(values)
    with LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", dashboard_address=None) as cluster:
        with Client(cluster) as client:
            result = multiply_in_chunks(client, vec, 2.5, count=8)
            workers = len(client.scheduler_info()["workers"])
    assert np.array_equal(np.asarray(result), values * 2.5)
    print(f"{len(result):,} products computed on {workers} worker processes, equal to NumPy's")


if __name__ == "__main__":
    main()
