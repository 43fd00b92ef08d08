// Command layer of the update engine: builds the reader commands a firmware
// update needs (0x55 flash loader, the file-upload sub-commands of 0x0F,
// 0x8C configuration reset, 0x77 people-counter values), exchanges them
// through the bound reader module, checks every answer (command echo, status
// byte, lengths) and parses its data. For a peripheral on a bus behind the
// reader every request can be wrapped into command 0x9F, and the peripheral's
// answer frame is taken out of the reader's answer again.
//
// Results of every exchanging operation: 0 success; 1 to 255 the status byte
// of the answer (or of the wrapping 0x9F answer); kErrPayloadLength,
// kErrPayloadParser, kErrCommandParameter (nothing sent); any other negative
// value is the reader module's own error.
//
// Not safe for concurrent use: one thread at a time (the update worker).
#ifndef KELM_PAYL_FW_UPDATE_H
#define KELM_PAYL_FW_UPDATE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FwUpdateResult.h"
#include "zkLibVersion.h"
#include "zkProtocol.h"

namespace KELM {

class ReaderModule;

namespace Payload {

// In-out record of the activation (sub-command 0x01). Inputs are negative
// when absent; outputs are written only when the answer was parsed.
struct PlActivateParam {
    int requestValue = -1;    // 16-bit value of the request
    int readerAssembly = -1;  // one byte, presence bit 0x02
    int readerRevision = -1;  // one byte, presence bit 0x01
    size_t maxPacketSize = 0;  // packet size for the following upload (bytes)
    int receiveTimeout = 0;    // receive timeout for the following exchanges (ms)
};

class PlFwUpd {
public:
    // answer without status byte, or too long to hold
    static constexpr int kErrPayloadLength = Internal::FwErr::PayloadLength;
    // wrong echo, short data, bad peripheral frame
    static constexpr int kErrPayloadParser = Internal::FwErr::PayloadParser;
    // argument out of range; nothing is sent
    static constexpr int kErrCommandParameter = Internal::FwErr::CommandParameter;

    // Largest packet data of writePacket_0F: the request payload holds the
    // six bytes of its header and the data. Wrapped into 0x9F the request
    // must also leave room for the four bytes in front of the inner frame
    // and the six bytes of frame around the payload.
    static constexpr size_t kMaxPacketData = ZkPayl::kMaxPayload - 6;
    static constexpr size_t kMaxPiggybackPayload = ZkPayl::kMaxPayload - 4 - 6;
    static constexpr size_t kMaxPiggybackPacketData = kMaxPiggybackPayload - 6;

    // The reader module is not owned and must outlive the object.
    explicit PlFwUpd(ReaderModule* readerModule);
    PlFwUpd(const PlFwUpd&) = delete;
    PlFwUpd& operator=(const PlFwUpd&) = delete;

    void setLogging(bool on) { logging = on; }
    // Wraps every following request into 0x9F: the three bytes go between
    // the command byte and the inner frame, which carries the bus address.
    void setPiggypackOn(uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t busAddress);
    void setPiggypackOff();
    // The largest packet data writePacket_0F takes in the current mode:
    // kMaxPacketData, or kMaxPiggybackPacketData while piggyback mode is on.
    size_t maxPacketData() const { return piggybackOn ? kMaxPiggybackPacketData : kMaxPacketData; }
    // Appends the text to the reader module's log, whatever logging says.
    void writeLogMessage(const std::string& text);

    // Checks response against request: kErrPayloadLength for fewer than two
    // bytes, kErrPayloadParser for another command byte, else the status
    // byte with the cursor behind it. command, when given, receives the
    // answer's command byte.
    int responseState(uint8_t* command = nullptr);
    // "LibError=<code>" for codes below 1, else "RdrState=0x<hex>: <text>".
    static std::string stateToLogString(int state);

    // Sends request (wrapped in piggyback mode) and checks the answer; the
    // request stays as it was, so a second call sends it again.
    int transceive();
    // Repeats a negative exchange result up to retries times, at once.
    int transceiveWithRetries(int retries);

    int startFlashLoader_55();
    int activate_0F(unsigned destination, PlActivateParam& param);
    // As activate_0F, but without the two value bytes when no value is
    // given and the presence byte is sent.
    int activate_0F_ndc(unsigned destination, PlActivateParam& param);
    // Sends no inputs at all.
    int activate_0F_short(unsigned destination, PlActivateParam& param);
    int deleteFlash_0F(unsigned destination);
    // packetNumber at most 0xFFFF; length at most kMaxPacketData
    // (kMaxPiggybackPacketData in piggyback mode); data may be null for 0 bytes.
    int writePacket_0F(unsigned destination, size_t packetNumber, const uint8_t* data, size_t length,
                       bool lastPacket, int retries);
    int resetDestination_0F(unsigned destination);
    // data receives the answer bytes behind the status byte whatever the
    // status, once the exchange itself succeeded.
    int readData_0F(unsigned destination, std::vector<uint8_t>& data, int retries);
    int startInternalUpdate_0F(unsigned destination);
    // Destination -> version; the map is replaced only by a parsed answer.
    int readDestinationVersions(std::map<unsigned, ZkLibVersion>& versions);
    int resetCompleteConfig_8C(uint8_t byte1, uint8_t byte2, bool flag);
    // The four counters are written only by a parsed answer.
    int getPeopleCounterValue(unsigned& value1, unsigned& value2, unsigned& value3, unsigned& value4);

private:
    unsigned char* begin(uint8_t command);
    void finish(const unsigned char* end);
    int exchangeDirect();
    int exchangePiggyback();
    int exchangeBytes(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& answer);
    // Step after the exchange: a negative result is returned as it is, a
    // status is logged and returned, short data give kErrPayloadParser.
    int finishCommand(int state, size_t dataNeeded);
    int refuse();
    int activate(unsigned destination, PlActivateParam& param, bool valueAlways);
    int plainSubCommand(unsigned destination, uint8_t subCommand);
    size_t dataLeft() const;
    void logState(int state);

    ReaderModule* readerModule;
    ZkPayl request;
    ZkPayl response;
    ZkProt frame;
    // The request and the answer as they cross the reader module, kept from
    // one exchange to the next so that an upload allocates them once.
    std::vector<unsigned char> wireRequest;
    std::vector<unsigned char> wireAnswer;
    bool logging = false;
    bool piggybackOn = false;
    uint8_t piggybackByte1 = 0;
    uint8_t piggybackByte2 = 0;
    uint8_t piggybackByte3 = 0;
    uint8_t piggybackBusAddress = 0;
};

}  // namespace Payload
}  // namespace KELM

#endif
