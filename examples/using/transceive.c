/* Connects to a reader over TCP/IP through the C interface and sends one
 * raw request: the RF controller's firmware part of the reader information.
 *   transceive <address> <port> */
#include <stdio.h>
#include <stdlib.h>

#include <kelm/quirn.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <address> <port>\n", argv[0]);
        return 2;
    }
    printf("libquirn %s\n", QUIRN_GetVersion());

    /* 2: one connection for both directions */
    const int32_t reader = QUIRN_Create(2, NULL);
    if (reader < 0) {
        printf("create failed: %d\n", (int)reader); /* no handle, so no text */
        return 1;
    }
    char connector[200];
    snprintf(connector, sizeof connector, "TCP:IpAddress=%s:Port=%d:ConnectTimeout=2000", argv[1], atoi(argv[2]));
    int32_t result = QUIRN_ConnectByHost(reader, connector);
    if (result == 0) {
        /* A payload: command byte 0x66 (reader information) and mode 0x00;
         * the library adds the frame around it. */
        const unsigned char request[] = {0x66, 0x00};
        unsigned char answer[32760];
        uint32_t answerLength = sizeof answer; /* in: room; out: length */
        result = QUIRN_Transceive(reader, request, sizeof request, answer, &answerLength);
        if (result == 0) {
            /* command byte, the reader's status byte, then the data */
            printf("answer:");
            for (uint32_t i = 0; i < answerLength; ++i) printf(" %02X", answer[i]);
            printf("\n");
        }
        QUIRN_DisconnectByHost(reader);
    }
    if (result != 0) printf("failed: %d (%s)\n", (int)result, QUIRN_GetLastErrorText(reader));
    QUIRN_Delete(reader);
    return result == 0 ? 0 : 1;
}
