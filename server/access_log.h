// The access log: one line per answered request in the Common Log Format,
// written to the file that CATALOG.LOGGING.FILE_DEF names while
// CATALOG.LOGGING.ENABLE_DEF is on. Separate from the program's log.
#pragma once

#include "foundation/norq_string.h"

#include <cstdint>
#include <ctime>
#include <string_view>

// Switches the access log on (with a file name) or off; an empty name
// leaves it off. Called at every server start.
void ConfigureAccessLog(bool on, const CNorqString& fileName);
bool IsAccessLogOn();

// Appends "client - - [time] \"request line\" status size" (size "-" when
// 0). Session ids in the request line are masked. A file past 4 MiB whose
// name has a dot after its first character is renamed aside first (the
// local time before its last dot). False when the log is off or the file
// does not open (which switches the log off).
bool AccessLog(const CNorqString& client, const CNorqString& requestLine, int status,
               uint64_t size);

// The text with every control character (below 0x20, and 0x7F) written as
// "\xHH", so a value from a request can never start a line of a log.
CNorqString EscapeLogControls(std::string_view text);

// "10/Oct/2000:13:55:36 -0700": local time with English month names under
// any locale and the zone's offset from UTC at that time.
CNorqString CommonLogTime(time_t when);
