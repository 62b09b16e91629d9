// Writes a legacy scrambled data file from a plain file, for tests:
//
//   legacy_scramble [--raw] INPUT OUTPUT
//
// Each input byte is combined with the scrambling byte, the result is
// gzip-compressed, and the two signature bytes are inserted behind the
// first ten bytes of the gzip header. With --raw the scrambled bytes are
// not compressed (the reader then delivers them as they are).
#include "foundation/crypted_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

static bool Gzip(const std::string& in, std::string& out) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&zs, in.size()) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END;
}

int main(int argc, char** argv) {
    bool raw = argc == 4 && strcmp(argv[1], "--raw") == 0;
    if (argc != 3 && !raw) {
        fprintf(stderr, "usage: legacy_scramble [--raw] INPUT OUTPUT\n");
        return 2;
    }
    const char* inPath = argv[argc - 2];
    const char* outPath = argv[argc - 1];
    std::ifstream in(inPath, std::ios::binary);
    if (!in) {
        fprintf(stderr, "legacy_scramble: cannot read %s\n", inPath);
        return 1;
    }
    std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : plain)
        c = static_cast<char>(c ^ CCryptedFile::ScrambleByte);
    std::string body;
    if (raw) {
        body = plain;
    } else if (!Gzip(plain, body)) {
        fprintf(stderr, "legacy_scramble: compression failed\n");
        return 1;
    }
    // The signature goes behind the tenth byte; shorter bodies are padded
    // so the signature always stands at offsets 10 and 11.
    if (body.size() < 10)
        body.resize(10, '\0');
    const char sig[2] = {char(CCryptedFile::SignatureByte0), char(CCryptedFile::SignatureByte1)};
    body.insert(10, sig, 2);
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    out.close();
    if (!out) {
        fprintf(stderr, "legacy_scramble: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}
