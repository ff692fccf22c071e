// The C interface: each function turns its C arguments into the component's (UTF-8 text into
// XString, bytes into DataBuffer) and its results into blocks the caller frees with
// qvuc_free_bytes. No exception crosses it: the component reports failures by its result.
#define QVUC_BUILDING 1
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "charset/CharsetRegistry.h"
#include "charset/ConvertReport.h"
#include "charset/EncodingConvert.h"
#include "charset/StreamConvert.h"
#include "charset/XString.h"
#include "codec/LzwSegments.h"
#include "component/ClsUnixCompress.h"
#include "component/ComponentVersion.h"
#include "component/FailureReason.h"
#include "platform/HugePages.h"
#include "platform/OsError.h"
#include "quorvanuc/quorvanuc.h"
#include "stream/CallbackStreams.h"
#include "stream/ProgressEvent.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quorvan;

namespace {

// The caller's progress function as the component's event.
class ProgressBridge : public ProgressEvent {
  public:
    // Returning non-zero from the caller's function asks the operation to stop; with no function
    // set the answer is to go on.
    void percentDone(int percent, bool* abort) override {
        // A callback that throws asks to stop: nothing it throws leaves through a C call.
        bool stop = true;
        // stop starts as true and is overwritten only when the callback returns, so a throw leaves
        // it true.
        try {
            stop = m_fn && m_fn(m_context, percent) != 0;
        } catch (...) {
        }
        // abort may be null; the answer is then dropped.
        if (abort) *abort = stop;
    }
    qvuc_progress_fn m_fn = nullptr;
    void* m_context = nullptr;
};

}  // namespace

// What the caller's opaque pointer stands for: the component with its log, the progress bridge and
// the outcome of the last call. finish writes that outcome, and qvuc_last_error_code,
// qvuc_last_errno and qvuc_last_error_line read it. A new handle reports success.
struct qvuc_handle {
    ClsUnixCompress uc;
    ProgressBridge progress;
    // Null when no callback is set, so the component then gets no event object. Otherwise it
    // points into this handle and lives no longer than it.
    ProgressEvent* events() { return progress.m_fn ? &progress : nullptr; }
    // How the last call ended; its code is read from its log when asked.
    bool lastOk = true;
    // A copy taken when the call ended, so system calls made later do not change it; 0 after a
    // success.
    int lastErrno = 0;
};

