// Serial detection: connects to a serial device and tries the usual line
// settings one after another until the reader answers.
#include "quirnLogger.h"
#include "quirnReader.h"
#include "zkNumber.h"
#include "zkParameter.h"

#define READER_LOG(message) QUIRN_LOG(m_logger.get(), QuirnLogger::kLogReader, message)

void QuirnReader::getDetectionParams(int32_t mode, std::vector<std::string>& list) {
    list.clear();
    static const char* const kFrames[] = {"8E1", "8N1", "8O1"};
    static const int kShortList[] = {38400, 57600, 115200};
    static const int kLongList[] = {38400, 57600, 115200, 230400, 19200, 9600, 4800};
    auto add = [&](const int* rates, size_t n) {
        for (size_t i = 0; i < n; ++i)
            for (const char* frame : kFrames) list.push_back("Baud=" + std::to_string(rates[i]) + ":Frame=" + frame);
    };
    if (mode == 1)
        add(kShortList, sizeof(kShortList) / sizeof(kShortList[0]));
    else
        add(kLongList, sizeof(kLongList) / sizeof(kLongList[0]));
}

int32_t QuirnReader::detectSerial(const char* text) {
    QuirnStack* stack = hostStack();
    m_lastError = 0;
    ZkParameter::Map map;
    std::string device;
    if (text != nullptr) ZkParameter::sectionToMap(text, map, ':', true);
    if (text == nullptr || Quirn::pluginTypeFromConnector(text) != QUIRN_PLUGIN_COM ||
        !ZkParameter::valueOfTag(map, "device", device)) {
        m_lastError = QUIRN_ERR_DETECTION_PARAMETER;
        errorLine(stack, QUIRN_ERR_DETECTION_PARAMETER);
        return QUIRN_ERR_DETECTION_PARAMETER;
    }
    // Each number is its field's whole value: a bus address past its byte
    // would probe, and then stay connected to, another reader on the line.
    std::string value;
    uint8_t busAddress = 255;
    int32_t mode = 0;
    int32_t delay = 5;
    const auto bad = [&map, &value](const char* tag, auto& field) {
        return ZkParameter::valueOfTag(map, tag, value) && ZkNumber::read(value, field) != ZkNumber::Status::Ok;
    };
    if (bad("busaddress", busAddress) || bad("detectmode", mode) || bad("detectdelay", delay)) {
        m_lastError = QUIRN_ERR_DETECTION_PARAMETER;
        errorLine(stack, QUIRN_ERR_DETECTION_PARAMETER);
        return QUIRN_ERR_DETECTION_PARAMETER;
    }
    READER_LOG("Detect: " << text);
    // A terminate or disconnect from here on ends the detection at once.
    const uint64_t ends = waitEnds();

    const std::string kept = stackConnector();
    // The device as the detection text gave it (quoted there when it holds a
    // colon or a blank, so quoted here as well: the stack's connector text
    // must read back as the device and bus address probed).
    const std::string base = ZkParameter::Writer()
                                 .keyword("COM")
                                 .value("Device", device)
                                 .number("BusAddress", busAddress)
                                 .text();
    const int32_t connected = connectByHost(base.c_str());
    if (connected < 0) {
        // The failed connect stored the base connector; the caller's stays.
        setStackConnector(kept);
        return connected;
    }
    setReceiveTimeout(200);
    std::vector<std::string> candidates;
    getDetectionParams(mode, candidates);
    const std::string generation = ZkProt::generationToString(stackFrameType());
    int count = 0;
    int32_t ended = 0;
    for (const std::string& candidate : candidates) {
        if ((ended = pause(0, ends)) != 0) break;
        ++count;
        paramPlugin(stack, candidate.c_str());
        const std::string connector = base + ":" + candidate;
        READER_LOG("Detect(" << count << ") " << generation << " " << connector);
        m_detectSlot.invoke([&](const ZkCallback<QuirnDetectSerialCallback>& target) {
            target.function(m_readerHandle, target.context, connector.c_str());
        });
        if ((ended = pause(delay, ends)) != 0) break;
        const unsigned char probe[] = {0x52, 0x00};
        unsigned char answer[32];
        uint32_t answerLength = sizeof(answer);
        if (transceive(probe, sizeof(probe), answer, &answerLength) == 0) {
            READER_LOG("Detect OK");
            setReceiveTimeout(kDefaultTimeoutMs);
            setStackConnector(connector);
            // The reader answered: an end that comes now only shortens the pause.
            pause(delay, ends);
            m_lastError = 0;
            return 0;
        }
        READER_LOG("Detect failed");
    }
    // No candidate answered, or a terminate (-5011) or disconnect (-5006)
    // ended the detection.
    if (ended == 0) ended = pause(0, ends);
    const int32_t result = ended != 0 ? ended : QUIRN_ERR_DETECTION_FAILED;
    setReceiveTimeout(kDefaultTimeoutMs);
    setStackConnector(kept);
    disconnectByHost();
    m_lastError = result;
    errorLine(stack, result);
    return result;
}
