// Request-body transformations.
#include "server/request_body.h"

#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/text_encodings.h"
#include "foundation/tmp_files.h"
#include "server/http_head.h"

CNorqString EncodeBodyBase64(std::string_view bytes, bool urlSafe) {
    CNorqString out;
    Base64Encode(bytes.data(), bytes.size(), out, urlSafe ? 0 : 1024, urlSafe);
    return out;
}

namespace {

// The value of the Content-Type line among a part's header lines.
bool PartContentType(std::string_view headers, std::string_view& type) {
    size_t at = 0;
    // Each pass looks at one line. Without a final line end the last line runs to the end, and end
    // + 2 then passes the size and stops the loop.
    while (at <= headers.size()) {
        size_t end = headers.find("\r\n", at);
        if (end == std::string_view::npos)
            end = headers.size();
        std::string_view line = headers.substr(at, end - at);
        if (StartsWithNoCase(line, "Content-Type:")) {
            line.remove_prefix(13);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            type = line;
            return true;
        }
        at = end + 2;
    }
    return false;
}

// The new data of a typed part and its Content-Encoding value.
CNorqString EncodePart(std::string_view data, std::string_view type,
                       const RequestBodyOptions& options, CNorqString& encoding) {
    // A part of exactly maxInlinePart bytes stays in memory. A larger one is written to a file,
    // and the path takes the place of its data under the encoding "file".
    if (data.size() > options.maxInlinePart) {
        CNorqString path;
        CTmpFiles* files = GetApp()->GetTmpFiles();
        if (files && !files->CreateTempFileName(path, "tmp").empty() &&
            WriteBufferToFile(path, data.data(), data.size())) {
            encoding = "file";
            return path;
        }
        // Without a temporary file the part stays in memory, encoded.
    }
    // Text parts keep their bytes and get an empty Content-Encoding value.
    if (!StartsWithNoCase(type, "text/")) {
        encoding = options.base64url ? "base64url" : "base64";
        return EncodeBodyBase64(data, options.base64url);
    }
    encoding.clear();
    return CNorqString(std::string(data));
}

} // namespace

bool RewriteMultipartBody(CNorqString& body, const RequestBodyOptions& options) {
    if (body.compare(0, 2, "--") != 0)
        return false;
    const size_t firstEnd = body.find("\r\n");
    if (firstEnd == std::string::npos)
        return false;
    // This view and the parts cut from it point into body, so body must stay unchanged until the
    // move at the end.
    const std::string_view all = body;
    // With a first line of "--abc" the delimiter is "\r\n--abc". The line end before a delimiter
    // thus does not count as part data.
    const std::string delimiter = "\r\n" + body.substr(0, firstEnd);
    CNorqString out(body.substr(0, firstEnd));
    size_t pos = firstEnd;
    for (;;) {
        const size_t next = all.find(delimiter, pos);
        if (next == std::string_view::npos) {
            // What follows the last delimiter, such as the closing "--", is copied as it is.
            out.append(all.substr(pos));
            break;
        }
        const std::string_view part = all.substr(pos, next - pos);
        // pos stands on the line end after a delimiter, so the head begins with an empty line,
        // which PartContentType passes over.
        const size_t headEnd = part.find("\r\n\r\n");
        std::string_view type;
        if (headEnd != std::string_view::npos && PartContentType(part.substr(0, headEnd), type)) {
            CNorqString encoding;
            const CNorqString data = EncodePart(part.substr(headEnd + 4), type, options, encoding);
            out.append(part.substr(0, headEnd));
            out += "\r\nContent-Encoding: " + encoding + "\r\n\r\n";
            out += data;
        } else {
            out.append(part);
        }
        out += delimiter;
        pos = next + delimiter.size();
    }
    body = std::move(out);
    return true;
}

CNorqString TransformRequestBody(CNorqString& body, std::string_view contentType,
                                 const RequestBodyOptions& options) {
    // A multipart body reports no encoding as a whole, even with zero bytes in it, since each
    // re-encoded part carries its own mark.
    if (StartsWithNoCase(contentType, "multipart/form-data")) {
        RewriteMultipartBody(body, options);
        return CNorqString();
    }
    if (body.find('\0') == std::string::npos)
        return CNorqString();
    body = EncodeBodyBase64(body, options.base64url);
    return options.base64url ? "base64url" : "base64";
}
