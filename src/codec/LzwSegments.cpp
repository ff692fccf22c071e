/*
 * Cuts the input into segments of equal size, compresses each with its own job and writes the
 * results in input order. The calling thread does all the reading, writing and logging. It queues
 * jobs for the workers, or compresses them itself when there are none, then waits for the oldest
 * job before writing it. A job's buffers belong to one thread at a time, and the mutex-guarded
 * done flag hands them back. Written jobs go to a spare list and are filled again.
 */
#include "codec/LzwSegments.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "codec/Lzw.h"
#include "codec/LzwWorkspace.h"
#include "log/LogBase.h"
#include "log/LogNull.h"
#include "stream/DataSource.h"
#include "stream/MemoryDataSource.h"
#include "stream/Output.h"
#include "stream/OutputDataBuffer.h"
#include "text/DataBuffer.h"

namespace quorvan {

namespace {

// Buffers keep their capacity from one segment to the next.
struct Job {
    DataBuffer in;
    DataBuffer out;
    // head is true for the first segment alone, more for every segment but the last.
    bool head = false;
    bool more = false;
    // While workers run, done is written and read under Workers' mutex. ok and out may be read
    // without it once waitFor has seen done.
    bool done = false;
    bool ok = false;
};

bool compressJob(Job& job, LzwWorkspace& ws, int maxBits, LogBase& log) {
    // A reused job still holds the output of its previous segment.
    job.out.clear();
    MemoryDataSource src(job.in.getData(), job.in.getSize());
    OutputDataBuffer out(&job.out);
    return lzwCompressSegment(src, out, job.head, job.more, log, ws, maxBits);
}

class Workers {
  public:
    Workers(unsigned threads, int maxBits) : m_maxBits(maxBits) {
        for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
    }
    // Stopping doesn't drain the queue: a worker finishes the job in hand and leaves the rest
    // undone, so nobody may wait for a job after this.
    ~Workers() {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_stop = true;
        }
        m_cv.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    // The queue holds bare pointers: the caller keeps the job alive and leaves its buffers alone
    // until waitFor returns.
    void push(Job* job) {
        {
            std::lock_guard<std::mutex> g(m_mu);
            job->done = false;
            m_queue.push_back(job);
        }
        m_cv.notify_one();
    }
    void waitFor(const Job& job) {
        std::unique_lock<std::mutex> g(m_mu);
        m_done.wait(g, [&] { return job.done; });
    }

  private:
    void work() {
        LzwWorkspace ws;
        LogNull quiet;
        for (;;) {
            Job* job;
            {
                std::unique_lock<std::mutex> g(m_mu);
                m_cv.wait(g, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop) return;
                job = m_queue.front();
                m_queue.pop_front();
            }
            // Compressed outside the lock, so jobs run side by side and may finish out of order.
            const bool ok = compressJob(*job, ws, m_maxBits, quiet);
            {
                std::lock_guard<std::mutex> g(m_mu);
                job->ok = ok;
                job->done = true;
            }
            m_done.notify_all();
        }
    }

