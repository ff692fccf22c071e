// Random bytes into the component's UncompressMemory: the .Z decoder, then the gzip member
// reader with its header fields, inflate and trailer checks. Must never crash, read or write out
// of bounds, or hang; the log must render.
#include <cstddef>
#include <cstdint>

#include "charset/XString.h"
#include "codec/LzwWorkspace.h"
#include "component/ClsUnixCompress.h"
#include "text/DataBuffer.h"

using namespace quorvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ClsUnixCompress* uc = [] {
        // One codec workspace for every run (allocating it per input would cost more than the
        // decoding); the component's per-call allocation is what the unit tests cover.
        auto* c = new ClsUnixCompress();
        c->setCodecWorkspace(new LzwWorkspace());
        return c;
    }();
    DataBuffer in, out;
    in.borrowData(data, static_cast<uint32_t>(size));
    uc->UncompressMemory(in, out);
    XString text;
    uc->LastErrorText(text);
    return 0;
}
