"""Calls from several Python threads at once, failures on one thread beside
successes on others, the GIL released during calls, and the library's
thread count."""
import os
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
import zel
from conftest import sample

JOBS = {
    "resize": lambda a: zel.resize(a, scale=(3, 2), interp="cubic"),
    "blur": lambda a: zel.blur(a, (9, 5), border="reflect"),
    "decimate": lambda a: zel.decimate(a, scale=0.5, interp="super"),
    "warp": lambda a: zel.warp_perspective(a, quad=[[9, 4], [150, 20], [140, 100], [2, 90]]),
}


def test_threads_get_the_serial_results_while_another_thread_fails():
    images = [sample((97, 157, 3), np.uint8, seed) for seed in range(8)]
    want = {(i, n): job(a) for i, a in enumerate(images) for n, job in JOBS.items()}

    def work(i):
        for _ in range(10):
            for n, job in JOBS.items():
                assert job(images[i]).tobytes() == want[(i, n)].tobytes(), (i, n)
        return i

    def fail():
        for _ in range(40):
            with pytest.raises(zel.Error):
                zel.decimate(images[0], scale=2)
        return -1

    with ThreadPoolExecutor(9) as pool:
        done = [pool.submit(work, i) for i in range(8)] + [pool.submit(fail)]
        assert sorted(f.result() for f in done) == [-1] + list(range(8))


def test_thread_count_changes_no_byte():
    src = sample((311, 403, 3), np.float32, 21)
    previous = zel.set_threads(1)
    try:
        one = [job(src) for job in JOBS.values()]
        for n in (3, 0):
            zel.set_threads(n)
            for job, want in zip(JOBS.values(), one):
                assert job(src).tobytes() == want.tobytes()
        zel.set_threads(5)
        assert zel.set_threads(previous) == 5
    finally:
        zel.set_threads(previous)


def test_other_python_threads_run_during_a_call():
    # With a switch interval far longer than the call, the waiting thread can
    # only take the GIL while the call has released it.
    src = sample((2000, 2000), np.float32, 22)
    go, seen = threading.Event(), []
    in_call = [False]

    def watcher():
        go.wait()
        seen.append(in_call[0])

    previous = sys.getswitchinterval()
    t = threading.Thread(target=watcher)
    t.start()
    try:
        sys.setswitchinterval(100.0)
        in_call[0] = True
        go.set()
        zel.blur(src, 41)
        in_call[0] = False
    finally:
        sys.setswitchinterval(previous)
        t.join()
    assert seen == [True]


@pytest.mark.parametrize("environment,count", [({"ZEL_THREADS": "3"}, 3), ({}, os.cpu_count())])
def test_import_uses_all_cores_unless_the_environment_says(environment, count):
    env = {k: v for k, v in os.environ.items() if k != "ZEL_THREADS"}
    env.update(environment)
    out = subprocess.run([sys.executable, "-c", "import zel; print(zel.set_threads(1))"], env=env,
                         check=True, capture_output=True, text=True).stdout
    assert int(out) == count
