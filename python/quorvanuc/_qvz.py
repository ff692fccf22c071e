"""The "qvz" fsspec file system: .Z files seen as their decoded bytes, with a known size and
random access through the seekable reader's checkpoint index, so that Dask splits one large
.Z into many tasks that each decode only their part:
dask.dataframe.read_csv("qvz:///data/big.csv.Z", blocksize="64MB"), and chained to any other
file system, "qvz::s3://bucket/big.csv.Z".

A .Z file is shown under its name without the suffix (/data/big.csv for /data/big.csv.Z): it is
the decoded file, and a name that ends in .Z would make fsspec and Dask infer a compression and
decode it a second time. A directory shows its subdirectories and its .Z files. Read-only.

The index is made by one decode the first time a file is sized or opened and saved for every
later reader: beside the file (NAME.Z.qvi, as `uc compress --index` writes it) when the
directory is writable, else in a cache directory ($QVUC_INDEX_DIR, else
$XDG_CACHE_HOME/quorvanuc, else ~/.cache/quorvanuc). An index records the file's size, its
modification time and a hash of its first and last 64 KiB, and the library refuses one that does
not match: a file changed since is indexed again, never misread."""

import hashlib
import io
import os
import threading

from fsspec import AbstractFileSystem, filesystem
from fsspec.implementations.local import make_path_posix

from ._errors import QuorvanError
from ._zfile import ZFile

_SUFFIX = ".Z"


def _cache_dir():
    d = os.environ.get("QVUC_INDEX_DIR")
    if not d:
        base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
        d = os.path.join(base, "quorvanuc")
    return d


class QvzFileSystem(AbstractFileSystem):
    """fo, target_protocol and target_options name the one file behind a chained URL
    (qvz::s3://bucket/x.Z); without them the view is of the local file system. index_dir: where
    indexes go when they cannot go beside their file (the cache directory by default)."""

    protocol = "qvz"
    root_marker = "/"

    def __init__(self, fo=None, target_protocol=None, target_options=None, fs=None,
                 index_dir=None, **kwargs):
        super().__init__(**kwargs)
        self.target = fs or filesystem(target_protocol or "file", **(target_options or {}))
        self.local = getattr(self.target, "protocol", None) in ("file", ("file", "local"), "local")
        self.fo = self.target._strip_protocol(fo) if fo else None
        self.index_dir = index_dir
        self._sizes = {}
        self._sizes_lock = threading.Lock()

    @classmethod
    def _strip_protocol(cls, path):
        path = str(path)
        for prefix in ("qvz://", "qvz::"):
            if path.startswith(prefix):
                path = path[len(prefix):]
        path = path.rstrip("/")
        if path.endswith(_SUFFIX):
            path = path[:-len(_SUFFIX)]
        return make_path_posix(path) if path else ""

    # Names.

    def _real(self, path):
        """The .Z file behind a view name."""
        if self.fo is not None:
            return self.fo
        return self._strip_protocol(path) + _SUFFIX

    def _view(self, real):
        return real[:-len(_SUFFIX)] if real.endswith(_SUFFIX) else real

    # The index.

    def _index_paths(self, real, stat):
        """Where the index of real may be: beside it, then in the cache directory."""
        key = "%s|%s|%s|%s" % (self.target.protocol, real, stat.get("size"),
                               stat.get("mtime", stat.get("ETag", stat.get("LastModified"))))
        cached = os.path.join(self.index_dir or _cache_dir(),
                              hashlib.sha256(key.encode()).hexdigest()[:40] + ".qvi")
        return ([real + ".qvi"] if self.local else []) + [cached]

    def _indexed(self, real):
        """A ZFile over real with its index loaded, or built and saved."""
        stat = self.target.info(real)
        if self.local:
            f = ZFile(real, "rb")
        else:
            f = ZFile(fileobj=self.target.open(real, "rb"), mode="rb")
        try:
            places = self._index_paths(real, stat)
            for place in places:
                if os.path.exists(place):
                    try:
                        f.load_index(place)
                        return f
                    except QuorvanError:
                        pass  # of another file, or damaged: made again below
            f.build_index()
            for place in places:
                d = os.path.dirname(place)
                try:
                    os.makedirs(d, exist_ok=True)
                    if os.access(d, os.W_OK):
                        f.save_index(place)
                        break
                except (OSError, QuorvanError):
                    continue
            return f
        except BaseException:
            f.close()
            raise

    def _size(self, real):
        stat = self.target.info(real)
        key = (real, stat.get("size"), stat.get("mtime"))
        with self._sizes_lock:
            if key in self._sizes:
                return self._sizes[key]
        with self._indexed(real) as f:
            size = f.seek(0, io.SEEK_END)
        with self._sizes_lock:
            self._sizes[key] = size
        return size

    # The file system.

    def info(self, path, **kwargs):
        if self.fo is None:
            name = self._strip_protocol(path)
            if self.target.isdir(name):
                return {"name": name, "size": 0, "type": "directory"}
        real = self._real(path)
        if not self.target.isfile(real):
            raise FileNotFoundError(path)
        return {"name": self._view(real) if self.fo is None else "", "size": self._size(real),
                "type": "file"}

    def ls(self, path, detail=True, **kwargs):
        if self.fo is not None:
            entries = [self.info("")]
        else:
            name = self._strip_protocol(path)
            if not self.target.isdir(name):
                entries = [self.info(path)]
            else:
                entries = []
                for e in self.target.ls(name, detail=True):
                    real = self.target._strip_protocol(e["name"])
                    if e["type"] == "directory":
                        entries.append({"name": real, "size": 0, "type": "directory"})
                    elif real.endswith(_SUFFIX):
                        entries.append({"name": self._view(real), "size": self._size(real),
                                        "type": "file"})
        return entries if detail else [e["name"] for e in entries]

    def _open(self, path, mode="rb", block_size=None, autocommit=True, cache_options=None,
              **kwargs):
        if mode != "rb":
            raise ValueError("qvz:// is read-only (write .Z files through zfile:// or "
                             "quorvanuc.open)")
        return self._indexed(self._real(path))

    def ukey(self, path):
        real = self._real(path)
        stat = self.target.info(real)
        return hashlib.sha256(("%s|%s|%s" % (real, stat.get("size"), stat.get("mtime")))
                              .encode()).hexdigest()
