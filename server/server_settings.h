// The HTTP server's process-wide settings, read from the data store at every
// server start (QVSocketServer::ReadSettings) and only read afterwards. A key
// that is absent keeps the value of the previous start (or the default).
#pragma once

#include "foundation/norq_string.h"

#include <cstdint>
#include <vector>

struct QVServerSettings {
    bool serverMode = false;   // CATALOG.AUTOSTARTINTERNETSERVER
    bool cdSocketMode = false; // CATALOG.CDSOCKETMODE
    bool verbose = false;
    int32_t compressionLevel = -1;
    bool gzip = true;
    bool deflate = true;
    bool base64url = false;
    bool logFileRequests = false;
    bool accessLogOn = false;
    CNorqString accessLogFile;
    bool logRecvData = false;
    bool directCleanup = true;
    bool directSend = true;
    bool ignoreSocketError = false;
    bool aliasPathRequest = false;
    bool xssHeaders = true;
    CNorqString corsHeader;
    int32_t parentProcessId = 0;
    int32_t cleanupSeconds = 90;
    int32_t blockSize = 0;
    int32_t maxSendBufferSize = 20971520;
    int32_t maxInternalUploadSize = 10485760;
    bool pipelining = false;
    // Event loops that own the client connections
    // (CATALOG.SOCKETSERVER.EVENT_LOOPS); 0: one per processor, at most 8.
    int32_t eventLoops = 0;
    bool nonBlocking = false;
    int32_t socketTimeout = 180;
    // Seconds from the first byte of a request head to its end; a head
    // that takes longer closes the connection, however steadily it
    // trickles in (SOCKET_TIMEOUT counts from the last byte). 0: no limit.
    int32_t headTimeout = 30;
    // The most client connections held at once; 0 takes the descriptor
    // limit less a reserve for the program's own files. At the cap the
    // listening sockets are left alone, so new clients wait in the
    // system's backlog until a connection ends.
    int32_t maxConnections = 0;
    // The bytes held in memory for replies not yet sent and request bodies
    // not yet handled, over all connections (0: no limit). Past it a
    // reply goes out from a temporary file, and a request whose body does
    // not fit gets 503 before its body is read.
    uint64_t maxBufferedBytes = 268435456;
    // Reply bodies above this size are sent from a file in pieces instead
    // of from memory.
    uint64_t fileReplyThreshold = 1048576;
    // Disk bytes of the compressed copies of files; past it the copies used
    // longest ago are deleted.
    uint64_t compressedCacheSize = 1073741824;
    CNorqString requestHandler = "HANDLE_REQUEST";
    // Requests whose Content-Length is above this get 413 at once.
    uint64_t maxRequestBodySize = 104857600;
    // The most names one request (or one decoded form) may carry; past it
    // the request is refused. A table submit posts one name per cell.
    int32_t maxRequestNames = 100000;
    // Peers whose X-Forwarded-For header is believed (host texts).
    std::vector<CNorqString> trustedProxies{"127.0.0.1", "::1"};
    // Host names besides the loopback ones that a loopback-only server
    // answers (CATALOG.SOCKETSERVER.ALLOWED_HOSTS).
    std::vector<CNorqString> allowedHosts;
    // Set by the listen step: the server listens on loopback addresses only.
    bool loopbackOnly = false;
};

// The settings of the running (or last) server.
QVServerSettings& ServerSettings();
