/*
 * Checks the read and write callbacks over plain files, gzip files, strings and crypt containers,
 * largely by writing sample bytes and comparing what a reader gives back. Read returns the number
 * of bytes delivered, and 0 stands for both the end of the data and a failure, so the file readers
 * are also asked for HasError. Writers must be closed before their output is read again. A FILE*
 * passed in by the caller stays open, whereas the container reader closes the container it was
 * given.
 */
#include "foundation/qv_file_callbacks.h"

#include "foundation/qv_crypt_compress.h"
#include "stream_test_util.h"

#include <gtest/gtest.h>
#include <string>

using streamtest::ReadFile;
using streamtest::SampleBytes;
using streamtest::TestFile;
using streamtest::WriteFile;

namespace {

// Joins pieces of up to step bytes until Read returns 0. An error ends the loop as well, so a
// caller who needs to know the difference must ask HasError afterwards.
std::string Drain(IQVReadCallback& cb, size_t step) {
    std::string out, buf(step, '\0');
    size_t got;
    while ((got = cb.Read(buf.data(), step)) > 0)
        out.append(buf.data(), got);
    return out;
}

} // namespace

TEST(FileCallbacks, FileReaderEndsAndErrors) {
    std::string empty = TestFile("empty");
    WriteFile(empty, "");
    // Braces are needed here: with parentheses the line would declare a function.
    QVFileReader reader{CNorqString(empty)};
    char buf[8];
    EXPECT_EQ(reader.Read(buf, sizeof buf), 0u);
    EXPECT_FALSE(reader.HasError());

    QVFileReader missing{CNorqString(TestFile("missing"))};
    // The failed open is reported from construction on, before any read.
    EXPECT_TRUE(missing.HasError());
    EXPECT_EQ(missing.Read(buf, sizeof buf), 0u);

    std::string ten = TestFile("ten");
    WriteFile(ten, "0123456789");
    QVFileReader small{CNorqString(ten)};
    // A null buffer or a zero length consumes nothing, so the ReadInto below still gets all ten
    // bytes.
    EXPECT_EQ(small.Read(nullptr, 4), 0u);
    EXPECT_EQ(small.Read(buf, 0), 0u);
    QVMemBuffer<char> into;
    EXPECT_EQ(small.ReadInto(into, 100), 10u);
    // The buffer is sized to the 100 bytes asked for, not to the 10 read; only the return value
    // tells how much of it is valid.
    EXPECT_EQ(into.GetLength(), 100u);
    EXPECT_EQ(std::string(into.Data(), 10), "0123456789");
    EXPECT_EQ(small.Read(buf, sizeof buf), 0u); // the handle is gone
    EXPECT_FALSE(small.HasError());

    std::string data = SampleBytes(300000);
    std::string big = TestFile("big");
    WriteFile(big, data);
    QVFileReader whole{CNorqString(big)};
    // With full reads, 300000 bytes make 73 pieces of 4096 and a last one of 992, so the short
    // final piece is covered too.
    EXPECT_EQ(Drain(whole, 4096), data);
}

TEST(FileCallbacks, BorrowedHandlesStayOpen) {
    std::string path = TestFile("borrowed");
    // Opened for update, so the same handle can be written first and read back later.
    FILE* f = fopen(path.c_str(), "wb+");
    ASSERT_TRUE(f);
    {
        QVFileWriter writer(f);
        EXPECT_EQ(writer.Write("abc", 3), 3u);
        writer.Close();
    }
    EXPECT_EQ(fputs("def", f), 1); // still open
    // Besides going to the start, rewind makes the switch from writing to reading legal on an
    // update stream.
    rewind(f);
    {
        QVFileReader reader(f);
        char buf[4] = {};
        EXPECT_EQ(reader.Read(buf, 3), 3u);
        EXPECT_EQ(std::string(buf), "abc");
    }
    // The reader took exactly three bytes from the shared handle, so the next one is the first
    // byte of "def".
    EXPECT_EQ(fgetc(f), 'd');
    fclose(f);
}

TEST(FileCallbacks, FileWriter) {
    std::string path = TestFile("out");
    QVFileWriter writer{CNorqString(path)};
    // Null data writes nothing but is no error, so the writer stays usable.
    EXPECT_EQ(writer.Write(nullptr, 5), 0u);
    EXPECT_FALSE(writer.HasError());
    EXPECT_EQ(writer.Write("hello", 5), 5u);
    QVMemBuffer<char> buf;
    buf.Assign(" world", 6);
    EXPECT_EQ(writer.WriteFrom(buf, 100), 6u); // at most the buffer's length
    // Starts at the front of the buffer again and adds " wo", the end of the expected text.
    EXPECT_EQ(writer.WriteFrom(buf, 3), 3u);
    writer.Close();
    EXPECT_FALSE(writer.HasError());
    EXPECT_EQ(ReadFile(path), "hello world wo");

    QVFileWriter nowhere{CNorqString("no-such-folder/out")};
    EXPECT_TRUE(nowhere.HasError());
    EXPECT_EQ(nowhere.Write("x", 1), 0u);

    // A full device: the short write sets the error and ends writing.
    QVFileWriter full{CNorqString("/dev/full")};
    // Skipped where the device cannot be opened.
    if (!full.HasError()) {
        // One MiB is more than a usual stdio buffer holds, so the failure shows in this write and
        // not only at a later flush.
        std::string data(1 << 20, 'x');
        EXPECT_EQ(full.Write(data.data(), data.size()), 0u);
        EXPECT_TRUE(full.HasError());
        EXPECT_EQ(full.Write("x", 1), 0u);
    }
}

