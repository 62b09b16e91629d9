// Request bodies as handlers see them: base64 for bodies with a zero byte,
// multipart parts re-encoded part by part.
#include "foundation/file_utils.h"
#include "foundation/text_encodings.h"
#include "server/request_body.h"

#include <gtest/gtest.h>

TEST(RequestBody, ABodyWithAZeroByteBecomesBase64) {
    RequestBodyOptions options;
    CNorqString plain = "a=1&b=2";
    // The returned text names the encoding applied to the whole body; empty means that none was.
    EXPECT_EQ(TransformRequestBody(plain, "application/x-www-form-urlencoded", options), "");
    EXPECT_EQ(plain, "a=1&b=2");

    // The explicit length is needed because the text starts with a zero byte. It takes ten bytes,
    // so the final "y" is left out.
    const std::string bytes("\x00\xff\xfe\x01 binary", 10);
    CNorqString body = bytes;
    EXPECT_EQ(TransformRequestBody(body, "application/octet-stream", options), "base64");
    EXPECT_EQ(body, "AP/+ASBiaW5hcg==");
    body = bytes;
    options.base64url = true;
    EXPECT_EQ(TransformRequestBody(body, "", options), "base64url");
    // The URL alphabet writes "_" and "-" for "/" and "+" and leaves out the "==" padding.
    EXPECT_EQ(body, "AP_-ASBiaW5hcg");

    // Long texts get a line break after every 1024 characters (standard
    // alphabet only).
    const std::string big(3000, '\0');
    // 3000 bytes become 4000 characters, enough for a first break, which stands at index 1024,
    // right after a full line.
    EXPECT_EQ(EncodeBodyBase64(big, false).find('\n'), 1024u);
    EXPECT_EQ(EncodeBodyBase64(big, true).find('\n'), std::string::npos);
}

TEST(RequestBody, MultipartPartsWithAContentTypeAreReEncoded) {
    // The picture holds line ends and a zero byte, so a part has to be cut at its delimiter and
    // not at the first line end.
    const std::string png("\x89PNG\r\n\x1a\n\x00\x01", 10);
    CNorqString body = "--XyZ\r\n"
                       "Content-Disposition: form-data; name=\"field\"\r\n\r\n"
                       "value\r\n"
                       "--XyZ\r\n"
                       "Content-Disposition: form-data; name=\"pic\"; filename=\"a.png\"\r\n"
                       "content-type: image/png\r\n\r\n" +
                       png +
                       "\r\n--XyZ\r\n"
                       "Content-Disposition: form-data; name=\"note\"; filename=\"n.txt\"\r\n"
                       "Content-Type: text/plain\r\n\r\n"
                       "plain text\r\n"
                       "--XyZ--\r\n";
    RequestBodyOptions options;
    // The body contains a zero byte, yet the result is empty: a multipart body is rewritten part
    // by part and not encoded as a whole.
    EXPECT_EQ(TransformRequestBody(body, "multipart/form-data; boundary=XyZ", options), "");
    CNorqString encoded;
    Base64Encode(png.data(), png.size(), encoded, 1024, false);
    // The added header goes last in the part's head. The field without a Content-Type stays as it
    // was, and the text part gets an empty Content-Encoding because its data is unchanged.
    EXPECT_EQ(body, "--XyZ\r\n"
                    "Content-Disposition: form-data; name=\"field\"\r\n\r\n"
                    "value\r\n"
                    "--XyZ\r\n"
                    "Content-Disposition: form-data; name=\"pic\"; filename=\"a.png\"\r\n"
                    "content-type: image/png\r\n"
                    "Content-Encoding: base64\r\n\r\n" +
                        encoded +
                        "\r\n--XyZ\r\n"
                        "Content-Disposition: form-data; name=\"note\"; filename=\"n.txt\"\r\n"
                        "Content-Type: text/plain\r\n"
                        "Content-Encoding: \r\n\r\n"
                        "plain text\r\n"
                        "--XyZ--\r\n");
}

TEST(RequestBody, LargePartsGoToTemporaryFiles) {
    RequestBodyOptions options;
    // The part is 101 bytes long, one more than may stay inline.
    options.maxInlinePart = 100;
    const std::string data(101, 'q');
    CNorqString body = "--b\r\nContent-Type: image/png\r\n\r\n" + data + "\r\n--b--\r\n";
    // The media type is recognised in any case.
    TransformRequestBody(body, "Multipart/Form-Data; boundary=b", options);
    const std::string head = "--b\r\nContent-Type: image/png\r\nContent-Encoding: file\r\n\r\n";
    ASSERT_EQ(body.compare(0, head.size(), head), 0) << body;
    // The part's data has been replaced by the path of the file, which lies between the blank line
    // and the line end before the closing delimiter.
    const CNorqString path = body.substr(head.size(), body.find("\r\n--b--") - head.size());
    CNorqString written;
    ASSERT_TRUE(ReadFileToString(path, written)) << path;
    EXPECT_EQ(written, data);
    // Not a multipart body after all: left alone.
    CNorqString other = "no delimiter";
    // False tells the caller that nothing was rewritten.
    EXPECT_FALSE(RewriteMultipartBody(other, options));
    EXPECT_EQ(other, "no delimiter");
}
