"""The "zfile" fsspec file system: local .Z files seen as their decoded bytes, so that a library
which opens URLs through fsspec (pandas, Dask) reads and writes them in one call:
pandas.read_csv("zfile:///data/x.csv.Z"), frame.to_csv("zfile:///data/y.csv.Z"),
dask.dataframe.read_csv("zfile:///data/*.csv.Z"). pandas sends file:// URLs to urllib and infers
no .Z of its own, so a protocol of this package's is the one form it hands to fsspec. The wheel
declares it as an fsspec entry point, which fsspec reads in every process. Files are listed and
globbed as on the local file system; opening one reads it through the seekable reader and writes
it as .Z."""

from fsspec.implementations.local import LocalFileSystem

from ._zfile import ZFile


class ZFileSystem(LocalFileSystem):
    protocol = "zfile"

    @classmethod
    def _strip_protocol(cls, path):
        path = str(path)
        if path.startswith("zfile://"):
            path = path[len("zfile://"):]
        return super()._strip_protocol(path)

    def _open(self, path, mode="rb", block_size=None, autocommit=True, cache_options=None,
              **kwargs):
        path = self._strip_protocol(path)
        if "w" in mode or "x" in mode:
            self.makedirs(self._parent(path), exist_ok=True)
            return ZFile(path, "wb")
        return ZFile(path, "rb")
