#!/usr/bin/env python3
"""Exchanges containers and enciphered strings between the program's
implementation (driven through crypt_cli) and an independent one built here
from python's zlib and the openssl command line. Both directions: what the
program writes must equal and decode to what is built here, and what is
built here must read back through the program."""

import base64
import os
import random
import struct
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
DEFAULT_KEY = b"KorvTelmaBrisune"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def aes_ecb(data, key, decrypt=False):
    assert len(data) % 16 == 0
    cipher = {16: "aes-128-ecb", 24: "aes-192-ecb", 32: "aes-256-ecb"}[len(key)]
    cmd = ["openssl", "enc", "-" + cipher, "-nopad", "-K", key.hex()]
    if decrypt:
        cmd.append("-d")
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout


def word_sum(data):
    n = len(data) // 4
    return sum(struct.unpack("<%dI" % n, data[: 4 * n])) & 0xFFFFFFFF


def pad16(data):
    return data + b"\0" * (-len(data) % 16)


def build_container(plain, version, key=DEFAULT_KEY, chunk=0x800000, level=-1):
    import zlib
    if version == 1:
        stream = zlib.compress(plain, level)
        plain_sum = word_sum(plain)
    else:
        stream, plain_sum = b"", 0
        for at in range(0, len(plain), chunk):
            piece = plain[at:at + chunk]
            z = zlib.compress(piece, level)
            stream += struct.pack("<II", len(piece), len(z)) + z
            plain_sum = (plain_sum + word_sum(piece)) & 0xFFFFFFFF
    payload = aes_ecb(pad16(stream), key)
    head = b"NQCRYPT00%d" % version
    head += struct.pack("<III", plain_sum, word_sum(payload), len(payload) - len(stream))
    head += struct.pack("<I" if version == 1 else "<Q", len(plain))
    return head + payload


def parse_container(data, key=DEFAULT_KEY):
    import zlib
    version = {b"NQCRYPT001": 1, b"NQCRYPT002": 2}[data[:10]]
    header = 26 if version == 1 else 30
    plain_sum, payload_sum, padding = struct.unpack("<III", data[10:22])
    size = struct.unpack("<I" if version == 1 else "<Q", data[22:header])[0]
    payload = data[header:]
    assert len(payload) % 16 == 0 and padding < 16
    assert word_sum(payload) == payload_sum, "payload word sum"
    stream = aes_ecb(payload, key, decrypt=True)[: len(payload) - padding]
    if version == 1:
        plain = zlib.decompress(stream)
        assert word_sum(plain) == plain_sum, "plain word sum"
    else:
        plain, at, total = b"", 0, 0
        while at < len(stream):
            n, c = struct.unpack("<II", stream[at:at + 8])
            piece = zlib.decompress(stream[at + 8:at + 8 + c])
            assert len(piece) == n and n <= 0x800000, "chunk length"
            total = (total + word_sum(piece)) & 0xFFFFFFFF
            plain += piece
            at += 8 + c
        assert total == plain_sum, "plain word sum"
    assert len(plain) == size, "plain size"
    return version, plain


def cli(*args):
    return subprocess.run([CLI, *args], capture_output=True)


def encode(data, fmt):
    if fmt == "base64":
        return base64.b64encode(data).decode()
    if fmt == "base64url":
        return base64.urlsafe_b64encode(data).decode().rstrip("=")
    return data.hex()


def text_form(plain, compress, fmt, key=DEFAULT_KEY):
    import zlib
    if compress:
        body = struct.pack("<I", len(plain)) + aes_ecb(pad16(zlib.compress(plain)), key)
    else:
        body = aes_ecb(pad16(plain), key)
    return encode(body, fmt)


def main():
    with tempfile.TemporaryDirectory(prefix="crypt_interop_") as tmp:
        return run(tmp)


