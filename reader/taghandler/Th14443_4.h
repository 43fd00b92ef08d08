// ISO 14443-4 (T=CL) handler: a card activated for APDU exchange.
//
// An APDU travels to the reader as one or more 0xB2 0xBE requests (blocks)
// no longer than the reader's receive buffer takes; the reader runs the
// block protocol with the card and answers each block. The answer to the
// last block may come in parts (status 0x94) and may be delayed by
// waiting-time extensions, during which the receive timeout is raised; every
// part after the first is received without sending a new request.
#ifndef KELM_TH14443_4_H
#define KELM_TH14443_4_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Th14443_3.h"
#include "kelmExport.h"

namespace KELM {
namespace TagHandler {

class KELM_API ThIso14443_4 : public ThIso14443_3 {
public:
    static constexpr uint32_t kTypeId = 50;

    // The six bytes of the reader's ISO 14443-4 transponder information, in
    // the order the reader sends them, passed on without interpretation.
    struct KELM_API Iso14443_4_TransponderInfo {
        Iso14443_4_TransponderInfo() { clear(); }
        void clear() { info0 = info1 = info2 = info3 = info4 = info5 = 0; }

        uint8_t info0, info1, info2, info3, info4, info5;
    };

    ThIso14443_4(Internal::ReaderBase* reader, const TagItem& item, const CardInfo14443& cardInfo);
    ~ThIso14443_4() override;

    std::string transponderName() const override;

    // Card identifier and node address of the requests; each switch starts
    // off, each value at 0. They take effect with the next request: an
    // exchange takes them once as it starts, so one set from another thread
    // meanwhile does not change it halfway.
    void setCid(uint8_t value) { cidValue = value; }
    uint8_t cid() const { return cidValue; }
    bool enableCid(bool on) {
        cidOn = on;
        return on;
    }
    bool isCidEnabled() const { return cidOn; }
    void setNad(uint8_t value) { nadValue = value; }
    uint8_t nad() const { return nadValue; }
    bool enableNad(bool on) {
        nadOn = on;
        return on;
    }
    bool isNadEnabled() const { return nadOn; }

    // Exchanges one APDU. response gets the card's response APDU (its status
    // bytes included, not evaluated): the data of every answer to the last
    // block. 0, the reader status (0x96 with the card's ISO error byte
    // stored), or an error code: -103 with nothing sent when a block cannot
    // be built (a receive limit leaving no room behind the header, or a
    // block longer than the request buffer); -104 for an answer the block
    // protocol does not take, 100 waiting answers in a row to one block, or a
    // response past 65538 bytes. A failing chained block leaves response as
    // passed; a failure during the last block keeps the data received.
    int apdu(const std::vector<uint8_t>& request, std::vector<uint8_t>& response);
    // ISO 14443-4 DESELECT and presence check; results as apdu.
    int deselect();
    int ping();
    // Reads the six transponder-information bytes (0xB2 0x2B). 0, the reader
    // status (0x95 with its ISO error byte stored), or an error code (-104
    // for an answer with fewer than six bytes, info left alone).
    int getTransponderInfo(Iso14443_4_TransponderInfo& info);

protected:
    // The prepared last (or only) block and the answers to it, their data
    // appended to response.
    int transceiveApdu(std::vector<uint8_t>& response);
    // A prepared block that further blocks follow.
    int transceiveChainedApduRequest();

private:
    // DESELECT or ping of the given request kind.
    int control(int32_t kind);
    // result, for an exchange given up while the reader may still answer.
    int givenUp(int result);

    // Set from any thread while an exchange reads them.
    std::atomic<bool> nadOn{false};
    std::atomic<uint8_t> nadValue{0};
    std::atomic<bool> cidOn{false};
    std::atomic<uint8_t> cidValue{0};
};

}  // namespace TagHandler
}  // namespace KELM

#endif
