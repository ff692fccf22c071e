// The implementation object behind the automation class. Every public operation takes the
// object's lock for its whole run (calls on one object are serialised, different objects run in
// parallel), clears the log and writes its header, runs the .Z codec between a source and a sink,
// and for the uncompress operations retries the same input as gzip when it is not .Z data.
#pragma once

#include <atomic>
#include <cstdint>

#include "component/ClsBase.h"
#include "platform/DirTree.h"
#include "platform/QuorvanCritSec.h"

namespace quorvan {

class DataBuffer;
class DataSource;
class Output;
class LzwCheckpointSink;
class LzwWorkspace;
struct LzwState;
class ProgressEvent;
class ProgressMonitor;
class TarEntryListener;
class XString;

class ClsUnixCompress : public ClsBase, public QuorvanCritSec {
  public:
    ClsUnixCompress() = default;
    ~ClsUnixCompress() override = default;

    // Appends the result to outData; on failure it may hold partial output.
    bool CompressMemory(DataBuffer& inData, DataBuffer& outData);
    bool UncompressMemory(DataBuffer& inData, DataBuffer& outData);

    // Files: the input is opened before the output is made; an existing output file is replaced.
    // A source or sink that cannot be built fails the call with its own lines (no "Failed.");
    // on a later failure an output file keeps what was written. events, when given, receives
    // the progress of the file operations (percent of the input's size).
    bool CompressFile(XString& inPath, XString& outPath, ProgressEvent* events);
    bool UncompressFile(XString& inPath, XString& outPath, ProgressEvent* events);
    bool CompressFileToMem(XString& inPath, DataBuffer& outData);
    bool UncompressFileToMem(XString& inPath, DataBuffer& outData);
    bool CompressMemToFile(DataBuffer& inData, XString& outPath);
    bool UncompressMemToFile(DataBuffer& inData, XString& outPath);
    // A whole file into outData (its content replaced), or data as a whole file.
    bool ReadFile(XString& path, DataBuffer& outData);
    bool WriteFile(XString& path, DataBuffer& data);

    // Strings: converted to the named charset (with its byte-order mark for the Unicode forms)
    // and compressed; or uncompressed and decoded from the named charset, appended to outStr.
    // A charset name the registry does not know compresses the string in its held form, and
    // fails an uncompress with a line naming it (the text would otherwise be lost).
    bool CompressString(XString& inStr, XString& charset, DataBuffer& outData);
    bool CompressStringToFile(XString& inStr, XString& charset, XString& outPath);
    bool UncompressString(DataBuffer& inData, XString& charset, XString& outStr);
    bool UncompressFileToString(XString& inPath, XString& charset, XString& outStr);

    // The same frame over a caller's source and sink (the command-line tool's streams). The sink
    // must be able to discard what it received (resetOutput) and the source to start again
    // (rewindDataSource) for the gzip retry; when either cannot, the call fails without it.
    bool CompressStream(DataSource& src, Output& out, ProgressMonitor* pm);
    // CompressStream and UncompressStream without the object's lock, for a caller that
    // serialises its calls itself and may go on with one on another thread (the caller-driven
    // streams, whose codec runs on a fiber that yields inside its reads and writes).
    bool runStreamUnlocked(bool compress, DataSource& src, Output& out);
    // For a caller-driven stream: gzip members end where the input held so far ends, as zlib
    // ends at a member's end (see GzipMemberReader::setEndAtHeldInput).
    void setGzipEndsAtHeldInput(bool on) { m_gzipEndsAtHeld = on; }
    // A .Z stream decoded from one of its restart points (null: its start, src at the magic),
    // unlocked as runStreamUnlocked; the sink hears of the points it passes. No gzip retry: the
    // caller has seen the .Z magic.
    bool runLzwFromUnlocked(DataSource& src, Output& out, const LzwState* from,
                            LzwCheckpointSink* sink);
    bool UncompressStream(DataSource& src, Output& out, ProgressMonitor* pm);

    // A .tar.Z archive extracted under untarRoot in one pass (no gzip fallback, no temporary
    // .tar). noAbsolute drops a leading '/' and drive from entry paths; with a root every entry
    // lands under it anyway, and an empty root leaves entry paths as they are. Entries made
    // before a failure stay on disk.
    bool UnTarZ(XString& inPath, XString& untarRoot, bool noAbsolute, ProgressEvent* events);
    // For the next UnTarZ calls: every entry told to listener (may be null), and with listOnly
    // nothing written.
    void setUntarListener(TarEntryListener* listener, bool listOnly) {
        m_untarListener = listener;
        m_untarListOnly = listOnly;
    }
    // Whether UnTarZ gives entries their archived owner and group, as tar does for root: on by
    // default when the process runs as root, off otherwise.
    void setUntarSameOwner(bool on) { m_untarSameOwner = on; }
    bool untarSameOwner() const { return m_untarSameOwner; }

