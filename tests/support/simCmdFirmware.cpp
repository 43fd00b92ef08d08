// Firmware update commands of the simulated reader, written from their byte
// layout alone:
//   0x55                            start the flash loader        -> [55][00]
//   0x0F d 01 mode ...              activate the upload of d      -> [0F][00][packet size 16][receive timeout 16]
//   0x0F d 02 00 00 00              delete d's image
//   0x0F d 03 flag number16 data    write a packet (flag 0x80: more follow, 0x00: last)
//   0x0F d 04 00 00 00              reset d (0xFF while it is busy)
//   0x0F d 05 00 00 00              read d's data (0x0F while it is busy)
//   0x0F d 06 00 00 00              start d's internal update
//   0x0F 00 0A 00 00 00             versions                       -> [0F][00][n][n x (d, major, minor, patch)]
//   0x8C b1 b2 40|41 00 00 00       device configuration reset (b1 0x02 is the configuration pages' form)
//   0x77 00                         people counter                 -> [77][00][4 x u32]
//   0x9F h1 h2 h3 frame             the advanced frame goes to the peripheral at its bus address; the
//                                   answer is [9F][00] and the peripheral's answer in an advanced frame.
//
// Registered with SimReader::addCommands(addFirmwareCommands) by the tests
// that need it; a reader without it answers these commands as unknown.
#include <optional>

#include "simCommands.h"
#include "simReader.h"
#include "testFrames.h"