namespace {

// Returns its own argument so that conversions can stand inside a call's argument list. A null
// pointer becomes the empty text, and x has to outlive the call that uses it.
XString& text(XString& x, const char* utf8) {
    x.setFromUtf8(utf8 ? utf8 : "");
    return x;
}

// The two charsets of a conversion as code pages, logged; false (with a line for each) when
// either is not one the engine converts.
bool resolveCharsets(Logger& log, const char* fromCharset, const char* toCharset, uint32_t& from,
                     uint32_t& to) {
    // The names are logged before the lookup, so a refused conversion still shows what was asked
    // for.
    log.logData("fromCharset", fromCharset ? fromCharset : "");
    log.logData("toCharset", toCharset ? toCharset : "");
    quorvan::StringBuffer fromName(fromCharset ? fromCharset : "");
    quorvan::StringBuffer toName(toCharset ? toCharset : "");
    from = charsetNameToCodePage(fromName);
    to = charsetNameToCodePage(toName);
    bool ok = true;
    // Both names are checked without stopping at the first bad one, so two unknown charsets leave
    // two error entries. from and to are set even when the result is false.
    for (const auto& [cp, name] : {std::pair{from, fromCharset}, std::pair{to, toCharset}}) {
        if (cp == 0 || !EncodingConvert::isSupportedCodePage(cp)) {
            log.logError("The charset is not one this component can convert.");
            log.logData("charset", name ? name : "");
            ok = false;
        }
    }
    return ok;
}

// Every operation's result passes here: what the call's code and errno will say.
int finish(qvuc_handle* h, int ok) {
    // Every path that records an outcome comes through here, with the final ok: a result block
    // that could not be allocated must already have turned it to 0. Functions that only read the
    // last error do not call this, so asking does not change the answer.
    if (h) {
        h->lastOk = ok != 0;
        // The errno is taken over at once, before a later operation can note another; a success
        // resets it to 0.
        h->lastErrno = ok ? 0 : qvos::notedErrno();
    }
    return ok;
}

// A call refused for its arguments still leaves a log that says why.
int refuse(qvuc_handle* h, const char* method, const char* why) {
    // Opens a log context under the method's name, writes the reason and closes it again, so enter
    // and leave must stay paired. It returns 0, which callers pass on as their own result or as
    // false.
    h->uc.enterContextBase(method);
    h->uc.log().logError(why);
    h->uc.logSuccessFailure(false);
    h->uc.log().leaveContext();
    return finish(h, 0);
}

// A charset argument must be a name: NULL is refused (an empty name has its own meaning).
bool charsetGiven(qvuc_handle* h, const char* method, const char* charset) {
    // On a refusal the outcome is already recorded, so the caller needs only to return its failure
    // value.
    if (charset) return true;
    refuse(h, method, "The charset name is null.");
    return false;
}

// The caller's bytes as the operation's input, read where they lie (no copy). False, with the
// call's log saying why, for a null pointer with a length or more than a byte buffer holds.
bool fill(qvuc_handle* h, const char* method, DataBuffer& db, const void* data, size_t size) {
    // A null pointer with size 0 is valid input and leaves db empty.
    if (!data && size) return refuse(h, method, "The data pointer is null but its size is not 0.");
    // Checked before the cast below, which would cut a size of 0x100000001 down to 1.
    if (size > 0xFFFFFFFFu)  // a byte buffer holds at most 4 GiB
        return refuse(h, method, "The input is larger than a byte buffer can hold (4 GiB).");
    // db refers to the caller's memory for as long as it lives, so that memory must stay in place
    // and unchanged until the C function returns.
    if (size) db.borrowData(data, static_cast<uint32_t>(size));
    return true;
}

// The buffer's bytes in a block of the caller's: also when empty after a success (a result is
// never null then), none after a failure that produced nothing.
int give(DataBuffer& db, unsigned char** out, size_t* outSize, int ok) {
    // The outputs are cleared first, so each early return leaves null and 0 rather than what the
    // caller had there.
    if (out) *out = nullptr;
    if (outSize) *outSize = 0;
    // A failed operation that produced some bytes still hands them over, together with a return of
    // 0. A caller therefore has to free a non-null block whatever the result says.
    if (!out || (!ok && db.getSize() == 0)) return ok;
    // The size is read before releaseData, since the buffer gives up its block there.
    const size_t n = db.getSize();
    // The buffer's own block goes to the caller as it is (malloc'd, so qvuc_free_bytes frees
    // it); a copy only when it has none.
    unsigned char* p = n ? db.releaseData() : nullptr;
    if (!p) {
        // One byte more than needed, so an empty result asks for 1 byte and not 0, for which
        // malloc may return null.
        p = static_cast<unsigned char*>(std::malloc(n + 1));
        // Running out of memory here turns a success into 0. Callers pass this return value to
        // finish, so the handle records the failure too.
        if (!p) return 0;
        if (n) std::memcpy(p, db.getData(), n);
    }
    *out = p;
    if (outSize) *outSize = n;
    return ok;
}

// Makes a terminated copy of n bytes that the caller frees. Bytes of value 0 inside are copied as
// they are, so a C reader sees the text only up to the first one; giveString guards against that.
char* giveText(const char* s, size_t n) {
    auto* p = static_cast<char*>(std::malloc(n + 1));
    if (!p) return nullptr;
    std::memcpy(p, s, n);
    p[n] = 0;
    return p;
}

char* giveText(XString& x) {
    return giveText(x.getUtf8(), x.getSizeUtf8());
}

// A call's text as a C string of the caller's. A text that holds U+0000 cannot be one without
// being cut there: the call fails rather than hand back less than the text.
int giveString(qvuc_handle* h, const char* method, bool ok, XString& s, char** result) {
    // Only a success is checked. The refusal replaces it as the call's outcome, and *result stays
    // null because the callers cleared it beforehand.
    if (ok && std::memchr(s.getUtf8(), 0, s.getSizeUtf8()))
        return refuse(h, method, "The text holds U+0000, which a C string cannot carry.");
    // The text is handed over after a failure as well, possibly empty, so the caller frees it
    // whatever the return value.
    if (result) *result = giveText(s);
    // A failed allocation makes the call fail, while a caller that passed no result pointer still
    // learns whether the operation worked.
    return finish(h, ok && (!result || *result));
}

}  // namespace