    uint32_t getHeartbeatMs() const { return m_heartbeatMs; }

    // The widest code the compress operations write, 9..16 (16, the default, is what every
    // reader takes; a value outside is brought to the nearer end).
    void setMaxBits(int bits) { m_maxBits = bits; }
    int maxBits() const { return m_maxBits; }
    // Threads that decode one .Z stream of the uncompress calls together (1: the calling
    // thread alone), and that compress one in segments. The bytes and the log are the same
    // either way.
    void setThreads(unsigned n) { m_threads = n ? n : 1; }
    unsigned threads() const { return m_threads; }
    // The compress calls cut their input every this many bytes and compress the pieces on the
    // threads at once, joined by clear codes (see LzwSegments.h); 0, the default: one stream
    // as the standard tool writes it.
    void setSegmentBytes(uint64_t bytes) { m_segmentBytes = bytes; }
    uint64_t segmentBytes() const { return m_segmentBytes; }
    // The bytes after the last gzip member that the last uncompress left unread (its log says
    // so too); 0 when the input ended with its member, or was .Z.
    uint64_t gzipTrailingBytes() const { return m_gzipTrailingBytes; }

    // The most bytes a memory operation may produce (0, the default: no limit but the 4 GiB of
    // a byte buffer). A call that reaches it fails with its own line, keeping what it produced
    // up to the limit. Read at the start of each call.
    uint64_t get_MemoryOutputLimit() const { return m_memoryOutputLimit; }
    void put_MemoryOutputLimit(uint64_t maxBytes) { m_memoryOutputLimit = maxBytes; }

    // Lends the .Z codec memory that outlives the calls (see LzwWorkspace.h), for a caller that
    // makes many short calls on one thread; the caller keeps it alive while it is set. Null, the
    // default: every call allocates its own and frees it before returning.
    void setCodecWorkspace(LzwWorkspace* ws) { m_workspace = ws; }

  private:
    // The string in the charset's bytes; on failure the conversion's lines, "Failed." and the
    // context closed.
    // The count of characters the code page cannot hold, and the first with its offset.
    void logUnconvertible(XString& str, uint32_t codePage);
    bool convertStringToCharset(XString& charset, XString& str, DataBuffer& out);
    // The decoded text of bytes in the named charset, appended to outStr; false (logged) for a
    // name the registry does not know.
    bool decodeToString(XString& charset, DataBuffer& bytes, XString& outStr);
    // The rest of an uncompress-to-string call once its source is built: the codec, the
    // decoding, the closing line and the context left.
    bool uncompressToString(const char* numberedLine, DataSource& src, XString& charset,
                            XString& outStr);
    bool compressRun(DataSource& src, Output& out, ProgressMonitor* pm);
    bool uncompressRun(const char* numberedLine, DataSource& src, Output& out, ProgressMonitor* pm);
    // The frame of the file operations: a file or memory on either side; a path is logged under
    // its tag when one is given.
    bool fileFrame(const char* method, XString* inPath, XString* outPath, bool compress,
                   const char* numberedLine, DataBuffer* memIn, DataBuffer* memOut,
                   ProgressEvent* events, const char* inTag, const char* outTag);
    bool compressFrame(const char* method, DataSource& src, Output& out, ProgressMonitor* pm);
    bool uncompressFrame(const char* method, const char* numberedLine, DataSource& src, Output& out,
                         ProgressMonitor* pm);

    uint32_t m_heartbeatMs = 0;
    LzwWorkspace* m_workspace = nullptr;
    int m_maxBits = 16;
    unsigned m_threads = 1;
    uint64_t m_segmentBytes = 0;
    uint64_t m_gzipTrailingBytes = 0;
    bool m_gzipEndsAtHeld = false;
    TarEntryListener* m_untarListener = nullptr;
    bool m_untarListOnly = false;
    bool m_untarSameOwner = qvos::isSuperUser();
    std::atomic<uint64_t> m_memoryOutputLimit{0};
};

}  // namespace quorvan
