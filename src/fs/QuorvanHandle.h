// The owning wrapper of an open file: reading, writing, positioning, size and time stamps, each
// failure logged with its own line. Destroying it closes the file; ownership moves only
// with takeHandle. Open one with the operations of OpenFile.h. One thread at a time.
#pragma once

#include <cstdint>

#include "time/TimeValue.h"

namespace quorvan {

class LogBase;

class QuorvanHandle {
  public:
    QuorvanHandle() = default;
    virtual ~QuorvanHandle();
    QuorvanHandle(const QuorvanHandle&) = delete;
    QuorvanHandle& operator=(const QuorvanHandle&) = delete;

    void closeHandle();
    // The same, false (logged) when the OS reports an error at the close.
    bool closeHandleChecked(LogBase* log);
    bool isHandleOpen() const { return m_fd >= 0; }
    // Closes this one and takes the other's file, leaving the other closed.
    void takeHandle(QuorvanHandle& other);
    // The descriptor is the handle's: the open operations hand it over here.
    void adopt(int fd);
    // The descriptor, for reads at an offset (-1 when closed); it stays the handle's.
    int descriptor() const { return m_fd; }

    bool setPointerToEnd(LogBase* log);
    int64_t getPosition64(LogBase* log);
    bool setPosition64(int64_t position, LogBase* log);
    bool movePosition64(int64_t delta, LogBase* log);
    // Up to count bytes; fewer only at the end of the file (endOfFile set).
    bool readBytes(void* buf, uint32_t count, uint32_t& numRead, bool& endOfFile, LogBase* log);
    // All count bytes, in writes of at most 10,000,000 bytes.
    bool writeBytes64(const void* data, uint64_t count, uint64_t* numWritten, LogBase* log);
    int64_t getFileSize64(LogBase* log);
    // Cuts the file to size (the position stays where it was).
    bool truncateTo(int64_t size, LogBase* log);
    bool getFileTimes(TimeValue& created, TimeValue& accessed, TimeValue& modified);
    // Sets the last-access and last-modified times (Linux keeps no settable creation time).
    // No daylight-saving adjustment is applied: POSIX stamps are UTC.
    bool setFileTime(const TimeValue& t, LogBase* log);
    bool setOwner(uint64_t uid, uint64_t gid);

  private:
    int m_fd = -1;
};

// The stamps of a file that is not open; the OS's answer (never true when the OS refused the
// time).
bool setFileTimeByPath(const char* utf8Path, const TimeValue& t, LogBase* log);

}  // namespace quorvan
