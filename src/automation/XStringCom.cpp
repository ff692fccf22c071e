/*
 * Moves text between XString and BSTR as UTF-16 units: reading goes by the BSTR's stored length,
 * writing counts units up to the terminating zero.
 */
#include "automation/XStringCom.h"

#include "automation/Bstr.h"

namespace quorvan {

void XStringCom::setFromBstr(qvcom::BSTR s) {
    clear();
    const uint32_t n = qvcom::SysStringLen(s);
    if (n) appendUtf16N(reinterpret_cast<const uint16_t*>(s), n);
}

qvcom::BSTR XStringCom::getBstr() {
    const uint16_t* w = getWide();
    uint32_t n = 0;
    while (w && w[n]) ++n;
    return qvcom::SysAllocStringLen(reinterpret_cast<const qvcom::OLECHAR*>(w), n);
}

}  // namespace quorvan
