// Default settings that the gzip class carries for encoding operations this component does not
// offer; the member reader does not use them. Kept because the designed ClsGzip derives from it
// (see ClsGzip.h).
#pragma once

#include "text/StringBuffer.h"

namespace quorvan {

class ClsEncode {
  public:
    ClsEncode() : m_mode("644"), m_fileName("file.dat"), m_charset("utf-8") {}
    virtual ~ClsEncode() = default;

  protected:
    quorvan::StringBuffer m_mode;
    quorvan::StringBuffer m_fileName;
    quorvan::StringBuffer m_charset;
};

}  // namespace quorvan
