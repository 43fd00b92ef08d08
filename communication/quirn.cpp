// Exported function interface of libquirn. Each reader function looks its
// reader object up in the handle table and forwards the call; no exception
// leaves the library.
#include "quirn.h"
#include "quirnMarked.h"

#include "devices/quirnBleManager.h"
#include "devices/quirnComManager.h"
#include "devices/quirnDeviceTransports.h"
#include "devices/quirnUdpManager.h"
#include "devices/quirnUsbManager.h"
#include "quirnReader.h"
#include "quirnReaderHandler.h"
#include "zkLoggerBase.h"

namespace {

// A literal lives as long as the library, so this can be returned from a catch block after memory
// has run out: it needs no allocation and no text slot.
const char* const kEmptyText = "";

// The device transports join the table when the library is loaded.
[[maybe_unused]] const bool g_deviceTransports = (QuirnDeviceTransports::registerAll(), true);

QuirnReaderHandler* table() { return QuirnReaderHandler::instance(); }

// A text handed out by one of the exported functions is a copy kept per
// thread and per function: it stays valid until the same thread calls the
// same function again, whatever other threads do meanwhile (a delete
// included). The last error texts of the four discovery managers have a
// slot each, and a slot keeps its text while it does not change: a manager's
// text stays valid until that manager's next operation, whatever other
// handles the thread asks about meanwhile.
enum TextSlot {
    kConnectorText,
    kLastErrorText,
    kUsbErrorText,
    kBleErrorText,
    kComErrorText,
    kUdpErrorText,
    // Stays last: its value, 6, is the number of the slots before it (0 to 5) and sizes the array
    // in keep. A new slot goes above it.
    kTextSlots
};

const char* keep(TextSlot slot, std::string text) {
    thread_local std::string texts[kTextSlots];
    // An equal text is not assigned again, because a move may replace the string's buffer and so
    // end the pointer handed out earlier. Asking twice for an unchanged text therefore gives the
    // same pointer.
    if (texts[slot] != text) texts[slot] = std::move(text);
    return texts[slot].c_str();
}

// Runs f on the reader object of handle; -5002 when there is none, a failure
// code when f throws (memory exhausted).
template <typename F>
int32_t withReader(int32_t handle, F f) {
    try {
        // The Ref is a local of this function, so it is held until f has returned. The lambdas get
        // it by reference and must not keep that reference beyond the call.
        QuirnReaderHandler::Ref reader = table()->getReader(handle);
        if (!reader) return QUIRN_ERR_INVALID_HANDLE;
        return f(reader);
    } catch (...) {
        // Whatever was thrown ends in this one code, so it tells neither what failed nor whether f
        // had already taken effect on the reader.
        return QUIRN_ERR_CREATE;
    }
}

// The counterpart of withReader for texts. The text is copied into the slot while the Ref is still
// held, so the result does not depend on the reader afterwards. An unknown handle or an exception
// from f gives the empty text and leaves the slot as it was: a text this thread got earlier is
// still readable.
template <typename F>
const char* textOfReader(int32_t handle, TextSlot slot, F f) {
    try {
        QuirnReaderHandler::Ref reader = table()->getReader(handle);
        if (!reader) return kEmptyText;
        return keep(slot, f(reader));
    } catch (...) {
        return kEmptyText;
    }
}

// For calls that address no reader object here: the table's own operations and the discovery
// managers. The result of f passes unchanged, so a positive one, such as a new handle or a number
// of readers found, reaches the caller.
template <typename F>
int32_t guarded(F f) {
    try {
        return f();
    } catch (...) {
        return QUIRN_ERR_CREATE;
    }
}

}  // namespace

