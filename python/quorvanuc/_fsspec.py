"""The "Z" compression of fsspec (and so of pandas and Dask through it): registered at import
when fsspec is loaded, and else when it is (the hook of _quorvanuc_fsspec)."""

import sys

from ._zfile import ZFile


def _fsspec_open(infile, mode="rb", **kwargs):
    return ZFile(fileobj=infile, mode=mode)


def register_fsspec(force: bool = False) -> None:
    """Registers the "Z" compression with fsspec, so fsspec.open("x.csv.Z",
    compression="infer") (and pandas and Dask through it) read .Z files. An installed wheel
    does it in every process by itself, whatever the import order (its .pth file watches for
    fsspec), and importing quorvanuc does it in this one; call this to register again, or where
    neither can."""
    import fsspec.compression

    if "Z" in fsspec.compression.compr and not force:
        return
    # fsspec looks the suffix up in lower case.
    fsspec.compression.register_compression("Z", _fsspec_open, ["Z", "z"], force=True)


def _register_protocol():
    # Where the wheel's entry points are not installed (the source tree): the zfile:// and qvz://
    # protocols too, by name, imported only when a URL asks for them.
    from fsspec.registry import known_implementations

    for name, cls in (("zfile", "quorvanuc._zfs.ZFileSystem"),
                      ("qvz", "quorvanuc._qvz.QvzFileSystem")):
        if name not in known_implementations:
            known_implementations[name] = {"class": cls}


if "fsspec" in sys.modules:
    register_fsspec()
    _register_protocol()
else:
    # fsspec imported later registers "Z" too.
    try:
        import _quorvanuc_fsspec  # noqa: F401 - installs itself
    except ImportError:
        pass
