"""ZFile and open(): a .Z file as a binary (or, through io.TextIOWrapper, text) file object, as
gzip.GzipFile and gzip.open are for gzip, over the library's seekable reader or its streams."""

from __future__ import annotations

import atexit
import ctypes
import io
import os
import threading
import weakref

from ._errors import _error
from ._native import (_READ, _SEEK, _bytes_at, _bytes_like, _free_bytes, _locked, _new_bytes,
                      _path, _reader_build_index, _reader_close, _reader_code, _reader_line,
                      _reader_load_index, _reader_open, _reader_open_callbacks, _reader_read,
                      _reader_save_index, _reader_seek)
from ._stream import Compressor, Decompressor


class _Reader:
    """The library's seekable reader over a path, or over a seekable binary file object from
    its position `start` on (the library calls back into it for the compressed bytes)."""

    def __init__(self, path=None, fp=None, start=0):
        self._lock = threading.RLock()
        self._r = None
        self._fp, self._start, self._exc = fp, start, None
        code = ctypes.c_int(0)
        if path is not None:
            self._r = _reader_open(_path(path), ctypes.byref(code))
        else:
            self._cb = (_READ(self._read_cb), _SEEK(self._seek_cb))
            self._r = _reader_open_callbacks(self._cb[0], self._cb[1], None, ctypes.byref(code))
        if not self._r:
            raise _error(code.value, "", "")

    def _read_cb(self, ctx, buf, size):
        try:
            data = self._fp.read(size)
            if not isinstance(data, (bytes, bytearray)):
                raise TypeError("the file object gave %r, not bytes" % type(data).__name__)
            ctypes.memmove(buf, data, len(data))
            return len(data)
        except BaseException as e:  # noqa: B902 - raised again by the read that called
            self._exc = self._exc or e
            return -1

    def _seek_cb(self, ctx, offset, whence):
        try:
            if whence == io.SEEK_END:
                return self._fp.seek(0, io.SEEK_END) - self._start
            return self._fp.seek(self._start + offset) - self._start
        except BaseException as e:  # noqa: B902 - raised again by the read that called
            self._exc = self._exc or e
            return -1

    def _fail(self):
        exc, self._exc = self._exc, None
        if exc is not None:
            raise exc
        p = _reader_line(self._r)
        line = ctypes.string_at(p).decode("utf-8", "replace") if p else ""
        _free_bytes(p)
        raise _error(_reader_code(self._r), line, "")

    @_locked
    def read(self, n):
        if _new_bytes is not None:
            out = _new_bytes(None, n)
            got = _reader_read(self._r, _bytes_at(out), n)
        else:
            buf = ctypes.create_string_buffer(n)
            got = _reader_read(self._r, buf, n)
            out = buf.raw
        if got < 0:
            self._fail()
        return out if got == n else out[:got]

    @_locked
    def seek(self, offset, whence=io.SEEK_SET):
        pos = _reader_seek(self._r, offset, whence)
        if pos < 0:
            self._fail()
        return pos

    @_locked
    def call(self, f, *args):
        if not f(self._r, *args):
            self._fail()

    @_locked
    def close(self):
        if self._r:
            _reader_close(self._r)
            self._r = None


