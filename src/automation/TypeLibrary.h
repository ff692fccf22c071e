// The type library QUORVANUCLib: the library, its two dispatch interfaces and its class, each
// member with its dispatch id, kind, parameter names and types and result type, served through
// the type-information tables of quorvanuc/automation.h. Static data: its objects live as long
// as the library.
#pragma once

#include <cstddef>

#include "quorvanuc/automation.h"

namespace quorvan {

namespace typelib {

enum Which { kIUnixCompress = 0, kEvents = 1, kClass = 2 };

qvcom_type_lib* library();
qvcom_type_info* typeInfo(Which which);

// One member as the library describes it (for the tests and the dispatch table's check).
struct Param {
    const char* name;
    uint16_t vt;
};
struct Member {
    const char* name;
    qvcom_dispid id;
    uint16_t invkind;
    Param params[3];
    uint16_t nparams;
    uint16_t result;
};
const Member* members(Which which, size_t& count);

}  // namespace typelib

}  // namespace quorvan
