// A resumable raw-deflate (RFC 1951) decoder. Input arrives in chunks; decoding stops wherever a
// chunk ends, even inside a code, and goes on with the next chunk. Output goes to an Output in
// runs, from a buffer that also holds the 32 KiB of history that matches refer to. After the final
// block, inflateBlock reports how many bytes of its chunk it did not need, so a reader can go on
// right after the deflate data. One state belongs to one decoding on one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "gzip/InflateTables.h"
#include "stream/OutputWindow.h"

namespace quorvan {

// On x86-64 the fast loop is also built for CPUs with BMI1 and BMI2, and the one to run is chosen
// when the process first decodes.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QVUC_INFLATE_BMI2 1
#else
#define QVUC_INFLATE_BMI2 0
#endif

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;

class InflateState {
  public:
    InflateState();
    virtual ~InflateState();
    InflateState(const InflateState&) = delete;
    InflateState& operator=(const InflateState&) = delete;

    // Reads the source in chunks of chunkSize (0 means 32 KiB; kept within 256 .. 256 KiB) until
    // the final block is decoded or the source ends, then moves the source back to just after the
    // deflate data. A source that ends early is not an error here (see isDone()); an abort
    // requested through pm is.
    bool inflateSource(DataSource& src, uint32_t chunkSize, Output& out, ProgressMonitor* pm,
                       LogBase& log);
    // Decodes one chunk. unconsumed is set once the final block is done: the bytes of this chunk
    // after the deflate data.
    bool inflateBlock(const unsigned char* in, uint32_t n, uint32_t& unconsumed, Output& out,
                      ProgressMonitor* pm, LogBase& log);

    // The final block has been completely decoded.
    bool isDone() const { return m_done; }
    uint64_t getTotalOut() const { return m_window.totalOut(); }

    // Runs the baseline build of the fast loop even on a CPU with BMI2 (for tests: both builds
    // must decode alike). Affects every state in the process.
    static void useBaselineLoop(bool baseline);

  private:
    enum State {
        kHeader,
        kStoredLen,
        kStoredCopy,
        kDynCounts,
        kDynCodeLens,
        kDynLens,
        kDynRepeat,
        kLitLen,
        kLenExtra,
        kDist,
        kDistExtra,
        kFinished,
    };

    bool allocate();
    bool decodeError(LogBase& log, int num);
    void endBlock();
    // The fast loop: whole symbols with no per-bit input checks while the margins hold. Returns
    // 0 to go on in the careful loop, or a decode error number.
    int fastLoop(const unsigned char*& p, const unsigned char* end);
    template <bool Bmi2>
    int fastLoopBody(const unsigned char*& p, const unsigned char* end);
#if QVUC_INFLATE_BMI2
    int fastLoopBmi2(const unsigned char*& p, const unsigned char* end);
#endif
    void copyMatch(uint32_t length, uint32_t distance);
    void putByte(unsigned char b);

    // Decode tables: the current block's (the fixed ones, or built here for a dynamic block).
    const uint32_t* m_litlen = nullptr;
    const uint32_t* m_dist = nullptr;
    std::unique_ptr<uint32_t[]> m_litlenStore;
    std::unique_ptr<uint32_t[]> m_distStore;
    uint32_t m_codeLenStore[qvinflate::kCodeLenTableSize];

    bool m_final = false;
    bool m_done = false;
    bool m_lastWasMatch = false;
    State m_state = kHeader;
    uint32_t m_sym = 0;  // pending length or distance entry, or repeat symbol
    int m_hlit = 0;
    int m_hdist = 0;
    int m_hclen = 0;
    int m_lensRead = 0;
    uint32_t m_matchLen = 0;
    uint32_t m_stored = 0;
    uint8_t m_codeLenLens[19];
    uint8_t m_lens[320];

    uint64_t m_bitbuf = 0;  // pending input bits, least significant first; zero above the count
    uint32_t m_bitcount = 0;

    // Output: [32 KiB of history | new output | room for one match], in m_buf.
    std::unique_ptr<unsigned char[]> m_buf;
    OutputWindow m_window;
};

}  // namespace quorvan
