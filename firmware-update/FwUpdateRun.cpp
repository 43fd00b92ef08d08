// The update run: its frame of messages, the update log and the clean-up
// around the dispatch; the dispatch itself, which reads the reader, loads
// the update file and runs one procedure per controller entry in file
// order; and the table the dispatch chooses each entry's procedure from.
#include <array>
#include <cstdint>
#include <string>

#include "FwUpdateControllerType.h"
#include "FwUpdateDecode.h"
#include "FwUpdateResult.h"
#include "FwUpdateThread.h"
#include "ReaderModule.h"

namespace KELM {
namespace Internal {

namespace {

using Decoding = FwUpdateThread::ImageDecoding;
using Choice = FwUpdateThread::DispatchChoice;
using T = FwUpdateThread;

constexpr unsigned kBv8800 = 303;  // rebooted after every run, its flash loader started once per run
constexpr unsigned char kHardResetAfterSuccess = 0x80;
constexpr unsigned char kHardResetAfterFailure = 0x00;
constexpr unsigned kPassedOverType = 10;

// How a row's choice depends on more than the controller and reader types.
enum class Rule {
    Plain,
    RfcByRevision,       // revision 0 procedure, 1 alternative, else -436 after the decoding
    BlByRevision,        // revision 1 procedure, else -436 before any decoding
    DecodeUnlessBit7,    // bit 7 of the hardware-type byte set: the image as stored
    AccByPartitioning,   // a partitioned entry: alternative
};

struct Row {
    unsigned controllerType;
    std::array<uint16_t, 8> readerTypes;  // unused slots 0
    Decoding decoding;
    T::Procedure procedure;
    Rule rule;
    T::Procedure alternative;
};

constexpr unsigned Fpga = ControllerType::Fpga;
constexpr unsigned Rfc = ControllerType::Rfc;
constexpr unsigned Acc = ControllerType::Acc;
constexpr unsigned Bl = ControllerType::BootLoader;
constexpr unsigned Pcc = ControllerType::Pcc;
constexpr unsigned Wlan = ControllerType::ExternWlan;
constexpr unsigned Ledc = ControllerType::Ledc;
constexpr unsigned Bce = ControllerType::BarcodeEngine;

const Row kRows[] = {
    {Fpga, {43, 91, 101, 351, 607, 863}, Decoding::None, &T::updateFPGA_BV6100_B, Rule::Plain, nullptr},
    {Rfc, {16}, Decoding::None, &T::updateRFC_HFMUX_K9, Rule::Plain, nullptr},
    {Rfc, {43}, Decoding::S2, &T::updateRFC_BV6100_B, Rule::Plain, nullptr},
    {Rfc, {44, 94}, Decoding::None, &T::updateFPGA_BVT9900, Rule::Plain, nullptr},
    {Rfc, {45}, Decoding::S3, &T::updateRFC_BVx4400, Rule::Plain, nullptr},
    {Rfc, {91, 101}, Decoding::S3, &T::updateRFC_BVx4400, Rule::DecodeUnlessBit7, nullptr},
    {Rfc, {351, 607, 863}, Decoding::None, &T::updateRFC_BVx4400, Rule::Plain, nullptr},
    {Rfc, {50}, Decoding::S2, &T::updateRFC_JE71, Rule::Plain, nullptr},
    {Rfc, {54, 77}, Decoding::S3, &T::updateRFC_DWx640, Rule::Plain, nullptr},
    {Rfc, {62, 63}, Decoding::S2, &T::updateRFC_SNKx530, Rule::Plain, nullptr},
    {Rfc, {64}, Decoding::S3, &T::updateRFC_SNK880, Rule::Plain, nullptr},
    {Rfc, {82, 83, 84, 100}, Decoding::S2, &T::updateRFC_TAVO, Rule::Plain, nullptr},
    {Rfc, {86}, Decoding::S3, &T::updateRFC_TAVO13, Rule::RfcByRevision, &T::updateRFC_TAVO23},
    {Rfc, {89, 113, 114, 116}, Decoding::S3, &T::updateRFC_TAVO23, Rule::Plain, nullptr},
    {Rfc, {140, 396, 398, 652, 654}, Decoding::S3, &T::updateRFC_Wendracompact, Rule::Plain, nullptr},
    {Acc, {44, 94}, Decoding::None, &T::updateACC_BVT9900, Rule::AccByPartitioning, &T::updateACC_GTR44_MP},
    {Bl, {43}, Decoding::S2, &T::updateBL_BV6100_B, Rule::Plain, nullptr},
    {Bl, {45, 54, 77, 91, 101, 351, 607, 863}, Decoding::S3, &T::updateBL_DWx640, Rule::Plain, nullptr},
    {Bl, {64}, Decoding::S3, &T::updateBL_SNK880, Rule::Plain, nullptr},
    {Bl, {84, 100}, Decoding::S2, &T::updateBL_TAVO, Rule::Plain, nullptr},
    {Bl, {86}, Decoding::S3, &T::updateBL_TAVO23, Rule::BlByRevision, nullptr},
    {Bl, {89, 113, 114, 116}, Decoding::S3, &T::updateBL_TAVO23, Rule::Plain, nullptr},
    {Bl, {140, 396, 398, 652, 654}, Decoding::S3, &T::updateBL_Wendracompact, Rule::Plain, nullptr},
    {Pcc, {43, 44}, Decoding::S3, &T::updatePCC_BV6100_B, Rule::Plain, nullptr},
    {Pcc, {303}, Decoding::S3, &T::updatePCC_BV8800_A, Rule::Plain, nullptr},
    {Wlan, {64}, Decoding::None, &T::updateExtWLAN_SNK880, Rule::Plain, nullptr},
    {Wlan, {140, 396, 652}, Decoding::None, &T::updateExtWLAN_Wendracompact, Rule::Plain, nullptr},
    {Ledc, {43}, Decoding::S3, &T::updateLEDC_BV6100_B, Rule::Plain, nullptr},
    {Ledc, {303}, Decoding::S3, &T::updateLEDC_BV8800_A, Rule::Plain, nullptr},
    {Bce, {396}, Decoding::None, &T::updateBCE_Wendracompact_xT, Rule::Plain, nullptr},
};

// The controller types the table serves reader by reader: every reader type
// missing from their rows is an unexpected one.
bool isServedByRows(unsigned controllerType) {
    switch (controllerType) {
    case Fpga: case Rfc: case Acc: case Bl: case Pcc: case Wlan: case Ledc: case Bce: return true;
    default: return false;
    }
}

const Row* findRow(unsigned controllerType, unsigned readerType) {
    for (const Row& row : kRows) {
        if (row.controllerType != controllerType) continue;
        for (uint16_t type : row.readerTypes)
            if (type != 0 && type == readerType) return &row;
    }
    return nullptr;
}

Choice procedureOnly(Decoding decoding, T::Procedure procedure) {
    Choice c;
    c.decoding = decoding;
    c.procedure = procedure;
    return c;
}

Choice resultOnly(Decoding decoding, int result) {
    Choice c;
    c.decoding = decoding;
    c.result = result;
    return c;
}

Choice applyRule(const Row& row, unsigned readerRevision, unsigned hardwareType, bool partitioned) {
    switch (row.rule) {
    case Rule::RfcByRevision:
        if (readerRevision == 0) return procedureOnly(row.decoding, row.procedure);
        if (readerRevision == 1) return procedureOnly(row.decoding, row.alternative);
        return resultOnly(row.decoding, FwErr::UnexpectedReaderRevision);
    case Rule::BlByRevision:
        if (readerRevision == 1) return procedureOnly(row.decoding, row.procedure);
        return resultOnly(Decoding::None, FwErr::UnexpectedReaderRevision);
    case Rule::DecodeUnlessBit7:
        return procedureOnly((hardwareType & 0x80) != 0 ? Decoding::None : row.decoding, row.procedure);
    case Rule::AccByPartitioning:
        return procedureOnly(row.decoding, partitioned ? row.alternative : row.procedure);
    case Rule::Plain:
        break;
    }
    return procedureOnly(row.decoding, row.procedure);
}

bool decode(Decoding decoding, FwUpdateControllerImage* image) {
    switch (decoding) {
    case Decoding::S2: return FwUpdateDecode::mhexFileDecode(image);
    case Decoding::S3: return FwUpdateDecode::mhexFileDecodeS37(image);
    case Decoding::None: break;
    }
    return true;
}

// Steps before the first controller: the reader's information, the file
// and, on reader type 303, the flash loader. 0 or the error that ends the run.
int prepareRun(FwUpdateThread& w) {
    int r = w.readReaderInfo();
    if (r != 0) return r;
    if (!w.readerInfo.rfcFw.isRead) return FwErr::ReaderInfoMismatch;
    const unsigned readerType = w.readerType();
    w.logReaderInfo();
    r = w.readAdditionalInfo();
    if (r != 0) return r;
    w.postMessage(FwUpdateMessenger::info("Load update file: " + w.updateFilePath));
    r = w.loadFwUpdateFile(true);
    if (r != 0) return r;
    w.controllerCount = w.updateFile.controllerCount();
    if (w.controllerCount == 0) return FwErr::NoControllerImages;
    // Every check of a verification, against the reader just read: a file
    // that verification refuses is never flashed. The procedures of several
    // reader types are shared (types 82, 83, 84 and 100 all have
    // updateRFC_TAVO), and only the checks tell their files apart.
    r = w.checkFileAgainstReader();
    if (r != 0) return r;
    if (readerType == kBv8800) return w.payload->startFlashLoader_55();
    return 0;
}

// One controller entry: 0 when it was updated or passed over.
int updateEntry(FwUpdateThread& w, size_t index) {
    const FwUpdateControllerInfo& entry = w.updateFile.controllerInfoByIndex(index);
    w.postMessage(FwUpdateMessenger::controllerProgress(ControllerType::toString(entry.controllerType),
                                                        static_cast<int32_t>(index + 1),
                                                        static_cast<int32_t>(w.controllerCount)));
    FwUpdateControllerImage* image = w.updateFile.firstImage(index);
    // An image without bytes would get its controller's flash deleted and
    // nothing written to it.
    if (image == nullptr || image->size == 0 || image->data == nullptr) return FwErr::MissingControllerImage;
    const ReaderInfo::RfcFw& rfc = w.readerInfo.rfcFw;
    const unsigned readerType = w.readerType();
    const Choice choice =
        FwUpdateThread::chooseProcedure(entry.controllerType, readerType, rfc.readerRevision, rfc.hwRevision, entry);
    if (choice.result == FwErr::UnexpectedReaderType)
        w.postUnsupportedReaderTypeForControllerType(readerType, entry.controllerType);
    if (!decode(choice.decoding, image)) return FwErr::ImageDecoding;
    if (choice.procedure == nullptr) return choice.result;
    return choice.procedure(&w);
}

}  // namespace

FwUpdateThread::DispatchChoice FwUpdateThread::chooseProcedure(unsigned int controllerType, unsigned int readerType,
                                                               unsigned int readerRevision, unsigned int hardwareType,
                                                               const FwUpdateControllerInfo& entry) {
    if (const Row* row = findRow(controllerType, readerType))
        return applyRule(*row, readerRevision, hardwareType, entry.isPartitioned);
    if (isServedByRows(controllerType)) return resultOnly(Decoding::None, FwErr::UnexpectedReaderType);
    if (controllerType == kPassedOverType) return resultOnly(Decoding::None, 0);
    if (controllerType >= ControllerType::FirstGeneric) return procedureOnly(Decoding::None, &T::updateFILE);
    return resultOnly(Decoding::None, FwErr::UnsupportedControllerType);
}

void FwUpdateThread::threadUpdate() {
    running = true;
    connector = readerModule->currentConnector();
    readerInfo = readerModule->info();
    {
        std::lock_guard<std::mutex> guard(resultLock);
        logFile.clear();
    }
    // The reader type as the run found it; the dispatch reads it anew.
    const unsigned startReaderType = readerType();
    const bool logging = logEnabled.load();
    if (logging) startLogging();
    postMessage(FwUpdateMessenger::event(FwMsgId::UpdateStarted));
    writeLogMessage("Connector = " + connector.connectorToString());
    const int r = invokeUpdate(this);
    if (r != 0) setError(r);
    restoreReceiveTimeout();
    if (startReaderType == kBv8800) {
        postMessage(FwUpdateMessenger::event(FwMsgId::RebootReader));
        // Not reported: the run's result stands either way.
        hardReset(r == 0 ? kHardResetAfterSuccess : kHardResetAfterFailure);
    }
    postMessage(FwUpdateMessenger::event(FwMsgId::UpdateFinished));
    stopLogging();
    // Named after this run's own result: a start refused meanwhile records
    // -401 as the last result, but does not make a good run's log an error log.
    if (logging && r != 0) renameToErrLogFile();
    updateFile.clear();
}

int FwUpdateThread::invokeUpdate(FwUpdateThread* worker) {
    if (worker == nullptr) return FwErr::NeverShouldHappen;
    const int r = prepareRun(*worker);
    if (r != 0) return r;
    for (size_t i = 0; i < worker->controllerCount; ++i) {
        worker->controllerIndex = i;
        const int entryResult = updateEntry(*worker, i);
        if (entryResult != 0) return entryResult;
    }
    return 0;
}

}  // namespace Internal
}  // namespace KELM
