// The reader around an RF-controller update (see simRfcUpdate.h). Every
// handler answers as the simulated reader's own handler of the command does,
// with these changes:
//   0x0F 03 01, 0x0F 03 03     0x0E while scripted to fail (destination 3 or the one set)
//   0x0F 03 04 answered 0x00   the new version is shown; the EEPROM error may begin
//   0x74                       counted; 0x10 during the error; bit 0 set from the press on
//   0x63 answered 0x00         ends the EEPROM error
//   0x80, 0x8A                 0x10 during the error
//   0x6E                       mode 0x04 with the EEPROM flag as the error stands
#include "simRfcUpdate.h"

namespace sim {

namespace {

constexpr uint8_t kEepromError = 0x10;
constexpr uint8_t kActivateSubCommand = 0x01;
constexpr uint8_t kWriteSubCommand = 0x03;
constexpr uint8_t kResetSubCommand = 0x04;
constexpr uint8_t kRefused = 0x0E;
constexpr uint8_t kDiagEepromFlag = 0x01;  // in flags 0 to 7, the second byte of mode 0x04

bool answeredOk(const std::optional<Bytes>& answer) { return answer && answer->size() >= 2 && (*answer)[1] == 0x00; }

}  // namespace

RfcUpdateReader::RfcUpdateReader() : store_(std::make_shared<Store>()) {}

RfcUpdateBehaviour RfcUpdateReader::get() const {
    std::lock_guard<std::mutex> lock(store_->mutex);
    return store_->behaviour;
}

void RfcUpdateReader::set(const std::function<void(RfcUpdateBehaviour&)>& change) {
    std::lock_guard<std::mutex> lock(store_->mutex);
    change(store_->behaviour);
}

Family RfcUpdateReader::family() const {
    std::shared_ptr<Store> store = store_;
    return [store](CommandTable& table) {
        CommandTable own;
        addFirmwareCommands(own);
        addControlCommands(own);
        addConfigPageCommands(own);
        addReaderInfoCommands(own);
        const FamilyHandler upload = *own.find(0x0F);
        const FamilyHandler input = *own.find(0x74);
        const FamilyHandler softReset = *own.find(0x63);
        const FamilyHandler diag = *own.find(0x6E);

        table.add(0x0F, [store, upload](ReaderState& s, const Request& r) -> std::optional<Bytes> {
            const Bytes& p = r.payload;
            std::lock_guard<std::mutex> lock(store->mutex);
            RfcUpdateBehaviour& b = store->behaviour;
            if (p.size() < 3 || p[1] != b.destination) return upload(s, r);
            if (p[2] == kActivateSubCommand && b.failingActivations > 0) {
                --b.failingActivations;
                return Bytes{0x0F, kRefused};
            }
            if (p[2] == kWriteSubCommand && b.failingWrites.count(++b.packetWrites) != 0) return Bytes{0x0F, kRefused};
            std::optional<Bytes> answer = upload(s, r);
            if (p[2] != kResetSubCommand || !answeredOk(answer)) return answer;
            if (b.versionAfterReset) {
                s.swMajor = (*b.versionAfterReset)[0];
                s.swMinor = (*b.versionAfterReset)[1];
                s.swDev = (*b.versionAfterReset)[2];
                s.syncInfoModes();
            }
            if (b.eepromErrorAfterReset) b.eepromError = true;
            return answer;
        });
        table.add(0x74, [store, input](ReaderState& s, const Request& r) -> std::optional<Bytes> {
            {
                std::lock_guard<std::mutex> lock(store->mutex);
                RfcUpdateBehaviour& b = store->behaviour;
                ++b.inputReads;
                if (b.eepromError && b.inputsShowError) return Bytes{0x74, kEepromError};
                if (b.pressAtRead != 0 && b.inputReads >= b.pressAtRead) s.inputs |= 0x01;
            }
            return input(s, r);
        });
        table.add(0x63, [store, softReset](ReaderState& s, const Request& r) -> std::optional<Bytes> {
            std::optional<Bytes> answer = softReset(s, r);
            std::lock_guard<std::mutex> lock(store->mutex);
            if (answeredOk(answer) && store->behaviour.softResetClears) store->behaviour.eepromError = false;
            return answer;
        });
        for (const uint8_t command : {uint8_t{0x80}, uint8_t{0x8A}}) {
            const FamilyHandler read = *own.find(command);
            table.add(command, [store, read, command](ReaderState& s, const Request& r) -> std::optional<Bytes> {
                {
                    std::lock_guard<std::mutex> lock(store->mutex);
                    if (store->behaviour.eepromError) return Bytes{command, kEepromError};
                }
                return read(s, r);
            });
        }
        table.add(0x6E, [store, diag](ReaderState& s, const Request& r) -> std::optional<Bytes> {
            bool error = false;
            {
                std::lock_guard<std::mutex> lock(store->mutex);
                error = store->behaviour.eepromError;
            }
            Bytes& mode04 = s.diagModes[0x04];
            if (mode04.size() < 2) mode04.resize(2, 0x00);
            mode04[1] = static_cast<uint8_t>(error ? mode04[1] | kDiagEepromFlag : mode04[1] & ~kDiagEepromFlag);
            return diag(s, r);
        });
    };
}

}  // namespace sim
