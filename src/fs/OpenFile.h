// The open operations that produce a QuorvanHandle. Paths with '\' (or '/') between components;
// on Linux the OS receives them as they are (no name rules, no long-path form). "No sharing" is
// an advisory exclusive lock: a second exclusive open of the same file is a sharing violation,
// retried 4 times 50 ms apart before it fails. openErrorClass is set to 0, or on failure to 1
// (access denied), 2 (path not found) or 3 (anything else). The log may be null. The forms that
// return a handle give a new one the caller deletes, or null.
#pragma once

#include <cstdint>

namespace quorvan {

class LogBase;
class QuorvanHandle;
class XString;

// read only: the file must exist, others may read and write it; write only: created or emptied,
// locked; both: opened or created, locked when exclusive. A write open of a read-only file makes
// it writable and tries once more (and puts the attribute back when that fails too).
QuorvanHandle* openFileHandle(XString& path, bool read, bool write, bool exclusive,
                              int& openErrorClass, LogBase* log);
QuorvanHandle* openForRead(XString& path, int& openErrorClass, LogBase* log);
QuorvanHandle* openForWrite(XString& path, int& openErrorClass, LogBase* log);
QuorvanHandle* openForReadWrite(XString& path, bool exclusive, int& openErrorClass, LogBase* log);
// For its size and times: directories open too; no lock.
QuorvanHandle* openForInfo(XString& path, int& openErrorClass, LogBase* log);

// The lines a read-write open (or the open named by context) that failed with the error writes
// (its context, the narrow or wide open's lines, the path): an output file made another way fails
// with the same lines.
void logCreationFailure(XString& path, uint32_t error, LogBase& log,
                        const char* context = "openForReadWriteWin32");

// The same into a caller's handle (which closes what it held first).
bool openForRead(XString& path, QuorvanHandle& into, int& openErrorClass, LogBase* log);
bool openForWrite(XString& path, QuorvanHandle& into, int& openErrorClass, LogBase* log);
bool openForReadWrite(XString& path, bool exclusive, QuorvanHandle& into, int& openErrorClass,
                      LogBase* log);
bool openForInfo(XString& path, QuorvanHandle& into, int& openErrorClass, LogBase* log);

}  // namespace quorvan
