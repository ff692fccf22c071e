// The caller-driven streams of the C interface: the component's stream operation runs on a
// fiber of the stream's own, and its reads and writes hand control back to the caller whenever
// the piece the caller gave is used up or the room it gave is full. The bytes are those of the
// component's own stream operation (a block-buffered source, so the gzip retry can start again
// from the first block); the codec writes straight into the caller's room. Memory is the
// fiber's stack, the input block and the codec's workspace, whatever the input's size.
#define QVUC_BUILDING 1
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "charset/XString.h"
#include "codec/LzwSegments.h"
#include "component/ClsUnixCompress.h"
#include "component/FailureReason.h"
#include "log/LogBase.h"
#include "platform/Fiber.h"
#include "quorvanuc/quorvanuc.h"
#include "stream/CallbackStreams.h"
#include "stream/Output.h"

using namespace quorvan;

struct qvuc_stream;

namespace {

// The caller's room as the codec's sink: each write is copied there, the fiber yielding
// whenever the room is full. What has reached the caller cannot be taken back, so a reset (the
// gzip retry) works only while nothing has.
class RoomOutput : public Output {
  public:
    explicit RoomOutput(qvuc_stream* s) : m_s(s) {}
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                        LogBase& log) override;
    int64_t getOutputPosition64() override { return static_cast<int64_t>(m_given); }
    bool resetOutput(LogBase&) override { return m_given == 0; }
    bool flushOutput(LogBase&) override { return true; }

  private:
    qvuc_stream* m_s;
    uint64_t m_given = 0;
};

// Enough for the codecs' deepest call chain (the gzip retry inside the stream operation), with
// room to spare under the sanitizers.
constexpr size_t kStack = 1024 * 1024;

}  // namespace

struct qvuc_stream {
    ClsUnixCompress uc;
    bool compress = true;
    qvos::Fiber fiber;

    // The caller's piece and room, for the length of one qvuc_stream_process call.
    const unsigned char* in = nullptr;
    size_t inLeft = 0;
    unsigned char* out = nullptr;
    size_t outLeft = 0;
    bool finishing = false;
    bool cancelled = false;  // freed before the end: every read and write fails from here
    int yielded = QVUC_STREAM_NEEDS_INPUT;
    bool ok = false;
    // Input taken in but not yet read by the codec (while it runs, the source holds it) is not
    // reported consumed: the caller gives it again at the start of the next piece, where it
    // is skipped (held), and what is left when the stream ends is the caller's (what follows
    // a gzip member).
    CallbackSource* src = nullptr;
    uint32_t leftover = 0;  // unread when the codec ended
    size_t held = 0;        // unread at the last return, given again at the next piece's start

    qvuc_stream() : fiber(&qvuc_stream::body, this, kStack) {}

    static void body(void* arg) {
        auto* s = static_cast<qvuc_stream*>(arg);
        CallbackSource src(&qvuc_stream::takeInput, s);
        RoomOutput sink(s);
        s->uc.setGzipEndsAtHeldInput(true);
        s->src = &src;
        s->ok = s->uc.runStreamUnlocked(s->compress, src, sink);
        s->leftover = src.unreadHeld();
        s->src = nullptr;
    }

    static int64_t takeInput(void* ctx, void* buf, size_t size) {
        auto* s = static_cast<qvuc_stream*>(ctx);
        for (;;) {
            if (s->cancelled) return -1;
            if (s->inLeft) {
                const size_t k = std::min(size, s->inLeft);
                std::memcpy(buf, s->in, k);
                s->in += k;
                s->inLeft -= k;
                return static_cast<int64_t>(k);
            }
            if (s->finishing) return 0;
            s->yielded = QVUC_STREAM_NEEDS_INPUT;
            s->fiber.yield();
        }
    }

    static int giveOutput(void* ctx, const void* buf, size_t size) {
        auto* s = static_cast<qvuc_stream*>(ctx);
        const auto* p = static_cast<const unsigned char*>(buf);
        while (size) {
            if (s->cancelled) return 1;
            if (!s->outLeft) {
                s->yielded = QVUC_STREAM_OUTPUT_FULL;
                s->fiber.yield();
                continue;
            }
            const size_t k = std::min(size, s->outLeft);
            std::memcpy(s->out, p, k);
            s->out += k;
            s->outLeft -= k;
            p += k;
            size -= k;
        }
        return 0;
    }
};

namespace {

bool RoomOutput::writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor*,
                                LogBase& log) {
    if (qvuc_stream::giveOutput(m_s, data, n) != 0) {
        log.logError("The stream was freed before its end.");
        markFailed();
        return false;
    }
    m_given += n;
    return true;
}

qvuc_stream* make(bool compress, int maxbits) {
    if (compress && (maxbits < 9 || maxbits > 16)) return nullptr;
    auto* s = new (std::nothrow) qvuc_stream();
    if (!s) return nullptr;
    if (!s->fiber.valid()) {
        delete s;
        return nullptr;
    }
    s->compress = compress;
    s->uc.setMaxBits(maxbits);
    return s;
}

}  // namespace

