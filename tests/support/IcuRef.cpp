/*
 * Decodes one character at a time through an ICU converter and can check that it encodes back to
 * the same bytes. The constructor opens the converter and makes it stop on bad input; if opening
 * fails, m_cnv stays null, ok() is false and decode must not be called.
 */
#include "support/IcuRef.h"

#include <unicode/ucnv.h>

#include <cstring>

IcuRef::IcuRef(const char* converter) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(converter, &err);
    if (U_FAILURE(err)) return;
    // ICU's default callbacks put a substitute character in place of bad input, which would pass
    // for a real mapping.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    m_cnv = cnv;
}

IcuRef::~IcuRef() {
    if (m_cnv) ucnv_close(static_cast<UConverter*>(m_cnv));
}

int IcuRef::decode(const unsigned char* bytes, size_t n, bool roundTrip) {
    auto* cnv = static_cast<UConverter*>(m_cnv);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(cnv);
    UChar u[8];
    const int32_t len = ucnv_toUChars(cnv, u, 8, reinterpret_cast<const char*>(bytes),
                                      static_cast<int32_t>(n), &err);
    // A character beyond U+FFFF gives two units and fails the length test.
    if (U_FAILURE(err) || len != 1 || (u[0] >= 0xD800 && u[0] < 0xE000)) return -1;
    // When two codes decode to the same unit, the one the encoder picks passes and the other gives
    // -1.
    if (roundTrip) {
        char back[8];
        err = U_ZERO_ERROR;
        ucnv_reset(cnv);
        const int32_t m = ucnv_fromUChars(cnv, back, 8, u, 1, &err);
        if (U_FAILURE(err) || static_cast<size_t>(m) != n || std::memcmp(back, bytes, n) != 0)
            return -1;
    }
    return u[0];
}
