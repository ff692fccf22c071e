// The XString of the automation boundary: text from and to a BSTR (its UTF-16 units).
#pragma once

#include "automation/ComTypes.h"
#include "charset/XString.h"

namespace quorvan {

class XStringCom : public XString {
  public:
    // The string's SysStringLen units; a null or empty BSTR gives an empty string.
    void setFromBstr(qvcom::BSTR s);
    // A new BSTR with the text (the caller frees it); an empty string gives an empty BSTR,
    // never null (null only when memory runs out).
    qvcom::BSTR getBstr();
};

}  // namespace quorvan