class ZFile(io.BufferedIOBase):
    """A .Z file as a binary file object, as gzip.GzipFile is for gzip: reading uncompresses
    (.Z or gzip) as it goes, writing compresses what is written. filename is a path (str, bytes
    or PathLike) or a binary file object (fileobj). No thread, and memory stays small whatever
    the size. A named file or a seekable file object is read through the library's seekable
    reader: a .Z seeks anywhere through checkpoints taken as it decodes (save_index() and
    load_index() keep them for later), gzip by starting again; a file object that cannot seek
    is read as a stream, forward only. A writer is finished by close(), by the with block,
    when it is collected, or at interpreter exit; segments and threads write it as compress()
    does."""

    _PIECE = 1 << 18

    def __init__(self, filename=None, mode: str | None = None, *, maxbits: int = 16,
                 fileobj=None, segments=None, threads=None) -> None:
        self._lock = threading.RLock()
        super().__init__()
        if mode is None:
            # As gzip: a file object's own mode says which way, else reading.
            given = getattr(fileobj, "mode", "rb") if fileobj is not None else "rb"
            mode = "wb" if isinstance(given, str) and any(c in given for c in "wax+") else "rb"
        plain = mode.replace("b", "")
        if plain.startswith("a"):
            raise ValueError("invalid mode: %r (a .Z file is one stream, with no members to "
                             "append: write a new one with 'w')" % (mode,))
        if plain not in ("r", "w", "x") or mode.count("b") > 1:
            raise ValueError("invalid mode: %r" % (mode,))
        self.mode = "rb" if plain == "r" else "wb"
        self._own = False
        source = fileobj if fileobj is not None else filename
        if isinstance(source, (str, bytes, os.PathLike)):
            self._fp = io.open(source, plain + "b")
            self._own = True
            self.name = os.fspath(source)
        elif source is not None and hasattr(source, "read" if plain == "r" else "write"):
            self._fp = source
            self.name = getattr(source, "name", "")
        else:
            raise TypeError("filename must be a path or a binary file object, not %r"
                            % type(source).__name__)
        self._pos = 0
        try:
            if self.mode == "rb":
                self._reader = None
                if self._own:
                    self._reader = _Reader(path=self.name)
                elif self._fp.seekable():
                    self._reader = _Reader(fp=self._fp, start=self._fp.tell())
                self._begin_reading()
            else:
                self._comp = Compressor(maxbits, segments, threads)
                _open_writers.add(self)
        except BaseException:
            if self._own:
                self._fp.close()
            raise

    def __reduce_ex__(self, protocol):
        raise TypeError("a ZFile holds a library stream and cannot be pickled")

    # Reading.

    def _begin_reading(self):
        self._dec = None if self._reader else Decompressor()
        self._buf = b""  # decoded, not yet given from _at on
        self._at = 0
        self._ended = False

    def _decoded(self):
        """The next piece of decoded bytes, b"" at the end."""
        if self._reader:
            out = self._reader.read(self._PIECE)
            self._ended = not out
            return out
        while True:
            chunk = self._fp.read(self._PIECE)
            if not isinstance(chunk, (bytes, bytearray)):
                raise TypeError("the file object gave %r, not bytes" % type(chunk).__name__)
            if not chunk:
                self._ended = True
                return self._dec.flush()
            out = self._dec.decompress(chunk)
            while self._dec.eof:
                # A member ended: another may follow, as gzip.open reads them all; bytes that
                # begin none end the data.
                rest = self._dec.unused_data
                while len(rest) < 2:
                    more = self._fp.read(self._PIECE)
                    if not more:
                        break
                    rest += more
                if rest[:2] not in (b"\x1f\x8b", b"\x1f\x9d"):
                    self._ended = True
                    return out
                self._dec = Decompressor()
                out += self._dec.decompress(rest)
            if out:
                return out

    def _fill(self, want):
        """Decodes until want bytes are held (or the data ends)."""
        while len(self._buf) - self._at < want and not self._ended:
            out = self._decoded()
            if not out:
                continue
            # Most reads use up what is held first: then the new piece is taken as it is.
            self._buf = out if self._at == len(self._buf) else self._buf[self._at:] + out
            self._at = 0

    def _take(self, n):
        if self._at == 0 and n >= len(self._buf):
            out, self._buf = self._buf, b""
        else:
            out = self._buf[self._at:self._at + n]
            self._at += len(out)
        self._pos += len(out)
        return out

    def _reading(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if self.mode != "rb":
            raise io.UnsupportedOperation("not open for reading")

    def readable(self) -> bool:
        return not self.closed and self.mode == "rb"

    @_locked
    def read(self, size: int | None = -1) -> bytes:
        """Up to size bytes (all that is left when size is negative or None)."""
        self._reading()
        if size is None or size < 0:
            parts = [self._take(len(self._buf) - self._at)]
            while not self._ended:
                self._fill(1)
                parts.append(self._take(len(self._buf) - self._at))
            return b"".join(parts)
        if self._reader and self._at == len(self._buf) and size >= self._PIECE // 4:
            # Nothing held and a large read: straight from the reader, one copy.
            out = self._reader.read(size) if size else b""
            self._pos += len(out)
            return out
        self._fill(size)
        return self._take(size)

    @_locked
    def read1(self, size: int | None = -1) -> bytes:
        """What is held, or one piece's worth: at most size bytes."""
        self._reading()
        if len(self._buf) == self._at:
            self._fill(1)
        held = len(self._buf) - self._at
        return self._take(held if size is None or size < 0 else min(size, held))

    def readinto(self, b: bytearray | memoryview) -> int:
        data = self.read(len(memoryview(b).cast("B")))
        memoryview(b).cast("B")[:len(data)] = data
        return len(data)

    def readinto1(self, b: bytearray | memoryview) -> int:
        data = self.read1(len(memoryview(b).cast("B")))
        memoryview(b).cast("B")[:len(data)] = data
        return len(data)

    @_locked
    def peek(self, size: int = 1) -> bytes:
        """The bytes next (at least one unless at the end), without taking them."""
        self._reading()
        self._fill(max(size, 1))
        return bytes(self._buf[self._at:])

    @_locked
    def readline(self, size: int | None = -1) -> bytes:
        self._reading()
        limit = None if size is None or size < 0 else size
        while True:
            nl = self._buf.find(b"\n", self._at)
            have = len(self._buf) - self._at
            if nl >= 0 and (limit is None or nl - self._at < limit):
                return self._take(nl - self._at + 1)
            if (limit is not None and have >= limit) or self._ended:
                return self._take(have if limit is None else min(have, limit))
            self._fill(have + self._PIECE)

    def seekable(self) -> bool:
        # A writer seeks forward (with zeros), as GzipFile's does; TextIOWrapper writes a BOM
        # only to a stream that says it is seekable.
        return not self.closed and (self.mode == "wb" or self._fp.seekable())

    @_locked
    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        """Moves the uncompressed position: anywhere when reading (a negative position is the
        start, as in gzip), only forward when writing (zeros up to it, as gzip writes)."""
        if not self.closed and self.mode == "wb":
            if whence == io.SEEK_CUR:
                offset += self._pos
            elif whence != io.SEEK_SET:
                raise ValueError("seek from the end is not supported when writing")
            if offset < self._pos:
                raise OSError("negative seek in write mode")
            while self._pos < offset:
                self.write(bytes(min(offset - self._pos, 1 << 20)))
            return self._pos
        self._reading()
        if self._reader:
            if whence == io.SEEK_CUR:
                offset, whence = offset + self._pos, io.SEEK_SET
            elif whence not in (io.SEEK_SET, io.SEEK_END):
                raise ValueError("invalid whence: %r" % (whence,))
            if whence == io.SEEK_END:
                offset += self._reader.seek(0, io.SEEK_END)
            offset = max(offset, 0)
            held = len(self._buf) - self._at
            if self._pos <= offset <= self._pos + held:
                # Within what is held: no call.
                self._at += offset - self._pos
            else:
                self._reader.seek(offset)
                self._buf, self._at, self._ended = b"", 0, False
            self._pos = offset
            return self._pos
        if whence == io.SEEK_CUR:
            offset += self._pos
        elif whence == io.SEEK_END:
            self.read()
            offset += self._pos
        elif whence != io.SEEK_SET:
            raise ValueError("invalid whence: %r" % (whence,))
        offset = max(offset, 0)
        if offset < self._pos:
            # Back: the stream starts again from its first byte.
            if not self._fp.seekable():
                raise io.UnsupportedOperation("the file object cannot go back")
            self._fp.seek(self._start)
            self._dec.close()
            self._begin_reading()
            self._pos = 0
        while self._pos < offset:
            if not self.read(min(offset - self._pos, 1 << 22)):
                break
        return self._pos

    @_locked
    def tell(self) -> int:
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._pos

    def _indexed(self):
        self._reading()
        if not self._reader:
            raise io.UnsupportedOperation("the file object cannot seek: it has no index")
        return self._reader

    @_locked
    def build_index(self) -> None:
        """Decodes to the end once, taking every checkpoint, so later seeks are quick."""
        self._indexed().call(_reader_build_index)

    @_locked
    def save_index(self, path) -> None:
        """Writes the checkpoints taken so far to path, for load_index() by a later reader."""
        self._indexed().call(_reader_save_index, _path(path))

    @_locked
    def load_index(self, path) -> None:
        """Takes the checkpoints saved by save_index() for this same file (QuorvanError when
        the index is damaged or of another file)."""
        self._indexed().call(_reader_load_index, _path(path))

    # Writing.

    def writable(self) -> bool:
        return not self.closed and self.mode == "wb"

    @_locked
    def write(self, b: bytes | bytearray | memoryview) -> int:
        """Compresses a bytes-like object; returns its length."""
        if self.closed:
            raise ValueError("write to closed file")
        if self.mode != "wb":
            raise io.UnsupportedOperation("not open for writing")
        data = _bytes_like(b)
        out = self._comp.compress(data)
        if out:
            self._fp.write(out)
        self._pos += len(data)
        return len(data)

    @_locked
    def flush(self) -> None:
        """Pushes the file object's own buffer out (a .Z stream has no flush point of its own)."""
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if self.mode == "wb" and not self._fp.closed:
            self._fp.flush()

    def fileno(self) -> int:
        return self._fp.fileno()

    @_locked
    def close(self) -> None:
        """Finishes a written stream, and closes the file when it was opened by name."""
        if self.closed:
            return
        try:
            if self.mode == "wb":
                _open_writers.discard(self)
                rest = self._comp.flush()
                if rest:
                    self._fp.write(rest)
                self._fp.flush()
            elif self._reader:
                self._reader.close()
            else:
                self._dec.close()
        finally:
            try:
                if self._own:
                    self._fp.close()
            finally:
                super().close()


# Writers still open when the interpreter exits are finished then: their data is not lost.
_open_writers = weakref.WeakSet()


@atexit.register
def _finish_writers():
    for f in list(_open_writers):
        try:
            f.close()
        except Exception:  # noqa: B902 - nothing to report to at exit
            pass


def open(file: str | bytes | os.PathLike[str] | io.BufferedIOBase, mode: str = "rb", *,
         maxbits: int = 16, encoding: str | None = None, errors: str | None = None,
         newline: str | None = None, segments=None,
         threads: int | None = None) -> ZFile | io.TextIOWrapper:
    """A .Z file as a file object, as gzip.open has it. file is a path (str, bytes, PathLike)
    or a binary file object; mode "r", "rb", "w", "wb", "x", "xb" gives a binary ZFile, "rt",
    "wt", "xt" text through io.TextIOWrapper with encoding, errors and newline. Reading takes
    .Z or gzip data. segments and threads, when writing, as for compress()."""
    if "t" in mode:
        if "b" in mode:
            raise ValueError("invalid mode: %r" % (mode,))
        binary = ZFile(file, mode.replace("t", ""), maxbits=maxbits, segments=segments,
                       threads=threads)
        return io.TextIOWrapper(binary, encoding, errors, newline)
    if encoding is not None or errors is not None or newline is not None:
        raise ValueError("encoding, errors and newline are for text modes")
    return ZFile(file, mode, maxbits=maxbits, segments=segments, threads=threads)
