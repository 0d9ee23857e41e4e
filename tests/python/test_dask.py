"""The scale-out example on a Dask LocalCluster: worker processes on the
loopback interface, started and torn down by the test, in bounded time."""
import sys

import numpy as np
import pytest

from conftest import REPO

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