def run(tmp):
    rnd = random.Random(5)

    def path(name):
        return os.path.join(tmp, name)

    def write(name, data):
        with open(path(name), "wb") as f:
            f.write(data)
        return path(name)

    def read(name):
        with open(path(name), "rb") as f:
            return f.read()

    # The version-1 container of "hello", also as computed by hand from the
    # format description.
    write("hello.txt", b"hello")
    r = cli("encrypt-file", "1", path("hello.txt"), path("hello.nq"))
    check(r.returncode == 0, "encrypt hello: %r" % r.stderr)
    ours = read("hello.nq")
    check(ours == build_container(b"hello", 1), "v1 container of hello equals the independent one")
    check(ours.hex() == "4e51435259505430303168656c6c05e4adc103000000050000001b9347f99ca92888"
          "dc1363267293da19", "v1 container of hello equals the hand-computed bytes")

    # Larger data in both versions, at two compression levels, with the
    # default and with own keys: ours decodes here, and equals the
    # independent bytes.
    text = b"".join(b"line %d of the catalogue text\n" % i for i in range(300000))
    noise = bytes(rnd.getrandbits(8) for _ in range(300000))
    data = text + noise  # about 9.8 MB: two version-2 chunks
    write("data.bin", data)
    keys = [(None, DEFAULT_KEY), ("Sixteen byte key", b"Sixteen byte key"),
            ("twenty-four bytes of key", b"twenty-four bytes of key"),
            ("short", b"short".ljust(32, b"\0"))]
    for version in (1, 2):
        for level in (-1, 1):
            for key_text, key in keys:
                what = "v%d level %d key %d" % (version, level, len(key))
                args = ["-l", str(level)]
                if key_text:
                    args += ["-k", key_text, str(len(key) * 8)]
                out = "ours_%d_%d_%d.nq" % (version, level, len(key))
                r = cli(*args, "encrypt-file", str(version), path("data.bin"), path(out))
                check(r.returncode == 0, what + ": encrypt " + r.stderr.decode())
                ours = read(out)
                try:
                    v, plain = parse_container(ours, key)
                    check(v == version and plain == data, what + ": ours decodes here")
                except Exception as e:  # noqa: BLE001
                    check(False, what + ": ours does not decode here: %s" % e)
                check(ours == build_container(data, version, key, level=level),
                      what + ": ours equals the independent bytes")

                # The other direction: built here, read by the program.
                theirs = write("theirs.nq", build_container(data, version, key, level=level))
                r = cli(*args, "decrypt-file", theirs, path("back.bin"))
                check(r.returncode == 0 and read("back.bin") == data,
                      what + ": the independent container reads back " + r.stderr.decode())

    # Chunks of other sizes than the program writes are read all the same.
    for chunk, size in ((1, 3000), (4096, 1 << 20), (3 << 20, 7 << 20)):
        theirs = write("chunks.nq", build_container(data[:size], 2, chunk=chunk))
        r = cli("decrypt-file", theirs, path("back.bin"))
        check(r.returncode == 0 and read("back.bin") == data[:size],
              "v2 chunks of %d bytes read back" % chunk)

    # A file of one byte and one of exactly one block of stream.
    for plain in (b"x", bytes(range(256)) * 3):
        theirs = write("small.nq", build_container(plain, 2))
        r = cli("decrypt-file", theirs, path("back.bin"))
        check(r.returncode == 0 and read("back.bin") == plain, "small v2 of %d" % len(plain))

    # Text forms of enciphered strings in every format, both directions.
    samples = [b"abc", b"0123456789abcdef", "K\u00e4se \u20ac".encode(), b"x" * 1000]
    for plain in samples:
        for fmt in ("", "hex", "base64", "base64url"):
            for compress in (0, 1):
                what = "string %r fmt %s compress %d" % (plain[:8], fmt or "-", compress)
                r = cli("encrypt-string", str(compress), fmt, plain.decode())
                expected = text_form(plain, compress, fmt or "hex")
                check(r.returncode == 0 and r.stdout.decode() == expected, what + ": ours")
                r = cli("decrypt-string", str(compress), fmt, expected)
                check(r.returncode == 0 and r.stdout == plain, what + ": theirs")
    k = "0123456789abcdef0123456789abcdef"
    r = cli("-k", k, "256", "encrypt-string", "1", "base64", "own key")
    check(r.stdout.decode() == text_form(b"own key", 1, "base64", k.encode()), "own key text")

    # The hand-computed text forms of "abc".
    for fmt, want in (("hex", "1a75c195a17cda2476a709e08211dbea"),
                      ("base64", "GnXBlaF82iR2pwngghHb6g=="),
                      ("base64url", "GnXBlaF82iR2pwngghHb6g")):
        r = cli("encrypt-string", "0", fmt, "abc")
        check(r.stdout.decode() == want, "abc as " + fmt)

    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("all container and text-form exchanges agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
