/*
 * Defines the interface ids and converts GUIDs between their fields and text. toString and
 * fromString are inverses: both put the most significant digits of a field first, so text written
 * by one is read back by the other to an equal value, whatever the machine's byte order.
 */
#include "automation/ComTypes.h"

#include <cstdio>
#include <cstring>

#include "automation/Dispatch.h"

namespace quorvan {

namespace qvcom {

// The standard interfaces' ids, as every automation host knows them.
const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IServiceProvider = {
    0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
const IID IID_IWebBrowserApp = {0x0002DF05, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IWebBrowser2 = {
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
const IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

}  // namespace qvcom

namespace qvcom {

// These two are declared extern in Dispatch.h, not in ComTypes.h. Without that include the
// constants would have internal linkage, and other files using them would not link.
const IID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IViewObject = {0x0000010D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool GUID::operator==(const GUID& o) const {
    return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 &&
           std::memcmp(data4, o.data4, 8) == 0;
}

std::string GUID::toString() const {
    // The text takes 38 characters and a terminator, so 40 bytes are enough.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(data1), data2, data3, data4[0], data4[1], data4[2],
                  data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buf;
}

bool GUID::fromString(const std::string& text, GUID& out) {
    std::string t = text;
    // Braces are stripped only as a pair; a lone one fails the length test below.
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
    std::string hex;
    for (char c : t)
        if (c != '-') hex.push_back(c);
    // A dash beyond the four expected ones leaves fewer than 32 digits and is refused here.
    if (hex.size() != 32) return false;
    uint8_t b[16];
    for (int i = 0; i < 16; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = hex[2 * i + k];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        b[i] = static_cast<uint8_t>(v);
    }
    // out is written only after every digit has passed, so a failed parse leaves it as it was. For
    // text starting "6A1F3C52-9D27", b[4] is 0x9D and b[5] is 0x27, so data2 becomes 0x9D27.
    out.data1 = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    out.data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
    out.data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
    std::memcpy(out.data4, b + 8, 8);
    return true;
}

}  // namespace qvcom

}  // namespace quorvan
