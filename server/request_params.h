#pragma once
// Request parameters: the texts that browsers send (URL-encoded forms,
// multipart/form-data bodies, the hexadecimal form of the page scripts)
// turned into a name/value map, that map written into the data store, and
// texts made safe as file names.
//
// The decoders are pure functions over plain text: they accept any bytes
// and never read past the end of their text.

#include "foundation/norq_string.h"

#include <map>
#include <string_view>

// An ordered name -> value map. Insertion keeps the first value of a name.
using RequestParameterMap = std::map<CNorqString, CNorqString>;

// Adds the pairs of a URL-encoded or multipart/form-data text. Multipart
// file fields also get NAME__filename (without folders) and NAME__encoding.
// False (with a log line) when the map would hold more names than
// CATALOG.SOCKETSERVER.MAX_REQUEST_NAMES allows: the decoding stops there
// and the caller refuses the request.
bool ParseRequestParameters(std::string_view text, RequestParameterMap& map);

// Adds the pairs of a text in the hexadecimal form ("6E616D65=76616C" for
// name=val). Names ending in "[]" are lists: B[0], B[1], ... and B_COUNT,
// the highest index used. False past the name limit, as above.
bool ParseQueryString(std::string_view text, RequestParameterMap& map);

// Writes the map into the data store below JoinStoragePath(base, sub).
// Names "*.x" go to base + ".x"; other names only when sub is not empty.
// Names are read in the store's outside-name mode, so they stay below the
// path they are written under; JSON-looking values are read as literals
// (never run). Without keep, the sub-tree at the target is cleared first
// (only when sub is not empty).
void StoreParameterMap(const RequestParameterMap& map, const CNorqString& basePath,
                       const CNorqString& subPath, bool keep);

class QVSKeyList;
// Whether an outside name (its keys) may be written below the base path:
// false, with a log line, when an alias on its way leaves the base.
bool OutsideNameStaysBelow(const QVSKeyList& base, const QVSKeyList& keys,
                           const CNorqString& name);

// A name as it goes into a log line: long names are cut.
CNorqString NameForLog(const CNorqString& name);

// Replaces "$", "/", "\\", "..", "%", "&", "*", "?", ":", "\"", "<", ">"
// and "|" by "_".
CNorqString MakeSafeFileName(std::string_view text);
