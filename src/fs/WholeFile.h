// A file as a whole: loaded into a DataBuffer, written from a byte block, or described by a
// qvFileInfo. Free functions over the buffer, so text/ keeps depending on nothing but platform/.
// Paths with '\' (or '/') between components. Stateless; each call opens and closes its own file.
#pragma once

#include <cstdint>

#include "text/QuorvanObject.h"
#include "text/StringBuffer.h"
#include "time/TimeValue.h"

namespace quorvan {

class DataBuffer;
class LogBase;
class XString;

// Replaces db's content with the file's bytes (context "loadFileX"). A regular file or FIFO whose
// size reads 0 (/proc, pipes) is read to its end, within the 4 GiB of a buffer; a device is never
// read to its end (/dev/zero has none). On failure the buffer is left empty.
bool loadFileX(DataBuffer& db, XString& path, LogBase& log);
bool loadFileX(DataBuffer& db, const char* utf8Path, LogBase* log);
// The file created or emptied (no sharing), then the bytes; length 0 leaves an empty file. No
// directory is created.
bool writeEntireFile(XString& path, const unsigned char* data, uint32_t length, LogBase& log);
bool writeEntireFile(const char* utf8Path, const unsigned char* data, uint32_t length,
                     LogBase& log);

// What a path names: existence, access, kind, size, attributes and time stamps.
class qvFileInfo : public QuorvanObject {
  public:
    qvFileInfo() = default;
    ~qvFileInfo() override = default;

    // Reads it all from the OS without opening the file for its data (a FIFO never blocks);
    // false with m_doesNotExist for a missing path, with m_accessDenied for a file that cannot
    // be opened for reading.
    bool loadFileInfo(XString& path, LogBase* log);
    bool loadFileInfo(const char* utf8Path, LogBase* log);

    bool m_doesNotExist = false;
    bool m_accessDenied = false;
    quorvan::StringBuffer m_fileName;
    bool m_isDirectory = false;
    uint32_t m_sizeLow = 0;
    int64_t m_size = 0;
    uint32_t m_attributes = 0;
    TimeValue m_lastModified;
    TimeValue m_created;
    TimeValue m_lastAccessed;

  private:
    void reset();
};

}  // namespace quorvan
