"""The reading half of bench/qvz.sh: one .Z CSV through qvz:// on a LocalCluster, in 64 MB tasks
against one task, rounds alternated. A module with a main guard, as the cluster's spawned worker
processes import the main module again. Usage: qvz_read.py ROUNDS WORKERS DIR"""

import statistics
import sys
import time


def rss_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def main():
    import dask.dataframe as dd
    import distributed
    import quorvanuc  # noqa: F401 - registers qvz:// in this process

    rounds, workers, work = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    cols = ["value", "score"]
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None, memory_limit=0) as cluster, \
            distributed.Client(cluster):
        for name in ("plain", "seg"):
            url = "qvz://%s/%s.csv.Z" % (work, name)
            t = time.perf_counter()
            # The first read sizes the file: one decode builds the index, saved beside it.
            dd.read_csv(url, blocksize="64MB", usecols=cols).sum().compute()
            first = time.perf_counter() - t
            one, split = [], []
            for _ in range(rounds):
                t = time.perf_counter()
                a = dd.read_csv(url, blocksize=None, usecols=cols).sum().compute()
                one.append(time.perf_counter() - t)
                t = time.perf_counter()
                frame = dd.read_csv(url, blocksize="64MB", usecols=cols)
                b = frame.sum().compute()
                split.append(time.perf_counter() - t)
                assert a["value"] == b["value"], (a, b)
            r = [x / y for x, y in zip(one, split)]
            print("%-5s first read (index built) %.2f s; one task %.2f s, %d tasks on %d workers "
                  "%.2f s: speed-up min %.2f median %.2f"
                  % (name, first, statistics.median(one), frame.npartitions, workers,
                     statistics.median(split), min(r), statistics.median(r)), flush=True)
    # Memory of the split reads alone, in fresh workers.
    for name in ("plain", "seg"):
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      dashboard_address=None, memory_limit=0) as cluster, \
                distributed.Client(cluster) as client:
            base = client.run(rss_kib, "VmRSS")
            dd.read_csv("qvz://%s/%s.csv.Z" % (work, name), blocksize="64MB",
                        usecols=cols).sum().compute()
            peak = client.run(rss_kib, "VmHWM")
            print("%-5s split, worker peak RSS: %s MiB (their interpreters before: %s MiB)"
                  % (name, " ".join(str(peak[w] >> 10) for w in sorted(peak)),
                     " ".join(str(base[w] >> 10) for w in sorted(base))), flush=True)


if __name__ == "__main__":
    main()