extern "C" {

// Null when the handle's memory cannot be had. The functions that take a handle accept a null one
// and answer with 0, null or an error code.
qvuc_handle* qvuc_new(void) {
    return new (std::nothrow) qvuc_handle();
}

// A null handle is allowed. Blocks and texts already handed out are separate allocations and
// outlive the handle.
void qvuc_free(qvuc_handle* h) {
    delete h;
}

// Frees byte blocks and texts alike, as both come from malloc; it has to stay the counterpart of
// that allocator.
void qvuc_free_bytes(void* p) {
    std::free(p);
}

const char* qvuc_version(void) {
    return qvuc::kVersionText;
}

int qvuc_compress_memory(qvuc_handle* h, const void* data, size_t size, unsigned char** out,
                         size_t* outSize) {
    DataBuffer in, result;
    // When fill refuses, the handle already holds the reason and give only clears the outputs.
    // With a null handle there is nowhere to record one.
    if (!h || !fill(h, "CompressMemory", in, data, size)) return give(result, out, outSize, 0);
    const bool ok = h->uc.CompressMemory(in, result);
    // give runs before finish, so that a result block that cannot be allocated counts as a failure
    // of this call.
    return finish(h, give(result, out, outSize, ok));
}

int qvuc_uncompress_memory(qvuc_handle* h, const void* data, size_t size, unsigned char** out,
                           size_t* outSize) {
    DataBuffer in, result;
    if (!h || !fill(h, "UncompressMemory", in, data, size)) return give(result, out, outSize, 0);
    const bool ok = h->uc.UncompressMemory(in, result);
    return finish(h, give(result, out, outSize, ok));
}

int qvuc_compress_file(qvuc_handle* h, const char* inPath, const char* outPath) {
    if (!h) return 0;
    XString in, out;
    // The XStrings are locals of this function, so the paths stay valid for the whole operation.
    // The caller's progress function, if set, is called from inside it.
    return finish(h, h->uc.CompressFile(text(in, inPath), text(out, outPath), h->events()));
}

int qvuc_uncompress_file(qvuc_handle* h, const char* inPath, const char* outPath) {
    if (!h) return 0;
    XString in, out;
    return finish(h, h->uc.UncompressFile(text(in, inPath), text(out, outPath), h->events()));
}

int qvuc_compress_file_to_memory(qvuc_handle* h, const char* inPath, unsigned char** out,
                                 size_t* outSize) {
    DataBuffer result;
    if (!h) return give(result, out, outSize, 0);
    XString in;
    const bool ok = h->uc.CompressFileToMem(text(in, inPath), result);
    return finish(h, give(result, out, outSize, ok));
}

int qvuc_uncompress_file_to_memory(qvuc_handle* h, const char* inPath, unsigned char** out,
                                   size_t* outSize) {
    DataBuffer result;
    if (!h) return give(result, out, outSize, 0);
    XString in;
    const bool ok = h->uc.UncompressFileToMem(text(in, inPath), result);
    return finish(h, give(result, out, outSize, ok));
}

int qvuc_compress_memory_to_file(qvuc_handle* h, const void* data, size_t size,
                                 const char* outPath) {
    DataBuffer in;
    // A plain 0 is enough here: fill has recorded the refusal and there are no outputs to clear.
    if (!h || !fill(h, "CompressMemToFile", in, data, size)) return 0;
    XString out;
    return finish(h, h->uc.CompressMemToFile(in, text(out, outPath)));
}

int qvuc_uncompress_memory_to_file(qvuc_handle* h, const void* data, size_t size,
                                   const char* outPath) {
    DataBuffer in;
    if (!h || !fill(h, "UncompressMemToFile", in, data, size)) return 0;
    XString out;
    return finish(h, h->uc.UncompressMemToFile(in, text(out, outPath)));
}

int qvuc_read_file(qvuc_handle* h, const char* path, unsigned char** out, size_t* outSize) {
    DataBuffer result;
    if (!h) return give(result, out, outSize, 0);
    XString p;
    const bool ok = h->uc.ReadFile(text(p, path), result);
    return finish(h, give(result, out, outSize, ok));
}

int qvuc_write_file(qvuc_handle* h, const char* path, const void* data, size_t size) {
    DataBuffer in;
    if (!h || !fill(h, "WriteFile", in, data, size)) return 0;
    XString p;
    return finish(h, h->uc.WriteFile(text(p, path), in));
}

int qvuc_compress_string(qvuc_handle* h, const char* str, const char* charset, unsigned char** out,
                         size_t* outSize) {
    DataBuffer result;
    // A null charset is refused, whereas a null str is taken as the empty string by text.
    if (!h || !charsetGiven(h, "CompressString", charset)) return give(result, out, outSize, 0);
    XString s, cs;
    const bool ok = h->uc.CompressString(text(s, str), text(cs, charset), result);
    return finish(h, give(result, out, outSize, ok));
}

int qvuc_compress_string_to_file(qvuc_handle* h, const char* str, const char* charset,
                                 const char* outPath) {
    if (!h || !charsetGiven(h, "CompressStringToFile", charset)) return 0;
    XString s, cs, out;
    return finish(h,
                  h->uc.CompressStringToFile(text(s, str), text(cs, charset), text(out, outPath)));
}

int qvuc_uncompress_string(qvuc_handle* h, const void* data, size_t size, const char* charset,
                           char** result) {
    // Cleared before the first check, so a refused call cannot leave a stale pointer that the
    // caller would then free.
    if (result) *result = nullptr;
    DataBuffer in;
    if (!h || !charsetGiven(h, "UncompressString", charset) ||
        !fill(h, "UncompressString", in, data, size))
        return 0;
    XString cs, s;
    const bool ok = h->uc.UncompressString(in, text(cs, charset), s);
    return giveString(h, "UncompressString", ok, s, result);
}

int qvuc_uncompress_file_to_string(qvuc_handle* h, const char* inPath, const char* charset,
                                   char** result) {
    if (result) *result = nullptr;
    if (!h || !charsetGiven(h, "UncompressFileToString", charset)) return 0;
    XString in, cs, s;
    const bool ok = h->uc.UncompressFileToString(text(in, inPath), text(cs, charset), s);
    return giveString(h, "UncompressFileToString", ok, s, result);
}

int qvuc_untarz(qvuc_handle* h, const char* archivePath, const char* root, int noAbsolute) {
    if (!h) return 0;
    XString in, r;
    return finish(h,
                  h->uc.UnTarZ(text(in, archivePath), text(r, root), noAbsolute != 0, h->events()));
}

int qvuc_compress_stream(qvuc_handle* h, qvuc_read_fn read, void* readContext, qvuc_write_fn write,
                         void* writeContext) {
    if (!h || !read || !write) return 0;
    CallbackSource src(read, readContext);
    CallbackOutput out(write, writeContext);
    // No progress event is passed: the function set with qvuc_set_progress is not called for
    // streams, where the caller's own read and write functions see the data pass.
    return finish(h, h->uc.CompressStream(src, out, nullptr));
}

int qvuc_uncompress_stream(qvuc_handle* h, qvuc_read_fn read, void* readContext,
                           qvuc_write_fn write, void* writeContext) {
    if (!h || !read || !write) return 0;
    CallbackSource src(read, readContext);
    CallbackOutput out(write, writeContext);
    return finish(h, h->uc.UncompressStream(src, out, nullptr));
}

int qvuc_convert_stream(qvuc_handle* h, const char* fromCharset, const char* toCharset,
                        qvuc_read_fn read, void* readContext, qvuc_write_fn write,
                        void* writeContext, int leaveOut, uint64_t* leftOut, int64_t* firstOffset) {
    // These are the values for nothing left out, set before the checks so that a refused call
    // reports them as well; -1 is used because 0 is a real offset.
    if (leftOut) *leftOut = 0;
    if (firstOffset) *firstOffset = -1;
    if (!h || !charsetGiven(h, "ConvertStream", fromCharset) ||
        !charsetGiven(h, "ConvertStream", toCharset))
        return 0;
    if (!read || !write)
        return refuse(h, "ConvertStream", "A read and a write function are needed.");
    Logger& log = h->uc.log();
    // This operation is put together here and not in one component method, so it opens its own log
    // context. There must be no return between this line and leaveContext.
    h->uc.enterContextBase("ConvertStream");
    uint32_t from = 0, to = 0;
    bool ok = resolveCharsets(log, fromCharset, toCharset, from, to);
    if (ok) {
        CallbackSource src(read, readContext);
        CallbackOutput out(write, writeContext);
        StreamConvert conv(from, to);
        ConvertReport total;
        const StreamConvert::Result r = conv.run(src, out, total, log);
        if (r == StreamConvert::Result::NoMemory) log.logError("Out of memory");
        // The output is flushed only after a complete run, and a flush that fails makes the whole
        // call fail.
        ok = r == StreamConvert::Result::Ok && out.flushOutput(log);
        // The counts are reported even when the conversion broke off, for the part it got through.
        if (leftOut) *leftOut = total.dropped;
        if (firstOffset) *firstOffset = total.dropped ? total.firstOffset : -1;
        // With three items left out, leaveOut = 1 gives a return of 1 and *leftOut = 3, and
        // leaveOut = 0 gives a return of 0 with the same count. Either way the converted output
        // has already gone to the write function.
        if (ok && total.dropped) {
            log.logError("Bytes or characters that cannot be converted were left out.");
            log.logDataInt64("leftOut", static_cast<int64_t>(total.dropped));
            log.logDataInt64("firstOffset", total.firstOffset);
            ok = leaveOut != 0;
        }
    }
    h->uc.logSuccessFailure(ok);
    log.leaveContext();
    return finish(h, ok);
}

int qvuc_convert(qvuc_handle* h, const void* data, size_t size, const char* fromCharset,
                 const char* toCharset, unsigned char** out, size_t* outSize) {
    DataBuffer result;
    if (!h) return give(result, out, outSize, 0);
    // The input goes to the converter as a plain pointer without a DataBuffer, so the checks fill
    // would make are written out in this function.
    if (!data && size) {
        refuse(h, "Convert", "The data pointer is null but its size is not 0.");
        return give(result, out, outSize, 0);
    }
    // The other memory calls accept a null out and just report success or failure; this one
    // refuses it.
    if (!out) {
        // Nowhere to put the result: a conversion nobody can see is a mistake of the caller's.
        refuse(h, "Convert", "The result pointer is null.");
        return give(result, out, outSize, 0);
    }
    if (!charsetGiven(h, "Convert", fromCharset) || !charsetGiven(h, "Convert", toCharset))
        return give(result, out, outSize, 0);
    Logger& log = h->uc.log();
    h->uc.enterContextBase("Convert");
    uint32_t from = 0, to = 0;
    bool ok = resolveCharsets(log, fromCharset, toCharset, from, to);
    // Tested inside the log context, before the cast to 32 bits in the EncConvert call.
    if (ok && size > 0xFFFFFFFFu) {
        log.logError("The input is larger than a byte buffer can hold (4 GiB).");
        ok = false;
    }
    if (ok) {
        ConvertReport report;
        report.keepNul = report.strict = true;
        EncodingConvert enc;
        enc.setReport(&report);
        enc.EncConvert(from, to, static_cast<const unsigned char*>(data),
                       static_cast<uint32_t>(size), result, &log);
        // Anything left out makes the call fail, yet give below still hands over the bytes that
        // were converted, so the caller gets both a 0 and a block to free.
        if (report.dropped) {
            log.logError("Bytes or characters that cannot be converted were left out.");
            log.logDataInt64("leftOut", static_cast<int64_t>(report.dropped));
            // A negative offset means that no position is known, so none is logged.
            if (report.firstOffset >= 0) log.logDataInt64("firstOffset", report.firstOffset);
            ok = false;
        }
    }
    h->uc.logSuccessFailure(ok);
    log.leaveContext();
    return finish(h, give(result, out, outSize, ok));
}

// The code is worked out from the component's state on each call and not stored, so ask before the
// next operation on the same handle replaces it. A null handle is itself a bad argument.
qvuc_error qvuc_last_error_code(qvuc_handle* h) {
    if (!h) return QVUC_E_BAD_ARGUMENT;
    return h->lastOk ? QVUC_OK : static_cast<qvuc_error>(describeFailure(h->uc, -1).code);
}

int qvuc_last_errno(qvuc_handle* h) {
    const int code = qvuc_last_error_code(h);
    // The errno is given only for the two codes that stem from a system call. After corrupt data,
    // for example, the answer is 0, even if some errno was noted on the way.
    return h && (code == QVUC_E_IO || code == QVUC_E_NO_SPACE) ? h->lastErrno : 0;
}

// Returns constant strings that must not be freed, unlike the texts of the qvuc_last_error
// functions. It takes an int, so a number outside the enumeration reaches the default case.
const char* qvuc_strerror(int code) {
    switch (code) {
        case QVUC_OK:
            return "success";
        case QVUC_E_NOT_COMPRESSED:
            return "not in .Z or gzip format";
        case QVUC_E_CORRUPT:
            return "corrupt compressed data";
        case QVUC_E_TRUNCATED:
            return "unexpected end of the input";
        case QVUC_E_IO:
            return "an input or output error";
        case QVUC_E_NO_SPACE:
            return "no space left on the device";
        case QVUC_E_LIMIT:
            return "the memory output limit was reached";
        case QVUC_E_ABORTED:
            return "stopped by the caller";
        case QVUC_E_NO_MEMORY:
            return "out of memory";
        case QVUC_E_BAD_ARGUMENT:
            return "a bad argument";
        case QVUC_E_UNKNOWN_CHARSET:
            return "an unknown charset";
        case QVUC_E_UNCONVERTIBLE:
            return "characters that could not be converted";
        case QVUC_E_UNSAFE_ENTRY:
            return "an archive entry that would be written through a link";
        case QVUC_E_BAD_ARCHIVE:
            return "not a tar archive, or a damaged one";
        case QVUC_E_FAILED:
            return "the operation failed";
        default:
            return "an unknown error code";
    }
}

// After a success the line is an empty string that still has to be freed; null means no handle or
// no memory.
char* qvuc_last_error_line(qvuc_handle* h) {
    if (!h) return nullptr;
    if (h->lastOk) return giveText("", 0);
    const std::string line = failureLine(describeFailure(h->uc, -1));
    return giveText(line.data(), line.size());
}

int qvuc_set_maxbits(qvuc_handle* h, int bits) {
    if (!h) return 0;
    // A refused width leaves the earlier setting in force and becomes the handle's last error.
    if (bits < 9 || bits > 16) {
        refuse(h, "SetMaxBits", "The code width must be 9 to 16 bits.");
        return 0;
    }
    h->uc.setMaxBits(bits);
    // A successful setting also counts as the last call: it resets the outcome, so read the error
    // of an earlier operation before changing settings.
    return finish(h, 1);
}

int qvuc_get_maxbits(qvuc_handle* h) {
    // 0 lies outside the accepted range of 9 to 16, so it can only mean a null handle.
    return h ? h->uc.maxBits() : 0;
}

int qvuc_set_threads(qvuc_handle* h, int threads) {
    if (!h) return 0;
    // The range is checked while the value is still signed; cast first, -1 would become
    // 4294967295.
    if (threads < 1 || threads > 256) {
        refuse(h, "SetThreads", "The thread count must be 1 to 256.");
        return 0;
    }
    h->uc.setThreads(static_cast<unsigned>(threads));
    return finish(h, 1);
}

int qvuc_get_threads(qvuc_handle* h) {
    return h ? static_cast<int>(h->uc.threads()) : 0;
}

int qvuc_set_segments(qvuc_handle* h, uint64_t segment_bytes) {
    if (!h) return 0;
    // 0 skips the range check because it switches segments off; both limits themselves are
    // accepted.
    if (segment_bytes &&
        (segment_bytes < quorvan::kLzwMinSegment || segment_bytes > quorvan::kLzwMaxSegment)) {
        refuse(h, "SetSegments",
               "A segment must be at least 1 MiB and at most 1 GiB (or 0: no segments).");
        return 0;
    }
    h->uc.setSegmentBytes(segment_bytes);
    return finish(h, 1);
}

uint64_t qvuc_get_segments(qvuc_handle* h) {
    // 0 can mean either no segments or a null handle.
    return h ? h->uc.segmentBytes() : 0;
}

void qvuc_copy_bytes(void* dst, const void* src, size_t n) {
    if (!dst || !src || !n) return;
    // The advice comes before the copy because it matters when the pages are first touched, which
    // the copy does. The two ranges must not overlap, as memcpy requires.
    qvos::adviseHugePages(dst, n);
    std::memcpy(dst, src, n);
}

unsigned qvuc_version_number(void) {
    // The major number sits above bit 16 and the minor in bits 8 to 15: version 1.2 would give
    // 0x010200. Later versions therefore compare as larger numbers.
    return (QVUC_API_VERSION_MAJOR << 16) | (QVUC_API_VERSION_MINOR << 8);
}

// Reads the log without going through finish, so the last outcome stays as it was. The caller
// frees the text; null means no handle or no memory.
char* qvuc_last_error_text(qvuc_handle* h) {
    if (!h) return nullptr;
    XString x;
    h->uc.LastErrorText(x);
    return giveText(x);
}

char* qvuc_last_error_xml(qvuc_handle* h) {
    if (!h) return nullptr;
    XString x;
    h->uc.LastErrorXml(x);
    return giveText(x);
}

char* qvuc_last_error_html(qvuc_handle* h) {
    if (!h) return nullptr;
    XString x;
    h->uc.LastErrorHtml(x);
    return giveText(x);
}

int qvuc_save_last_error(qvuc_handle* h, const char* path) {
    if (!h) return 0;
    XString p;
    // Unlike the functions that return the log as text, saving it counts as a call of its own: its
    // result replaces the outcome of the operation whose log is saved. Read the error code first.
    return finish(h, h->uc.SaveLastError(text(p, path)));
}

void qvuc_set_same_owner(qvuc_handle* h, int on) {
    // This setter has no result and leaves the last outcome alone; a null handle is ignored.
    if (h) h->uc.setUntarSameOwner(on != 0);
}

int qvuc_get_same_owner(qvuc_handle* h) {
    return h && h->uc.untarSameOwner();
}

void qvuc_set_verbose_logging(qvuc_handle* h, int on) {
    if (h) h->uc.put_VerboseLogging(on != 0);
}

int qvuc_get_verbose_logging(qvuc_handle* h) {
    return h && h->uc.get_VerboseLogging();
}

void qvuc_set_debug_log_file_path(qvuc_handle* h, const char* path) {
    if (!h) return;
    XString p;
    h->uc.put_DebugLogFilePath(text(p, path));
}

// The path comes back as a copy that the caller frees, so it does not follow later changes of the
// setting.
char* qvuc_get_debug_log_file_path(qvuc_handle* h) {
    if (!h) return nullptr;
    XString x;
    h->uc.get_DebugLogFilePath(x);
    return giveText(x);
}

void qvuc_set_memory_output_limit(qvuc_handle* h, uint64_t maxBytes) {
    if (h) h->uc.put_MemoryOutputLimit(maxBytes);
}

uint64_t qvuc_get_memory_output_limit(qvuc_handle* h) {
    return h ? h->uc.get_MemoryOutputLimit() : 0;
}

// A null fn switches progress off, since events then returns null. The context is kept as a bare
// pointer and handed back on each call, so it must stay valid while the function is set.
void qvuc_set_progress(qvuc_handle* h, qvuc_progress_fn fn, void* context) {
    if (!h) return;
    h->progress.m_fn = fn;
    h->progress.m_context = context;
}

}  // extern "C"
