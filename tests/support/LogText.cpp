/*
 * Copies log text out of the library's string classes into a std::string, which stays valid after
 * the local buffer is gone.
 */
#include "support/LogText.h"

#include "charset/XString.h"
#include "component/ClsUnixCompress.h"
#include "log/Logger.h"
#include "text/StringBuffer.h"

using namespace quorvan;

namespace qvtest {

std::string logText(Logger& log) {
    quorvan::StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

std::string lastErrorText(ClsUnixCompress& uc) {
    XString x;
    uc.LastErrorText(x);
    return x.getUtf8();
}

}  // namespace qvtest
