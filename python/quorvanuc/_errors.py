"""The exceptions, one class per kind of failure the C interface reports (qvuc_error)."""

from ._native import _strerror


class QuorvanError(OSError):
    """A failed call. str() is the one line uc would print; .code is the C interface's error
    code (QVUC_E_...), .log the call's whole log as text."""

    def __init__(self, message: str, code: int = 14, log: str = "", errno_: int = 0):
        if errno_:
            super().__init__(errno_, message)
        else:
            super().__init__(message)
        self.code = code
        self.log = log

    def __str__(self) -> str:
        return self.strerror if self.errno else (self.args[0] if self.args else "")


class NotCompressedError(QuorvanError):
    """The data is neither .Z nor gzip."""


class CorruptDataError(QuorvanError):
    """The compressed data is damaged."""


class TruncatedError(QuorvanError, EOFError):
    """The input ends too early. Also an EOFError, as gzip, bz2 and lzma raise for a cut
    stream."""


class NoSpaceError(QuorvanError):
    """No room left on the device."""


class LimitError(QuorvanError):
    """The memory output limit was reached."""


class AbortedError(QuorvanError):
    """A progress callback stopped the call."""


class BadArgumentError(QuorvanError):
    """An argument the library refused (a code width outside 9..16, ...)."""


class UnknownCharsetError(QuorvanError):
    """A charset name the library does not know, or cannot convert."""


class UnconvertibleError(QuorvanError):
    """Characters that could not be converted were left out."""


class UnsafeEntryError(QuorvanError):
    """An archive entry would have been written through a link."""


class BadArchiveError(QuorvanError):
    """Not a tar archive, or a damaged one."""


# The C interface's codes (qvuc_error) and the class each raises.
_ERRORS = {1: NotCompressedError, 2: CorruptDataError, 3: TruncatedError, 4: QuorvanError,
           5: NoSpaceError, 6: LimitError, 7: AbortedError, 8: QuorvanError,
           9: BadArgumentError, 10: UnknownCharsetError, 11: UnconvertibleError,
           12: UnsafeEntryError, 13: BadArchiveError}


def _error(code: int, line: str, log: str, errno_: int = 0) -> QuorvanError:
    """The exception of a failed call: its class by the code, its message the one line (the
    library's text for the code when the log gave none)."""
    message = line or _strerror(code).decode()
    return _ERRORS.get(code, QuorvanError)(message, code, log, errno_)
