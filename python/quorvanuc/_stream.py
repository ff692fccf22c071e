"""Compressor and Decompressor: incremental .Z compression and .Z or gzip decompression over the
library's caller-driven streams, in the shape of the standard library's compressor objects."""

import ctypes
import threading

from ._errors import _error
from ._native import (_bytes_like, _locked, _segments, _stream_code, _stream_free, _stream_line,
                      _stream_log, _stream_new, _stream_new_segments, _stream_process,
                      _take_text)


class _Stream:
    """A caller-driven library stream (qvuc_stream): pieces in, bytes out, no thread."""

    _ROOM = 1 << 18

    def __init__(self, compress: bool, maxbits: int = 16, segments=None, threads=None):
        self._lock = threading.RLock()
        self._s = None
        size, count = _segments(segments, threads)
        if compress and size:
            self._s = _stream_new_segments(maxbits, size, count)
        else:
            self._s = _stream_new[True](maxbits) if compress else _stream_new[False]()
        if not self._s:
            if compress and not 9 <= maxbits <= 16:
                raise ValueError("maxbits must be 9 to 16, not %r" % (maxbits,))
            raise MemoryError("no memory for a QuorvanUC stream")
        self._room = ctypes.create_string_buffer(self._ROOM)
        self._done = False

    def __reduce_ex__(self, protocol):
        raise TypeError("%s holds a library stream and cannot be pickled" % type(self).__name__)

    def _run(self, data, finish, limit=-1):
        """Feeds data; returns (output, input bytes consumed, status)."""
        keep = data if isinstance(data, bytes) else bytes(data)
        buf = ctypes.c_char_p(keep)
        base = ctypes.cast(buf, ctypes.c_void_p).value or 0
        parts, at = [], 0
        consumed, produced = ctypes.c_size_t(), ctypes.c_size_t()
        total = 0
        while True:
            room = self._ROOM if limit < 0 else min(self._ROOM, limit - total)
            st = _stream_process(self._s, base + at if keep else None, len(keep) - at,
                                 ctypes.byref(consumed), self._room, room,
                                 ctypes.byref(produced), 1 if finish else 0)
            at += consumed.value
            if produced.value:
                parts.append(ctypes.string_at(self._room, produced.value))
                total += produced.value
            if st < 0:
                log = _take_text(_stream_log(self._s))
                raise _error(_stream_code(self._s), _take_text(_stream_line(self._s)), log)
            if st == 0:
                self._done = True
                return b"".join(parts), at, st
            if st == 1 and not finish:
                return b"".join(parts), at, st
            if limit >= 0 and total >= limit:
                return b"".join(parts), at, st

    @_locked
    def close(self):
        """Frees the library stream."""
        if self._s:
            _stream_free(self._s)
            self._s = None

    def __del__(self):
        self.close()


class Compressor(_Stream):
    """Incremental .Z compression, as zlib.compressobj and bz2.BZ2Compressor: compress() pieces,
    then flush() once. The bytes are those compress(data, maxbits, segments) gives for all of
    them."""

    def __init__(self, maxbits: int = 16, segments=None, threads=None):
        super().__init__(True, maxbits, segments, threads)

    @_locked
    def compress(self, data) -> bytes:
        """Compresses a bytes-like piece; returns what is ready (often nothing yet)."""
        if self._done or not self._s:
            raise ValueError("compress() after flush()")
        out, _, _ = self._run(_bytes_like(data), False)
        return out

    @_locked
    def flush(self) -> bytes:
        """The rest of the stream; the object is finished afterwards."""
        if self._done or not self._s:
            raise ValueError("flush() called twice")
        out, _, _ = self._run(b"", True)
        self.close()
        return out


class Decompressor(_Stream):
    """Incremental decompression of .Z or gzip data, in the shape of bz2.BZ2Decompressor.

    A gzip member ends by itself, as in zlib: eof becomes True once the trailer of a member
    that ends the data given so far is read (members that follow in the same data are read on),
    and bytes after it that begin no member are unused_data. .Z data has no end marker: that
    stream ends when flush() says the input is over (eof is then True). decompress(data,
    max_length) returns at most max_length bytes when that is not -1, keeping the input it has
    not used; needs_input tells whether it wants more."""

    def __init__(self):
        super().__init__(False)
        self.eof = False
        self.unused_data = b""
        self._held = b""
        self.needs_input = True

    @_locked
    def decompress(self, data, max_length: int = -1) -> bytes:
        """Bytes out of a bytes-like piece of .Z or gzip data (and of what was held back)."""
        if self.eof or not self._s:
            raise EOFError("already at the end of the stream")
        data = self._held + _bytes_like(data)
        out, used, st = self._run(data, False, max_length)
        if st == 0:
            # The end of a gzip member: what follows is not ours.
            self.eof = True
            self.unused_data = data[used:]
            self._held = b""
            self.needs_input = False
            self.close()
            return out
        self._held = data[used:]
        self.needs_input = st == 1 and not self._held
        return out

    @_locked
    def flush(self) -> bytes:
        """The input is over: what is left, and eof becomes True."""
        if self.eof or not self._s:
            return b""
        out, _, _ = self._run(self._held, True)
        self._held = b""
        self.eof = True
        self.needs_input = False
        self.close()
        return out
