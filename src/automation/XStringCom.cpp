#include "automation/XStringCom.h"

#include "automation/Bstr.h"

namespace quorvan {

void XStringCom::setFromBstr(qvcom::BSTR s) {
    clear();
    const uint32_t n = qvcom::SysStringLen(s);
    if (n) appendUtf16N(reinterpret_cast<const uint16_t*>(s), n);
}

qvcom::BSTR XStringCom::getBstr() {
    // A BSTR carries its length: a U+0000 in the text stays in it.
    const uint16_t* w = getWide();
    return qvcom::SysAllocStringLen(reinterpret_cast<const qvcom::OLECHAR*>(w), getSizeUtf16());
}

}  // namespace quorvan
