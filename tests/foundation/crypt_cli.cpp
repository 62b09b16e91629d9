// Command-line front of the container and the text forms, driven by
// crypt_interop.py to exchange data with an independent implementation.
//
//   crypt_cli [-k KEY BITS] [-l LEVEL] encrypt-file VERSION IN OUT
//   crypt_cli [-k KEY BITS] decrypt-file IN OUT
//   crypt_cli [-k KEY BITS] encrypt-string COMPRESS FORMAT TEXT
//   crypt_cli [-k KEY BITS] decrypt-string COMPRESS FORMAT ENCODED
//
// Results of the string commands go to stdout; failures print the last
// error code to stderr and exit with 1.
#include "foundation/qv_crypt_compress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static int Fail(const QVCryptCompress& crypt) {
    fprintf(stderr, "error %d\n", crypt.GetLastError());
    return 1;
}

int main(int argc, char** argv) {
    int i = 1;
    const char* key = nullptr;
    int bits = 0, level = -1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (strcmp(argv[i], "-k") == 0 && i + 2 < argc) {
            key = argv[++i];
            bits = atoi(argv[++i]);
        } else if (strcmp(argv[i], "-l") == 0 && i + 1 < argc) {
            level = atoi(argv[++i]);
        }
    }
    if (argc - i < 3) {
        fprintf(stderr, "usage: see crypt_cli.cpp\n");
        return 2;
    }
    std::string cmd = argv[i];
    int version = cmd == "encrypt-file" ? atoi(argv[i + 1]) : 1;
    QVCryptCompress crypt(version);
    if (key && !crypt.SetKey(key, bits))
        return Fail(crypt);
    crypt.SetCompressionLevel(level);
    if (cmd == "encrypt-file" && argc - i == 4)
        return crypt.EncryptFile(argv[i + 2], argv[i + 3]) ? 0 : Fail(crypt);
    if (cmd == "decrypt-file") {
        if (!crypt.OpenForRead(argv[i + 1]) || !crypt.DecryptToFile(argv[i + 2]))
            return Fail(crypt);
        return 0;
    }
    if ((cmd == "encrypt-string" || cmd == "decrypt-string") && argc - i == 4) {
        bool compress = atoi(argv[i + 1]) != 0;
        const char* format = *argv[i + 2] ? argv[i + 2] : nullptr;
        CNorqString out;
        bool ok = cmd == "encrypt-string" ? crypt.EncryptString(out, argv[i + 3], compress, format)
                                          : crypt.DecryptString(out, argv[i + 3], compress, format);
        if (!ok)
            return Fail(crypt);
        fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    fprintf(stderr, "unknown command %s\n", cmd.c_str());
    return 2;
}
