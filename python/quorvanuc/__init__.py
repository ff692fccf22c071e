"""QuorvanUC for Python: Unix compress (.Z) data compressed and uncompressed (gzip read too),
.tar.Z archives extracted, text converted between charsets. A ctypes layer over the C
interface (quorvanuc.h): no compiler is needed, the work happens in the library, which the
wheel carries.

    import quorvanuc
    z = quorvanuc.compress(b"data" * 1000)
    assert quorvanuc.decompress(z) == b"data" * 1000
    with quorvanuc.open("big.Z", "rb") as f:   # read in pieces, never all in memory
        for chunk in iter(lambda: f.read(65536), b""):
            ...
    c = quorvanuc.Compressor()                  # incremental, as zlib's compressobj
    z = c.compress(b"part one") + c.compress(b"part two") + c.flush()

Failures raise QuorvanError (an OSError) or one of its subclasses by kind: NotCompressedError,
CorruptDataError, TruncatedError, UnknownCharsetError, LimitError, AbortedError, ...; the
message is the one line uc would print, .code the C interface's error code and .log the
call's whole log.

The library is looked up beside this module (the wheel's), then in $QVUC_LIBRARY, then the
source tree's build/ (when run from it), then the system's library path. Functions are safe to
call from several threads: each call uses a handle of its own, and the library runs without
the GIL. An object over a library handle (Session, Compressor, Decompressor, a file from open())
may be shared between threads as well: it takes one call at a time, as gzip.GzipFile does.
"""

__version__ = "1.0.0"

__all__ = ["QuorvanError", "NotCompressedError", "CorruptDataError", "TruncatedError",
           "NoSpaceError", "LimitError", "AbortedError", "BadArgumentError",
           "UnknownCharsetError", "UnconvertibleError", "UnsafeEntryError", "BadArchiveError",
           "Session", "Compressor", "Decompressor", "ZFile", "compress", "decompress", "open", "untarz",
           "convert", "compress_string", "decompress_string", "version", "register_fsspec"]

from ._errors import (AbortedError, BadArchiveError, BadArgumentError, CorruptDataError,  # noqa: F401
                      LimitError, NoSpaceError, NotCompressedError, QuorvanError, TruncatedError,
                      UnconvertibleError, UnknownCharsetError, UnsafeEntryError)
from ._native import _load_library, version  # noqa: F401 - automation.py loads its server so
from ._session import (Session, compress, compress_string, convert, decompress,  # noqa: F401
                       decompress_string, untarz)
from ._stream import Compressor, Decompressor  # noqa: F401
from ._zfile import ZFile, open  # noqa: F401
from ._fsspec import register_fsspec  # noqa: F401 - and registers "Z" with fsspec
