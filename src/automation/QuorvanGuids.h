// The fixed ids of the automation surface: the class, its dispatch and event interfaces, and
// the type library. Chosen once for this component; hosts and registrations depend on them, so
// they never change.
#pragma once

#include "automation/ComTypes.h"

namespace quorvan {

namespace qvuc {

// {6A1F3C52-9D27-4E8B-B1C4-2F7D0E95A3B1}
constexpr qvcom::CLSID kClsidUnixCompress = {
    0x6A1F3C52, 0x9D27, 0x4E8B, {0xB1, 0xC4, 0x2F, 0x7D, 0x0E, 0x95, 0xA3, 0xB1}};
// {6A1F3C53-9D27-4E8B-B1C4-2F7D0E95A3B1}
constexpr qvcom::IID kIidIUnixCompress = {
    0x6A1F3C53, 0x9D27, 0x4E8B, {0xB1, 0xC4, 0x2F, 0x7D, 0x0E, 0x95, 0xA3, 0xB1}};
// {6A1F3C54-9D27-4E8B-B1C4-2F7D0E95A3B1}
constexpr qvcom::IID kIidIUnixCompressEvents = {
    0x6A1F3C54, 0x9D27, 0x4E8B, {0xB1, 0xC4, 0x2F, 0x7D, 0x0E, 0x95, 0xA3, 0xB1}};
// {6A1F3C55-9D27-4E8B-B1C4-2F7D0E95A3B1}
constexpr qvcom::IID kLibidQuorvanUC = {
    0x6A1F3C55, 0x9D27, 0x4E8B, {0xB1, 0xC4, 0x2F, 0x7D, 0x0E, 0x95, 0xA3, 0xB1}};

}  // namespace qvuc

}  // namespace quorvan
