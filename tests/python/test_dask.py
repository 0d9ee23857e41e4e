"""The vectors and functions with Dask: the scale-out example on a
LocalCluster (worker processes on the loopback interface, started and torn
down by the test, in bounded time), the threaded scheduler, and Dask's
accounting of a vector's memory."""
import sys
import threading

import numpy as np
import pytest

from conftest import REPO

try:
    import cloudpickle as _cloudpickle  # noqa: F401
except AttributeError as error:
    # cloudpickle copies pickle.Pickler.dispatch, which PyPy 3.11's pickler
    # (its C accelerator) does not have: Dask cannot load there at all.
    if sys.implementation.name != "pypy":
        raise
    pytest.skip(f"cloudpickle (which Dask needs) cannot load on this PyPy: {error}", allow_module_level=True)
distributed = pytest.importorskip("distributed")
cloudpickle = pytest.importorskip("cloudpickle")
sys.path.insert(0, str(REPO / "examples"))
import scale_out  # noqa: E402

# The workers cannot import the example: its functions travel by value.
cloudpickle.register_pickle_by_value(scale_out)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, silence_logs=40) as cluster:
        with distributed.Client(cluster, timeout=60) as client:
            yield client


def test_chunks_cover_the_vector_in_order(vp):
    vec = vp.VectorDouble(range(10))
    assert [list(c) for c in scale_out.chunks_of(vec, 3)] == [[0, 1, 2, 3], [4, 5, 6, 7], [8, 9]]
    assert scale_out.chunks_of(vp.VectorDouble(), 3) == []


def test_multiply_in_chunks_on_the_cluster_equals_numpy(vp, client):
    values = np.linspace(-1.0, 1.0, 1_000_003)
    result = scale_out.multiply_in_chunks(client, vp.VectorDouble(values), -2.5, count=7)
    assert type(result) is vp.VectorDouble
    assert np.array_equal(np.asarray(result), values * -2.5)


def test_vectors_of_every_class_make_the_round_trip(vp, client):
    vectors = [vp.VectorDouble([1.5, -0.0]), vp.VectorInt([2**31 - 1, -1]), vp.VectorULongInt([2**64 - 1])]
    futures = client.map(lambda v: v, vectors, pure=False)
    assert client.gather(futures) == vectors


def test_dask_counts_the_elements_of_a_vector(vp):
    from dask.sizeof import sizeof

    for cls, size in ((vp.VectorDouble, 8), (vp.VectorInt, 4), (vp.VectorULongInt, 8)):
        vec = cls(np.zeros(1_000_000, dtype=np.int32 if size == 4 else np.float64).astype(np.asarray(cls()).dtype))
        assert sizeof(vec) == sys.getsizeof(vec) >= 1_000_000 * size
        assert sys.getsizeof(cls()) < 200


# The cluster of the tests above is still a client; this test asks for the
# threaded scheduler on purpose.
@pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler:UserWarning")
def test_threaded_scheduler_runs_python_while_a_task_multiplies(vp):
    # A task multiplying a large vector lets go of the interpreter lock: the
    # other task, pure Python, counts on meanwhile.
    import dask

    vec = vp.VectorDouble(np.ones(20_000_000))

    def attempt():
        counting, left = threading.Event(), threading.Event()

        def multiply():
            # The counter is already running when the multiply starts.
            counting.wait(60)
            try:
                return vp.multiply_by_scalar_double(vec, 2.0)
            finally:
                left.set()

        def count():
            counting.set()
            steps = 0
            while not left.is_set():
                steps += 1
            return steps

        return dask.compute(dask.delayed(multiply)(), dask.delayed(count)(), scheduler="threads", num_workers=2)

    # On a loaded machine the counting thread may get no processor for the
    # whole multiply (tens of milliseconds): a few tries.
    for _ in range(5):
        product, steps = attempt()
        assert product[0] == 2.0 and len(product) == len(vec)
        if steps > 100:
            break
    assert steps > 100