TEST(FileCallbacks, GzipRoundTrip) {
    std::string path = TestFile("gz");
    std::string data = SampleBytes(500000);
    {
        QVzFileWriter writer(OpenGzipFileUtf8(CNorqString(path), "wb"));
        ASSERT_FALSE(writer.HasError());
        EXPECT_EQ(writer.Write(nullptr, 3), 0u);
        // 500000 bytes make seven pieces of 70000 and one of 10000; the minimum keeps the last
        // piece inside data.
        for (size_t at = 0; at < data.size(); at += 70000)
            EXPECT_GT(writer.Write(data.data() + at, std::min<size_t>(70000, data.size() - at)),
                      0u);
        // Closing completes the gzip stream, so it must come before the file is read.
        writer.Close();
        EXPECT_FALSE(writer.HasError());
    }
    std::string raw = ReadFile(path);
    ASSERT_GE(raw.size(), 2u);
    // The two bytes that begin a gzip file, which shows that the data was not stored plain.
    EXPECT_EQ(raw.substr(0, 2), "\x1f\x8b");
    EXPECT_LT(raw.size(), data.size());

    QVzFileReader reader(OpenGzipFileUtf8(CNorqString(path), "rb"));
    EXPECT_EQ(Drain(reader, 8192), data);
    EXPECT_FALSE(reader.HasError()); // ended with the stream, not by error

    QVzFileReader none(OpenGzipFileUtf8(CNorqString(TestFile("missing")), "rb"));
    char buf[4];
    EXPECT_TRUE(none.HasError());
    EXPECT_EQ(none.Read(buf, 4), 0u);

    // A truncated gzip file reads to where it breaks and reports the error.
    std::string cut = TestFile("cut");
    WriteFile(cut, raw.substr(0, raw.size() / 2));
    QVzFileReader broken(OpenGzipFileUtf8(CNorqString(cut), "rb"));
    std::string got = Drain(broken, 8192);
    EXPECT_LT(got.size(), data.size());
    // What was delivered before the break must be a correct beginning of the data; only HasError
    // tells that it is incomplete.
    EXPECT_EQ(got, data.substr(0, got.size()));
    EXPECT_TRUE(broken.HasError());
}

TEST(FileCallbacks, StringReader) {
    CNorqString text("abcde");
    QVirrXMLStringReader reader(text);
    char buf[16];
    EXPECT_EQ(reader.Read(buf, sizeof buf), 5u);
    EXPECT_EQ(std::string(buf, 5), "abcde");
    EXPECT_EQ(reader.Read(buf, sizeof buf), 0u);
    EXPECT_FALSE(reader.HasError());

    // The length is given explicitly, so the zero byte and the "cd" after it belong to the text.
    CNorqString zero(std::string("ab\0cd", 5));
    QVirrXMLStringReader z(zero);
    EXPECT_EQ(z.Read(buf, 4), 4u);
    // Copying stops at the zero byte and the rest of the piece is filled with zeros, yet the
    // position moves on by all four, so the next read gives the fifth byte, 'd'.
    EXPECT_EQ(std::string(buf, 4), std::string("ab\0\0", 4));
    EXPECT_EQ(z.Read(buf, 4), 1u);
    EXPECT_EQ(buf[0], 'd');
}

TEST(FileCallbacks, ContainerWriterAndReader) {
    std::string path = TestFile("nq");
    std::string data = SampleBytes(200000);
    QVCryptCompress crypt(2);
    ASSERT_EQ(crypt.CreateForWrite(CNorqString(path)), 2);
    QVCryptWriter writer(&crypt);
    EXPECT_EQ(writer.Write(data.data(), 1000), 1000u);
    QVMemBuffer<char> rest;
    rest.Assign(data.data() + 1000, uint32_t(data.size() - 1000));
    // The first 1000 bytes went through Write; the limit here is cut down to the buffer's 199000.
    EXPECT_EQ(writer.WriteFrom(rest, UINT32_MAX), data.size() - 1000);
    // The same container object is opened for reading next, so the writer has to finish the file
    // first.
    writer.Close();
    EXPECT_FALSE(writer.HasError());

    ASSERT_EQ(crypt.OpenForRead(CNorqString(path)), 2);
    {
        QVirrXMLCryptReader reader(&crypt);
        EXPECT_EQ(Drain(reader, 3000), data);
    }
    char buf[4];
    EXPECT_EQ(crypt.Read(buf, 4), 0u); // the reader closed the container

    // Without a container both callbacks report 0 bytes.
    QVCryptWriter detached(nullptr);
    EXPECT_EQ(detached.Write("x", 1), 0u);
    QVirrXMLCryptReader none(nullptr);
    EXPECT_EQ(none.Read(buf, 4), 0u);
}
