/* Test customer transport library for the customer plug-in's tests.
 *
 * It carries reader frames over a unix-domain stream socket that the test
 * serves. Connector tags, in any letter case:
 *   path=<socket path>     required; the socket to connect to
 *   disconnect=<n>         what a successful disconnect returns (default 0)
 *
 * Port handles are the lowest free slot, so the first connection gets 0.
 */
#ifndef TEST_CUST_LIB_H
#define TEST_CUST_LIB_H

#include <stdint.h>

/* The library's own error codes. */
#define TESTCUST_ERR_UNKNOWN_PORT (-2)   /* "Unknown port handle" */
#define TESTCUST_ERR_CANNOT_REACH (-7)   /* "Cannot reach the peer socket" */
#define TESTCUST_ERR_OUT_OF_SYNC (-8)    /* "Stream out of sync" */
#define TESTCUST_ERR_SEND (-9)           /* "Send failed" */
#define TESTCUST_ERR_NO_ROOM (-10)       /* "Too many connections" */
/* Codes of the communication library's range that it uses with that meaning. */
#define TESTCUST_ERR_NO_PATH (-5003)     /* own text: "Connector has no path tag" */
#define TESTCUST_ERR_PEER_CLOSED (-5012) /* own text: "Peer closed the socket" */

#define TESTCUST_VERSION "TestCust 1.0.0"

/* Test hooks, looked up by name: the connector text of the latest connect, and
 * how often either port-parameter function was called. */
typedef const char* (*testcust_lastConnector_Fn)(void);
typedef int (*testcust_parameterCalls_Fn)(void);

#endif
