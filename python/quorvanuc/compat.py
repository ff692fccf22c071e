"""The call shapes that users of other .Z packages already write, so switching is one import
line:

    from quorvanuc.compat import compress, decompress   # as the ncompress package has them
    from quorvanuc.compat import unlzw, LZWFile, open    # as the pure-Python LZW readers have them

compress(data) and decompress(data) take bytes (or a binary file object, read to its end) and
return bytes; given an output file object as well, they write into it and return None.
"""

import shutil

import quorvanuc

__all__ = ["compress", "decompress", "unlzw", "LZWFile", "open"]


def _data(source):
    return source.read() if hasattr(source, "read") else source


def compress(data, output=None):
    """The .Z form of data (bytes, or a binary file object read to its end); with output (a
    binary file object), written there instead of returned."""
    if output is None:
        return quorvanuc.compress(_data(data))
    with quorvanuc.open(output, "wb") as dst:
        if hasattr(data, "read"):
            shutil.copyfileobj(data, dst, 1 << 18)
        else:
            dst.write(data)
    return None


def decompress(data, output=None):
    """.Z (or gzip) data back (bytes, or a binary file object); with output, written there."""
    if output is None:
        return quorvanuc.decompress(_data(data))
    source = data if hasattr(data, "read") else __import__("io").BytesIO(data)
    with quorvanuc.open(source, "rb") as src:
        shutil.copyfileobj(src, output, 1 << 18)
    return None


def unlzw(data):
    """The bytes of .Z data (bytes-like)."""
    return quorvanuc.decompress(data)


class LZWFile(quorvanuc.ZFile):
    """A readable, seekable file object over .Z data: a path or a binary file object."""

    def __init__(self, filename=None, mode="rb", *, fileobj=None):
        if mode not in ("r", "rb"):
            raise ValueError("LZWFile reads only")
        super().__init__(filename, "rb", fileobj=fileobj)


def open(filename, mode="rb"):
    """An LZWFile (reading) or a writer of .Z data."""
    return LZWFile(filename, mode) if "r" in mode else quorvanuc.open(filename, mode)