    const int m_maxBits;
    std::mutex m_mu;
    std::condition_variable m_cv, m_done;
    std::deque<Job*> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// Fills up to want bytes of buf from src; false when the source fails.
bool readFully(DataSource& src, unsigned char* buf, uint64_t want, size_t& got, ProgressMonitor* pm,
               LogBase& log) {
    // A source that ends early still returns true, with got below want; callers tell the end of
    // input by that.
    got = 0;
    while (got < want) {
        const uint32_t ask = static_cast<uint32_t>(std::min<uint64_t>(want - got, 1u << 20));
        uint32_t n = 0;
        if (!src.readSource(buf + got, ask, n, pm, log)) return false;
        if (n == 0) break;
        got += n;
    }
    return true;
}

}  // namespace

bool lzwCompressSegments(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm,
                         LzwWorkspace* ws, int maxBits, uint64_t segmentBytes, unsigned threads) {
    // The upper bound also keeps the 32-bit casts of sizes below lossless; 0 becomes 1.
    segmentBytes = std::clamp<uint64_t>(segmentBytes, 1, kLzwMaxSegment);
    std::unique_ptr<LzwWorkspace> own;
    if (!ws) {
        own.reset(new (std::nothrow) LzwWorkspace());
        ws = own.get();
        if (!ws) {
            log.logError("Failed to allocate memory for the LZW encoder.");
            return false;
        }
    }
    // Segments read but not yet written, in order, and those free for reuse. The workers are
    // stopped (and joined) before the jobs they may be holding go.
    std::deque<std::unique_ptr<Job>> pending;
    std::vector<std::unique_ptr<Job>> spare;
    // Started with the second segment: input that fits in one costs no thread.
    std::unique_ptr<Workers> workers;
    // With 4 threads, 6 segments may be pending; with one, each is written before the next is
    // read.
    const size_t inFlight = threads > 1 ? threads + 2 : 1;

    bool head = true;
    bool ended = false;
    // The first byte of the next segment, read to learn whether the current one is the last.
    int carry = -1;
    bool ok = true;
    while (ok && (!ended || !pending.empty())) {
        // Reading goes first while there is room; the oldest segment is written only once the
        // limit is reached or the input has ended.
        if (!ended && pending.size() < inFlight) {
            std::unique_ptr<Job> job;
            if (!spare.empty()) {
                job = std::move(spare.back());
                spare.pop_back();
            } else {
                job.reset(new (std::nothrow) Job());
            }
            if (!job || !job->in.ensureCapacity(static_cast<uint32_t>(segmentBytes))) {
                log.logError("Failed to allocate memory for a segment of the input.");
                ok = false;
                break;
            }
            unsigned char* in = job->in.getData();
            size_t at = 0;
            if (carry >= 0) in[at++] = static_cast<unsigned char>(carry);
            size_t got = 0;
            if (!readFully(src, in + at, segmentBytes - at, got, pm, log)) {
                ok = false;
                break;
            }
            job->in.setSize(static_cast<uint32_t>(at + got));
            carry = -1;
            // A full segment may be the last, so one more byte is tried. With 4-byte segments and
            // 8 bytes of input, the first probe gets byte 5, which opens the second segment; the
            // second probe gets nothing, so no empty segment follows. Empty input still makes one
            // job, with head set and more clear.
            if (at + got == segmentBytes) {
                unsigned char b;
                size_t one = 0;
                if (!readFully(src, &b, 1, one, pm, log)) {
                    ok = false;
                    break;
                }
                if (one) carry = b;
            }
            job->head = head;
            job->more = carry >= 0;
            head = false;
            ended = !job->more;
            // Tested before the first segment is handed out, so either all segments go to workers
            // or none do.
            if (threads > 1 && !workers && job->more)
                workers = std::make_unique<Workers>(threads, maxBits);
            if (workers) {
                workers->push(job.get());
            } else {
                job->ok = compressJob(*job, *ws, maxBits, log);
                job->done = true;
            }
            pending.push_back(std::move(job));
            continue;
        }
        Job& front = *pending.front();
        if (workers) workers->waitFor(front);
        if (!front.ok) {
            log.logError("Failed to compress a segment of the input.");
            ok = false;
            break;
        }
        const unsigned char* made = front.out.getData();
        // Written in pieces of at most 1 MiB; a failed write ends this loop and the outer one.
        for (uint32_t off = 0; off < front.out.getSize() && ok;) {
            const uint32_t n = std::min<uint32_t>(front.out.getSize() - off, 1u << 20);
            ok = out.writeBytes(made + off, n, pm, log);
            off += n;
        }
        spare.push_back(std::move(pending.front()));
        pending.pop_front();
    }
    workers.reset();
    return ok;
}

}  // namespace quorvan
