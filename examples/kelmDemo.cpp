// Demonstration: builds one command frame of each generation, the reader's
// answers to them, and a frame that carries a key, and prints them as the
// communication library's frame log writes them.
#include <cstdio>

#include "quirnCore.h"
#include "quirnLogger.h"

int main() {
    // Log to the console only, with relative time stamps, whole frames.
    ZkLoggerGlobal::presetConfig("[OUTPUTTER]\nlogconsole=on\nlogreltime=on\n[QUIRN]\nlogprotocol=on\n");
    QuirnLogger logger(1);

    struct Channel {
        const char* name;
        unsigned char generation;
    } channels[] = {{"StdCh", ZkProt::kGenStandard}, {"AppCh", ZkProt::kGenAdvanced}, {"SingleCh", ZkProt::kGenEnhanced}};

    const unsigned char readInfo[] = {0x66, 0x00};
    const unsigned char answer[] = {0x66, 0x00, 0x00, 0x03, 0x01, 0x02};
    const unsigned char login[] = {0xA0, 0x12, 0x34, 0x56, 0x78};
    for (const Channel& c : channels) {
        QuirnStack stack;
        stack.m_readerHandle = 1;
        stack.m_channelName = c.name;
        ZkProt frame;
        frame.setPayload(readInfo, sizeof(readInfo), c.generation, ZkProt::kDirRequest, 0xFF);
        logger.logTransmitProtocol(&stack, &frame);
        frame.setPayload(answer, sizeof(answer), c.generation, ZkProt::kDirResponse, 0xFF);
        logger.logReceiveProtocol(&stack, &frame, frame.isValidProtocol());
        frame.setPayload(login, sizeof(login), c.generation, ZkProt::kDirRequest, 0xFF);
        logger.logTransmitProtocol(&stack, &frame);
    }
    return 0;
}
