// Smart-card slot commands of PlBase (0xC0) and the inventory request.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "records/KelmInvParam.h"
#include "Payload.h"
#include "PayloadCommand.h"

namespace KELM {
namespace Payload {

namespace {

constexpr unsigned char kSlotCommand = 0xC0;
constexpr size_t kSlotHeader = 3;  // 0xC0, slot, time-out

// Refusal of a request that cannot be built: nothing is left of the
// previous request, and no byte is written.
int refuse(ZkPayl& payload) {
    payload.m_length = 0;
    payload.m_cursor = payload.m_data;
    return kErrPayloadBuild;
}

unsigned char* slotHeader(PlBuf& buf, unsigned char slot, unsigned char timeout) {
    unsigned char* c = buf.request.m_data;
    *c++ = kSlotCommand;
    *c++ = slot;
    *c++ = timeout;
    return c;
}

// A slot request with a sub-command and one parameter byte 0x00.
int slotSubCommand(PlBuf& buf, unsigned char slot, unsigned char timeout, unsigned char subCommand) {
    unsigned char* c = slotHeader(buf, slot, timeout);
    *c++ = subCommand;
    *c++ = 0x00;
    finishRequest(buf.request, c);
    return 0;
}

}  // namespace

int PlBase::buildSamActivate_C001(PlBuf& buf, unsigned char slot, unsigned char timeout,
                                  const std::vector<unsigned char>& params) {
    if (params.size() > ZkPayl::kMaxPayload - kSlotHeader - 1) return refuse(buf.request);
    unsigned char* c = slotHeader(buf, slot, timeout);
    *c++ = 0x01;
    if (!params.empty()) std::memcpy(c, params.data(), params.size());
    finishRequest(buf.request, c + params.size());
    return 0;
}

int PlBase::buildSamDeactivate_C001(PlBuf& buf, unsigned char slot, unsigned char timeout) {
    return slotSubCommand(buf, slot, timeout, 0x01);
}

int PlBase::buildSamGetMoreData_C022(PlBuf& buf, unsigned char slot, unsigned char timeout) {
    return slotSubCommand(buf, slot, timeout, 0x22);
}

int PlBase::buildSamAckAbortRequestC023(PlBuf& buf, unsigned char slot, unsigned char timeout) {
    return slotSubCommand(buf, slot, timeout, 0x23);
}

int PlBase::buildSamApduExchange_C0BF(PlBuf& buf, unsigned char slot, unsigned char timeout,
                                      const unsigned char* block, size_t count) {
    if (count > ZkPayl::kMaxPayload - kSlotHeader || (block == nullptr && count != 0)) return refuse(buf.request);
    // The block may be a part of the request itself (a caller resending what
    // it built there), so it is moved before the header overwrites its start.
    if (count != 0) std::memmove(buf.request.m_data + kSlotHeader, block, count);
    unsigned char* c = slotHeader(buf, slot, timeout);
    finishRequest(buf.request, c + count);
    return 0;
}

int PlBase::buildInventoryRequest(ZkPayl& request, bool newInventory, const InventoryParam& param) {
    const bool typeList = (param.mode & InventoryParam::kModeTypeList) != 0;
    const bool antenna = (param.mode & InventoryParam::kModeAntenna) != 0;
    const bool responseTime = !antenna && (param.mode & InventoryParam::kModeResponseTime) != 0;
    // A time whose units of 100 ms do not fit the byte would go out as its
    // low 8 bits, a far shorter time; checked before the rounding, which
    // could otherwise overflow.
    if (responseTime && param.responseTime > 25500) {
        KELM_PL_LOG_RESULT(*this, kErrPayloadBuild);
        return refuse(request);
    }
    unsigned char* c = request.m_data;
    *c++ = 0xB0;
    *c++ = 0x01;
    unsigned char modeByte = static_cast<unsigned char>(param.mode & 0x7F);
    if (!newInventory) modeByte = static_cast<unsigned char>(modeByte | InventoryParam::kModeMore);
    *c++ = modeByte;
    if (typeList) {
        // Each code goes as one byte: a code beyond it would ask for another
        // transponder type.
        const size_t n = param.transponderTypes.size();
        const bool bytes = std::all_of(param.transponderTypes.begin(), param.transponderTypes.end(),
                                       [](int32_t type) { return type >= 0 && type <= 255; });
        if (n > 255 || !bytes) {
            finishRequest(request, c);
            KELM_PL_LOG_RESULT(*this, kErrPayloadBuild);
            return kErrPayloadBuild;
        }
        *c++ = static_cast<unsigned char>(n);
        for (int32_t type : param.transponderTypes) {
            *c++ = static_cast<unsigned char>(type);
        }
    }
    if (antenna) {
        *c++ = param.antennaMask;
    } else if (responseTime) {
        // Rounded up to units of 100 ms; 0 and every negative time send 0
        // (the division rounds towards 0, so -199 would give -1: 0xFF).
        const int32_t units = param.responseTime > 0 ? (param.responseTime + 99) / 100 : 0;
        *c++ = static_cast<unsigned char>(static_cast<uint32_t>(units) & 0xFFu);
    }
    finishRequest(request, c);
    return 0;
}

}  // namespace Payload
}  // namespace KELM
