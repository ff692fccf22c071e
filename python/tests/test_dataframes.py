"""fsspec, pandas and a Dask cluster reading .Z files."""

import os
import subprocess
import sys
import tempfile
import unittest

from qvuc_support import HERE, peer, quorvanuc


class DataFrames(unittest.TestCase):
    """fsspec, pandas and a Dask cluster of worker processes read .Z files made by compress."""

    def setUp(self):
        try:
            import dask.dataframe  # noqa: F401
            import distributed  # noqa: F401
            import fsspec  # noqa: F401
            import pandas  # noqa: F401
        except ImportError:
            if os.environ.get("QVUC_REQUIRE_DATAFRAMES"):
                raise
            self.skipTest("fsspec, pandas and dask are not installed for this Python")
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_fsspec_whatever_the_import_order(self):
        # quorvanuc first, fsspec after, in a fresh interpreter: .Z is read, not raw.
        p = os.path.join(self.dir.name, "x.csv.Z")
        with open(p, "wb") as f:
            f.write(peer(["compress", "-c"], b"a,b\n" + b"1,2\n" * 100))
        code = ("import sys; sys.path.insert(0, %r); import quorvanuc, fsspec; "
                "sys.stdout.buffer.write(fsspec.open(%r, compression='infer').open().read(8))"
                % (HERE, p))
        env = dict(os.environ)
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, env=env,
                             check=True).stdout
        self.assertEqual(out, b"a,b\n1,2\n")
        if os.environ.get("QVUC_TEST_INSTALLED"):
            # Installed, fsspec alone reads .Z: the process never imports quorvanuc itself.
            code = ("import sys, fsspec; "
                    "assert 'quorvanuc' not in sys.modules; "
                    "sys.stdout.buffer.write(fsspec.open(%r, compression='infer').open().read(8))"
                    % p)
            out = subprocess.run([sys.executable, "-c", code], capture_output=True,
                                 check=True).stdout
            self.assertEqual(out, b"a,b\n1,2\n")

    def test_pandas_in_one_call(self):
        import dask.dataframe as dd
        import pandas
        p = os.path.join(self.dir.name, "x.csv.Z")
        with open(p, "wb") as f:
            f.write(peer(["compress", "-c"], b"a,b\n" + b"".join(b"%d,%d\n" % (i, 2 * i)
                                                              for i in range(500))))
        frame = pandas.read_csv("zfile://" + p)
        self.assertEqual(int(frame.b.sum()), 2 * sum(range(500)))
        out = os.path.join(self.dir.name, "y.csv.Z")
        frame.to_csv("zfile://" + out, index=False)
        with open(out, "rb") as f:
            back = peer(["compress", "-dc"], f.read())
        self.assertEqual(back.splitlines()[:2], [b"a,b", b"0,0"])
        self.assertEqual(len(dd.read_csv(p, blocksize=None)), 500)
        self.assertEqual(len(dd.read_csv("zfile://" + p, compression=None, blocksize=None)), 500)

    def test_fsspec_pandas_and_a_dask_cluster(self):
        import dask.dataframe as dd
        import distributed
        import fsspec
        import pandas
        quorvanuc.register_fsspec()
        rows = 0
        sums = [0, 0]
        for i in range(50):
            lines = ["a,b"] + ["%d,%d" % (i * 1000 + j, (i * 7 + j * 3) % 101) for j in range(200)]
            raw = ("\n".join(lines) + "\n").encode()
            with open(os.path.join(self.dir.name, "part%02d.csv.Z" % i), "wb") as f:
                f.write(peer(["compress", "-c"], raw))
            rows += 200
            sums[0] += sum(i * 1000 + j for j in range(200))
            sums[1] += sum((i * 7 + j * 3) % 101 for j in range(200))
        first = os.path.join(self.dir.name, "part00.csv.Z")
        with fsspec.open(first, compression="infer") as f:
            self.assertEqual(f.readline(), b"a,b\n")
        with fsspec.open(first, compression="infer") as f:
            self.assertEqual(len(pandas.read_csv(f)), 200)
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster:
            with distributed.Client(cluster) as client:
                if os.environ.get("QVUC_TEST_INSTALLED"):
                    # Workers that import nothing of ours read .Z (the wheel's .pth).
                    got = client.run(eval, "(__import__('sys').modules.get('quorvanuc') is None,"
                                           " __import__('fsspec').open(%r, compression='infer')"
                                           ".open().read(4))" % first)
                    self.assertEqual(set(got.values()), {(True, b"a,b\n")})
                else:
                    client.run(quorvanuc.register_fsspec)
                frame = dd.read_csv(os.path.join(self.dir.name, "*.csv.Z"), compression="Z",
                                    blocksize=None)
                self.assertEqual(len(frame), rows)
                self.assertEqual([int(frame.a.sum().compute()), int(frame.b.sum().compute())],
                                 sums)

    def test_one_file_split_over_a_cluster(self):
        # One .Z read by 4 worker processes in many tasks, each from the checkpoint before its
        # part: the rows and sums of the plain file, for compress's stream and one in segments,
        # local and chained; a file rewritten after it was indexed is indexed again.
        import dask.dataframe as dd
        import distributed

        def csv(seed, rows):
            lines = ["a,b"] + ["%d,%d" % (j, (j * seed) % 101) for j in range(rows)]
            return ("\n".join(lines) + "\n").encode(), sum(range(rows)), \
                sum((j * seed) % 101 for j in range(rows))

        p = os.path.join(self.dir.name, "big.csv.Z")
        raw, sum_a, sum_b = csv(3, 400000)
        with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster:
            with distributed.Client(cluster):
                for z in (peer(["compress", "-c"], raw),
                          quorvanuc.compress(raw, segments=1 << 20)):
                    with open(p, "wb") as f:
                        f.write(z)
                    for url in ("qvz://" + p, "qvz::file://" + p):
                        frame = dd.read_csv(url, blocksize=400000)
                        self.assertGreater(frame.npartitions, 8)
                        self.assertEqual(len(frame), 400000)
                        self.assertEqual([int(frame.a.sum().compute()),
                                          int(frame.b.sum().compute())], [sum_a, sum_b])
                self.assertTrue(os.path.exists(p + ".qvi"))
                raw, sum_a, sum_b = csv(7, 300000)
                with open(p, "wb") as f:
                    f.write(quorvanuc.compress(raw, segments=1 << 20))
                frame = dd.read_csv("qvz://" + p, blocksize=400000)
                self.assertEqual(len(frame), 300000)
                self.assertEqual(int(frame.b.sum().compute()), sum_b)
        import dask
        import fsspec
        # Over another file system (its files read through callbacks), the index in the cache
        # directory. The memory file system hands every opener one shared file object, so its
        # tasks run one at a time.
        memory = fsspec.filesystem("memory")
        with memory.open("/qvz-test/big.csv.Z", "wb") as f:
            f.write(quorvanuc.compress(raw, segments=1 << 20))
        cache_dir = tempfile.TemporaryDirectory()
        self.addCleanup(cache_dir.cleanup)
        cache = cache_dir.name
        old = os.environ.get("QVUC_INDEX_DIR")
        os.environ["QVUC_INDEX_DIR"] = cache
        try:
            frame = dd.read_csv("qvz::memory://qvz-test/big.csv.Z", blocksize=400000)
            with dask.config.set(scheduler="synchronous"):
                self.assertGreater(frame.npartitions, 5)
                self.assertEqual([len(frame), int(frame.b.sum().compute())], [300000, sum_b])
        finally:
            if old is None:
                del os.environ["QVUC_INDEX_DIR"]
            else:
                os.environ["QVUC_INDEX_DIR"] = old
            memory.rm("/qvz-test", recursive=True)
        self.assertEqual(len(os.listdir(cache)), 1)
        fs, name = fsspec.core.url_to_fs("qvz://" + p)
        self.assertEqual(name, p[:-2])
        self.assertEqual(fs.info(name)["size"], len(raw))
        self.assertEqual(fs.ls(self.dir.name, detail=False), [name])
        with self.assertRaises(ValueError):
            fs.open(name, "wb")


if __name__ == "__main__":
    unittest.main()
