// The forms in which request bodies reach handlers and scripts: a body with
// a zero byte becomes base64 text, and the parts of a multipart/form-data
// body that carry a content type are re-encoded part by part (base64, or a
// temporary file for large parts), each marked with a "Content-Encoding"
// line of its own. Pure functions over the body bytes (the temporary
// files aside), so they can be tested and fuzzed without sockets.
#pragma once

#include "foundation/norq_string.h"

#include <cstdint>
#include <string_view>

struct RequestBodyOptions {
    bool base64url = false;        // the URL-safe alphabet, no fill, no breaks
    uint64_t maxInlinePart = 10485760; // larger parts go to temporary files
};

// Base64 of the bytes: the standard alphabet with a "\n" after every 1024
// characters, or base64url without breaks.
CNorqString EncodeBodyBase64(std::string_view bytes, bool urlSafe);

// Rewrites a multipart/form-data body (one that begins with "--") in place;
// false when the body is not one (it is left as it is).
bool RewriteMultipartBody(CNorqString& body, const RequestBodyOptions& options);

// Applies the transformation a body gets before handlers see it. Returns the
// value for the request's "Internal-Encoding" header ("base64",
// "base64url", or empty when the body was not replaced as a whole).
CNorqString TransformRequestBody(CNorqString& body, std::string_view contentType,
                                 const RequestBodyOptions& options);