extern "C" {

int32_t QUIRN_Create(QUIRN_RequestMode mode, const char* connector) {
    return guarded([&] { return table()->addNewReader(mode, connector); });
}

int32_t QUIRN_Delete(int32_t handle) {
    // Goes to the table and not through withReader, so that this call holds no Ref of its own
    // while the reader is being deleted.
    return guarded([&] { return table()->deleteReader(handle); });
}

int32_t QUIRN_Terminate(int32_t handle) {
    return guarded([&] { return table()->terminateReader(handle); });
}

int32_t QUIRN_ConnectByHost(int32_t handle, const char* connector) {
    return withReader(handle, [&](auto& r) { return r->connectByHost(connector); });
}

int32_t QUIRN_DisconnectByHost(int32_t handle) {
    // The 0 tells only that the reader was found and that disconnectByHost came back without an
    // exception.
    return withReader(handle, [&](auto& r) {
        r->disconnectByHost();
        return 0;
    });
}

int32_t QUIRN_StartListener(int32_t handle, const char* parameter) {
    return withReader(handle, [&](auto& r) { return r->startListener(parameter); });
}

int32_t QUIRN_StopListener(int32_t handle) {
    return withReader(handle, [&](auto& r) { return r->stopListener(); });
}

int32_t QUIRN_DetectSerial(int32_t handle, const char* detection) {
    return withReader(handle, [&](auto& r) { return r->detectSerial(detection); });
}

const char* QUIRN_GetConnector(int32_t handle) {
    return textOfReader(handle, kConnectorText, [](auto& r) { return r->getConnector(); });
}

// The state texts are constants of the library.
const char* QUIRN_GetConnectionState(int32_t handle) {
    // No slot is needed here: the pointer may outlive the Ref since it does not point into the
    // reader object.
    try {
        QuirnReaderHandler::Ref reader = table()->getReader(handle);
        return reader ? reader->getConnectState() : kEmptyText;
    } catch (...) {
        return kEmptyText;
    }
}

int32_t QUIRN_GetLowLevelPortHandle(int32_t handle) {
    return withReader(handle, [](auto& r) { return r->portHandle(); });
}

int32_t QUIRN_NextReaderHandle(int32_t start) {
    return guarded([&] { return table()->nextHandle(start); });
}

// Pointers and lengths go to the reader unchecked. With an unknown handle the lambda does not run,
// so answer and answerLength stay as the caller set them.
int32_t QUIRN_Transceive(int32_t handle, const unsigned char* request, uint32_t requestLength, unsigned char* answer,
                         uint32_t* answerLength) {
    return withReader(handle, [&](auto& r) { return r->transceive(request, requestLength, answer, answerLength); });
}

int32_t QUIRN_TransceiveOn(int32_t handle, uint64_t connection, const unsigned char* request, uint32_t requestLength,
                           unsigned char* answer, uint32_t* answerLength, const ZkSecrets* secrets,
                           ZkSecretMarks* answerMarks) {
    // Cleared before the handle is looked up: with an unknown handle transceive is not reached,
    // and marks of an earlier answer would otherwise stay beside a failed call.
    if (answerMarks != nullptr) answerMarks->clear();
    return withReader(handle, [&](auto& r) {
        // The order differs from this function's own parameters: connection comes second there but
        // goes last here.
        return r->transceive(request, requestLength, answer, answerLength, secrets, answerMarks, connection);
    });
}

int32_t QUIRN_SetConnectionEndedCallback(int32_t handle, void* context, QUIRN_ReaderDisconnectedCallback ended) {
    return withReader(handle, [&](auto& r) {
        r->setConnectionEndedCallback(context, ended);
        return 0;
    });
}

// The serial has 64 bits and does not fit the result of withReader, so the lambda writes it to a
// local and the error code is dropped. With a handle that is not in the table the lambda does not
// run and the result is 0.
uint64_t QUIRN_ConnectionSerial(int32_t handle) {
    uint64_t serial = 0;
    withReader(handle, [&](auto& r) {
        serial = r->connectionSerial();
        return 0;
    });
    return serial;
}

int32_t QUIRN_CheckLine(int32_t handle) {
    return withReader(handle, [](auto& r) { return r->checkLine(); });
}

int32_t QUIRN_SetReceiveTimeout(int32_t handle, int32_t milliseconds) {
    return withReader(handle, [&](auto& r) {
        r->setReceiveTimeout(milliseconds);
        return 0;
    });
}

// The timeout and the error codes share this result: 5000 right after a successful connect, -5002
// for a handle that is not in the table.
int32_t QUIRN_GetReceiveTimeout(int32_t handle) {
    return withReader(handle, [](auto& r) { return r->getReceiveTimeout(); });
}

int32_t QUIRN_SetReaderConnectedCallbacks(int32_t handle, void* context, QUIRN_ReaderConnectedCallback connected,
                                          QUIRN_ReaderDisconnectedCallback disconnected) {
    return withReader(handle, [&](auto& r) {
        r->setReaderConnectedCallbacks(context, connected, disconnected);
        return 0;
    });
}

int32_t QUIRN_SetReaderRequestCallback(int32_t handle, void* context, QUIRN_ReaderRequestCallback callback) {
    return withReader(handle, [&](auto& r) {
        r->setReaderRequestCallback(context, callback);
        return 0;
    });
}

int32_t QUIRN_SetReaderAcceptedCallback(int32_t handle, void* context, QUIRN_ReaderAcceptedCallback accepted) {
    return withReader(handle, [&](auto& r) {
        r->setReaderAcceptedCallback(context, accepted);
        return 0;
    });
}

int32_t QUIRN_SetDetectSerialCallback(int32_t handle, void* context, QUIRN_DetectSerialCallback callback) {
    return withReader(handle, [&](auto& r) {
        r->setDetectSerialCallback(context, callback);
        return 0;
    });
}

// Handles start at 1, so the managers' numbers -1 to -4 cannot meet one. Other values, 0 and -5
// included, go to the table. A negative result is normally the stored error and not a failure of
// this call; -5002 from the look-up is the exception.
int32_t QUIRN_GetLastError(int32_t handle) {
    switch (handle) {
    case -1: return ZkusbManager::instance()->lastError();
    case -2: return ZkbleManager::instance()->lastError();
    case -3: return ZkcomManager::instance()->lastError();
    case -4: return ZkudpManager::instance()->lastError();
    default: return withReader(handle, [](auto& r) { return r->lastError(); });
    }
}

const char* QUIRN_GetLastErrorText(int32_t handle) {
    try {
        switch (handle) {
        case -1: return keep(kUsbErrorText, ZkusbManager::instance()->lastErrorText());
        case -2: return keep(kBleErrorText, ZkbleManager::instance()->lastErrorText());
        case -3: return keep(kComErrorText, ZkcomManager::instance()->lastErrorText());
        case -4: return keep(kUdpErrorText, ZkudpManager::instance()->lastErrorText());
        // All reader handles share this slot: a text got for handle 3 ends when the same thread
        // asks for handle 4 and its text differs.
        default: return textOfReader(handle, kLastErrorText, [](auto& r) { return r->getLastErrorText(); });
        }
    } catch (...) {
        return kEmptyText;
    }
}

const char* QUIRN_GetVersion(void) { return table()->versionText().c_str(); }

int32_t QUIRN_SetAppLoggingCallback(int32_t handle, void* context, QUIRN_AppLogCallback callback) {
    return withReader(handle, [&](auto& r) {
        r->setAppLoggingCallback(context, callback);
        return 0;
    });
}

// 0 means that the path was handed to the reader, not that the file could be opened.
int32_t QUIRN_SetAppLoggingFilename(int32_t handle, const char* path) {
    return withReader(handle, [&](auto& r) {
        r->setAppLoggingFilename(path);
        return 0;
    });
}

int32_t QUIRN_SetAppLoggingUdpDestination(int32_t handle, const char* address, int32_t port) {
    return withReader(handle, [&](auto& r) {
        r->setAppLoggingUdpDest(address, port);
        return 0;
    });
}

int32_t QUIRN_AppendLogMessage(int32_t handle, const char* text) {
    return withReader(handle, [&](auto& r) {
        r->appendLogMessage(text);
        return 0;
    });
}

void QUIRN_SetLoggingParameter(const char* configuration) {
    try {
        // There is no result to carry a failure, so an exception is dropped here and the caller
        // learns nothing of it.
        ZkLoggerGlobal::presetConfig(configuration);
    } catch (...) {
    }
}

void QUIRN_SetLoggingCallback(void* context, QUIRN_LogCallback callback) {
    ZkLoggerGlobal::presetCallback(context, callback);
}

// The callback runs on this thread for the readers already found, before the function returns.
// With two readers it is called twice with state 1 and the result is 2; if the first call stops
// the discovery, the second call is left out but the result is still 2.
int32_t QUIRN_UsbManagerStartDiscover(void* context, QUIRN_DiscoveryCallback callback) {
    return guarded([&] { return ZkusbManager::instance()->startDiscover(context, callback); });
}

int32_t QUIRN_UsbManagerStopDiscover(void) {
    return guarded([] { return ZkusbManager::instance()->stopDiscover(); });
}

// The manager's own text, not a per-thread copy: it stays valid until the
// next discovery start, whatever else the caller asks meanwhile.
const char* QUIRN_UsbManagerScanInfo(uint32_t index) {
    // Unlike the other text functions this one gives null, both past the last entry and after an
    // exception. After a start that returned 2, the indexes 0 and 1 have a text and 2 gives null.
    try {
        return ZkusbManager::instance()->scanInfo(index);
    } catch (...) {
        return nullptr;
    }
}

int32_t QUIRN_BleManagerStartDiscover(void* context, QUIRN_DiscoveryCallback callback) {
    return guarded([&] { return ZkbleManager::instance()->startDiscover(context, callback); });
}

int32_t QUIRN_BleManagerStopDiscover(void) {
    return guarded([] { return ZkbleManager::instance()->stopDiscover(); });
}

int32_t QUIRN_ComManagerDetect(const char* prefix, int32_t number) {
    return guarded([&] { return ZkcomManager::instance()->detect(prefix, number); });
}

// The UDP start takes no callback, unlike the USB and Bluetooth LE starts, so it is handed over by
// this separate call.
int32_t QUIRN_UdpManagerSetEventCallback(void* context, QUIRN_DiscoveryCallback callback) {
    return guarded([&] { return ZkudpManager::instance()->setEventCallback(context, callback); });
}

int32_t QUIRN_UdpManagerStartDiscover(int32_t mode, const char* address) {
    return guarded([&] { return ZkudpManager::instance()->startDiscover(mode, address); });
}

int32_t QUIRN_UdpManagerStopDiscover(void) {
    return guarded([] { return ZkudpManager::instance()->stopDiscover(); });
}

int32_t QUIRN_UdpManagerSetup(const char* settings, bool flag) {
    return guarded([&] { return ZkudpManager::instance()->setup(settings, flag); });
}

}  // extern "C"