namespace sim {

namespace {

using wire::kLengthError;
using wire::kOk;
using wire::kUnsupportedOption;
using wire::status;

constexpr uint8_t kBusy = 0xFF;
constexpr uint8_t kReaderBusy = 0x0F;
constexpr uint8_t kExternalDevice = 0x20;
constexpr uint8_t kUnknownCommand = 0x80;
constexpr uint8_t kMorePackets = 0x80;

// Starts a new image: what came before cannot be part of it.
void newImage(FirmwareDestination& d) {
    d.packets.clear();
    d.complete = false;
    d.broken = false;
}

void storePacket(FirmwareDestination& d, uint16_t number, bool last, const Bytes& data) {
    const size_t count = d.packets.size();
    if (number == 0) {
        if (d.complete) d.broken = true;  // a packet after the last one
        d.packets.push_back(data);
        d.complete = last;
        return;
    }
    if (number > count + 1 || (d.complete && number > count)) {
        d.broken = true;  // a gap, or a packet after the last one
        return;
    }
    if (number == count + 1)
        d.packets.push_back(data);
    else
        d.packets[number - 1] = data;
    if (last && number != d.packets.size()) d.broken = true;
    if (number == d.packets.size()) d.complete = last;
}

std::optional<Bytes> writePacket(FirmwareState& fw, FirmwareDestination& d, ReaderState& state, const Bytes& p) {
    const unsigned write = ++fw.packetWrites;
    const PacketFault& fault = fw.packetFault;
    const bool hit = fault.kind != PacketFault::Kind::None && fault.at != 0 && write == fault.at;
    if (fault.kind == PacketFault::Kind::Silence && fault.at != 0 && write >= fault.at) return std::nullopt;
    if (hit && fault.kind == PacketFault::Kind::Close) {
        state.closeInsteadOfAnswer = true;
        return std::nullopt;
    }
    if (hit && (fault.kind == PacketFault::Kind::Status || fault.kind == PacketFault::Kind::RefuseBehindRepeat))
        return status(0x0F, fault.status);
    const bool repeatNext = fault.kind == PacketFault::Kind::RefuseBehindRepeat && write + 1 == fault.at;
    const Bytes data(p.begin() + 6, p.end());
    if (data.size() > d.packetSize) return status(0x0F, kLengthError);
    d.flags.push_back(p[3]);
    storePacket(d, wire::get16(p, 4), p[3] != kMorePackets, data);
    if (hit && fault.kind == PacketFault::Kind::LoseAnswer) return std::nullopt;
    if ((hit && fault.kind == PacketFault::Kind::AnswerTwice) || repeatNext) state.answerAgain = status(0x0F, kOk);
    return status(0x0F, kOk);
}

std::optional<Bytes> fileUpload(FirmwareState& fw, FirmwareDevice& dev, ReaderState& state, const Bytes& p) {
    if (p.size() < 4) return status(0x0F, kLengthError);
    const uint8_t sub = p[2];
    if (sub == 0x0A) {
        if (p.size() != 6) return status(0x0F, kLengthError);
        Bytes data{static_cast<uint8_t>(dev.versions.size())};
        for (const auto& v : dev.versions) data.insert(data.end(), v.begin(), v.end());
        return SimReader::ok(0x0F, data);
    }
    FirmwareDestination& d = dev.destinations[p[1]];
    const auto scripted = d.status.find(sub);
    if (scripted != d.status.end()) return status(0x0F, scripted->second);
    switch (sub) {
    case 0x01: {
        ++d.activations;
        d.lastActivation.assign(p.begin() + 3, p.end());
        newImage(d);
        Bytes data;
        wire::put16(data, d.packetSize);
        wire::put16(data, d.receiveTimeout);
        return SimReader::ok(0x0F, data);
    }
    case 0x03:
        if (p.size() < 6) return status(0x0F, kLengthError);
        return writePacket(fw, d, state, p);
    case 0x02:
    case 0x04:
    case 0x05:
    case 0x06:
        if (p.size() != 6) return status(0x0F, kLengthError);
        break;
    default:
        return status(0x0F, kUnsupportedOption);
    }
    if (sub == 0x02) {
        ++d.deletes;
        newImage(d);
        return status(0x0F, kOk);
    }
    if (sub == 0x04) {
        ++d.resets;
        if (d.resetBusyPolls > 0) {
            --d.resetBusyPolls;
            return status(0x0F, kBusy);
        }
        // A reset restarts the destination; the simulated reader reboots
        // after this answer when the reader state's reboot settings list 0x0F.
        return status(0x0F, kOk);
    }
    if (sub == 0x05) {
        if (d.readBusyPolls > 0) {
            --d.readBusyPolls;
            return status(0x0F, kReaderBusy);
        }
        return SimReader::ok(0x0F, d.readData);
    }
    ++d.internalUpdates;
    return status(0x0F, kOk);
}

std::optional<Bytes> deviceCommand(FirmwareState& fw, FirmwareDevice& dev, ReaderState& state, const Bytes& p) {
    switch (p[0]) {
    case 0x55:
        if (p.size() != 1) return status(0x55, kLengthError);
        ++dev.flashLoaderStarts;
        // The device now runs its flash loader; the simulated reader reboots
        // after this answer when the reader state's reboot settings list 0x55
        // (a peripheral's restart behind 0x9F never does).
        return status(0x55, kOk);
    case 0x0F:
        return fileUpload(fw, dev, state, p);
    case 0x8C:
        if (p.size() != 7) return status(0x8C, kLengthError);
        dev.configResets.emplace_back(p.begin() + 1, p.end());
        return status(0x8C, kOk);
    case 0x77: {
        if (p.size() != 2) return status(0x77, kLengthError);
        Bytes data;
        for (uint32_t v : dev.peopleCounter) wire::put32(data, v);
        return SimReader::ok(0x77, data);
    }
    default:
        return status(p[0], kUnknownCommand);
    }
}

std::optional<Bytes> piggyback(ReaderState& state, const Request& r) {
    FirmwareState& fw = state.firmware;
    const Bytes& p = r.payload;
    if (p.size() < 4) return status(0x9F, kLengthError);
    fw.piggybackHeads.push_back({p[1], p[2], p[3]});
    const Bytes inner(p.begin() + 4, p.end());
    const std::optional<testframes::Parsed> f = testframes::parse(inner);
    if (!f || f->generation != 2 || f->payload.empty()) return status(0x9F, kExternalDevice);
    const auto device = fw.peripherals.find(f->bus);
    if (device == fw.peripherals.end()) return status(0x9F, kExternalDevice);
    const std::optional<Bytes> answer = deviceCommand(fw, device->second, state, f->payload);
    if (!answer) return std::nullopt;
    Bytes frame = testframes::advanced(*answer, f->bus);
    if (fw.badAnswerCrc) frame[frame.size() - 2] ^= 0xFF;
    return SimReader::ok(0x9F, frame);
}

std::optional<Bytes> readerCommand(ReaderState& state, const Request& r) {
    return deviceCommand(state.firmware, state.firmware.reader, state, r.payload);
}

}  // namespace

void addFirmwareCommands(CommandTable& table) {
    // The configuration pages keep their own 0x8C form.
    CommandTable pages;
    addConfigPageCommands(pages);
    const FamilyHandler pageReset = *pages.find(0x8C);
    table.add(0x55, readerCommand);
    table.add(0x0F, readerCommand);
    table.add(0x77, readerCommand);
    table.add(0x9F, piggyback);
    table.add(0x8C, [pageReset](ReaderState& state, const Request& r) -> std::optional<Bytes> {
        if (r.payload.size() >= 2 && r.payload[1] == 0x02) return pageReset(state, r);
        return readerCommand(state, r);
    });
}

}  // namespace sim