extern "C" {

qvuc_stream* qvuc_stream_compress_new(int maxbits) {
    return make(true, maxbits);
}

qvuc_stream* qvuc_stream_compress_segments_new(int maxbits, uint64_t segment_bytes, int threads) {
    if (segment_bytes < quorvan::kLzwMinSegment || segment_bytes > quorvan::kLzwMaxSegment ||
        threads < 1 || threads > 256)
        return nullptr;
    qvuc_stream* s = make(true, maxbits);
    if (!s) return nullptr;
    s->uc.setSegmentBytes(segment_bytes);
    s->uc.setThreads(static_cast<unsigned>(threads));
    return s;
}

qvuc_stream* qvuc_stream_uncompress_new(void) {
    return make(false, 16);
}

int qvuc_stream_process(qvuc_stream* s, const void* in, size_t inSize, size_t* consumed, void* out,
                        size_t outSize, size_t* produced, int finish) {
    if (consumed) *consumed = 0;
    if (produced) *produced = 0;
    if (!s || (!in && inSize) || (!out && outSize)) return QVUC_STREAM_ERROR;
    if (s->fiber.finished()) return s->ok ? QVUC_STREAM_DONE : QVUC_STREAM_ERROR;
    s->in = static_cast<const unsigned char*>(in);
    s->inLeft = inSize;
    // The piece starts with what was taken before and not yet read: the source has it.
    const size_t skip = std::min(s->held, inSize);
    s->in += skip;
    s->inLeft -= skip;
    s->out = static_cast<unsigned char*>(out);
    s->outLeft = outSize;
    // Per call: the end of the input is the end of this piece only when the caller says so now.
    s->finishing = finish != 0;
    const bool running = s->fiber.resume();
    // In absolute terms: the caller's cursor stands `held` bytes behind the end of what was
    // taken; it moves up to the first byte the codec has not read, within this piece. While the
    // output is full a codec may hold read input in buffers of its own, which it can still give
    // back (inflate returns what follows its data): nothing counts as read until it asks for
    // more input (it has used all then) or ends (what it gave back is the source's).
    const size_t fresh = inSize - s->inLeft - skip;
    const size_t ahead = s->held + fresh;  // taken beyond the cursor
    const size_t unread = !running                                ? s->leftover
                          : s->yielded == QVUC_STREAM_OUTPUT_FULL ? ahead
                          : s->src                                ? s->src->unreadHeld()
                                                                  : 0;
    const size_t used = std::min(ahead - std::min(unread, ahead), inSize);
    s->held = running ? ahead - used : 0;
    if (consumed) *consumed = used;
    if (produced) *produced = outSize - s->outLeft;
    // Nothing of the caller's is kept past the call.
    s->in = nullptr;
    s->inLeft = 0;
    s->out = nullptr;
    s->outLeft = 0;
    if (running) return s->yielded;
    return s->ok ? QVUC_STREAM_DONE : QVUC_STREAM_ERROR;
}

qvuc_error qvuc_stream_error_code(qvuc_stream* s) {
    if (!s) return QVUC_E_BAD_ARGUMENT;
    if (!s->fiber.finished() || s->ok) return QVUC_OK;
    return static_cast<qvuc_error>(describeFailure(s->uc, -1).code);
}

char* qvuc_stream_last_error_text(qvuc_stream* s) {
    if (!s) return nullptr;
    XString x;
    s->uc.LastErrorText(x);
    const size_t n = x.getSizeUtf8();
    auto* p = static_cast<char*>(std::malloc(n + 1));
    if (!p) return nullptr;
    std::memcpy(p, x.getUtf8(), n);
    p[n] = 0;
    return p;
}

char* qvuc_stream_last_error_line(qvuc_stream* s) {
    if (!s) return nullptr;
    std::string line;
    if (s->fiber.finished() && !s->ok) line = failureLine(describeFailure(s->uc, -1));
    auto* p = static_cast<char*>(std::malloc(line.size() + 1));
    if (!p) return nullptr;
    std::memcpy(p, line.c_str(), line.size() + 1);
    return p;
}

int qvuc_stream_reset(qvuc_stream* s) {
    if (!s) return 0;
    // A stream part-way through ends as a freed one would, then starts again as new.
    if (s->fiber.started() && !s->fiber.finished()) {
        s->cancelled = true;
        while (s->fiber.resume()) {
        }
    }
    s->cancelled = false;
    s->ok = false;
    s->leftover = 0;
    s->held = 0;
    s->yielded = QVUC_STREAM_NEEDS_INPUT;
    s->fiber.restart();
    return 1;
}

void qvuc_stream_free(qvuc_stream* s) {
    if (!s) return;
    // A stream freed before its end: its reads and writes fail, so the codec returns and
    // everything on the fiber's stack is destroyed before the stack goes.
    if (!s->fiber.finished()) {
        s->cancelled = true;
        while (s->fiber.resume()) {
        }
    }
    delete s;
}

}  // extern "C"
