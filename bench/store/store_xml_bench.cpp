// Storage XML and container throughput against command-line peers.
//
// Export and import of a million store entries as storage XML (plain and
// gzip) in bytes of file per second, with `xmllint --stream` reading the
// same plain file as the parse-rate peer; the version-2 container over
// 100 MiB against `gzip -6 | openssl enc -aes-128-ecb`. A peer that is not
// installed is skipped with a message.

#include "foundation/qv_crypt_compress.h"
#include "foundation/storage_xml.h"
#include "foundation/store.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlainFile = "bench_store.xml";
constexpr const char* kGzipFile = "bench_store.xml.gz";
constexpr const char* kRawFile = "bench_raw.bin";
constexpr const char* kContainerFile = "bench_raw.nq";
constexpr const char* kPeerFile = "bench_raw.gz.aes";

// A million entries under BENCH: 1000 positions of 1000 members mixing
// strings (some needing escapes), integers and doubles.
void FillMillion(CQVSStore& store) {
    store.Clear();
    for (int p = 0; p < 1000; ++p) {
        const std::string pos = "BENCH.POS[" + std::to_string(p) + "].";
        for (int m = 0; m < 1000; ++m) {
            const std::string path = pos + "M" + std::to_string(m);
            switch (m % 3) {
            case 0: store.SetString(path, "name & <" + std::to_string(m) + ">"); break;
            case 1: store.SetInt(path, p * 1000 + m); break;
            default: store.SetDouble(path, m * 0.25); break;
            }
        }
    }
}

int64_t FileSize(const char* name) {
    std::error_code ec;
    const auto n = fs::file_size(name, ec);
    return ec ? 0 : int64_t(n);
}

bool HaveCommand(const char* name) {
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// The export benchmarks leave their files for the import and peer ones.
void ExportBench(benchmark::State& state, bool gzip) {
    CQVSStore& store = GetGlobalStore();
    FillMillion(store);
    CQVSirrXMLManager manager(store);
    const char* file = gzip ? kGzipFile : kPlainFile;
    for (auto _ : state) {
        const bool ok = gzip ? manager.ExportGzFile("BENCH", file)
                             : manager.ExportFile("BENCH", file, false);
        if (!ok) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize(file));
    store.Clear();
}

void ImportBench(benchmark::State& state, bool gzip) {
    const char* file = gzip ? kGzipFile : kPlainFile;
    CQVSStore& store = GetGlobalStore();
    if (FileSize(file) == 0) {
        FillMillion(store);
        CQVSirrXMLManager(store).ExportFile("BENCH", kPlainFile, false);
        CQVSirrXMLManager(store).ExportGzFile("BENCH", kGzipFile);
    }
    store.Clear();
    CQVSirrXMLManager manager(store);
    for (auto _ : state) {
        const bool ok = gzip ? manager.ImportGzFile("BENCH", file)
                             : manager.ImportFile("BENCH", file, false);
        if (!ok) {
            state.SkipWithError("import failed");
            break;
        }
    }
    // Plain bytes per second for both, so the two rates compare.
    state.SetBytesProcessed(state.iterations() * FileSize(kPlainFile));
    state.counters["entries"] = store.GetCount("BENCH.POS[0]") * store.GetCount("BENCH.POS");
    store.Clear();
}

void BM_StorageXmlExportPlain(benchmark::State& state) { ExportBench(state, false); }
void BM_StorageXmlExportGzip(benchmark::State& state) { ExportBench(state, true); }
void BM_StorageXmlImportPlain(benchmark::State& state) { ImportBench(state, false); }
void BM_StorageXmlImportGzip(benchmark::State& state) { ImportBench(state, true); }

// The parse-rate peer: a streaming reader of the same plain file.
void BM_PeerXmllintStream(benchmark::State& state) {
    if (!HaveCommand("xmllint")) {
        state.SkipWithError("xmllint is not installed (Debian package libxml2-utils)");
        return;
    }
    if (FileSize(kPlainFile) == 0) {
        state.SkipWithError("run the export benchmark first");
        return;
    }
    const std::string cmd = std::string("xmllint --stream --noout ") + kPlainFile;
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("xmllint failed");
            break;
        }
    state.SetBytesProcessed(state.iterations() * FileSize(kPlainFile));
}

// 100 MiB of text-like data (repeating words with a noisy byte now and
// then), which compresses about as catalogue data does.
void WriteRawFile() {
    if (FileSize(kRawFile) == int64_t(100) << 20)
        return;
    std::string block(1 << 20, '\0');
    unsigned x = 12345;
    std::ofstream out(kRawFile, std::ios::binary);
    for (int b = 0; b < 100; ++b) {
        for (size_t i = 0; i < block.size(); ++i) {
            x = x * 1103515245u + 12345u;
            block[i] = (x >> 16) % 8 == 0 ? char(x >> 8) : char('a' + (i % 26));
        }
        out.write(block.data(), std::streamsize(block.size()));
    }
}

void BM_ContainerV2Write100MiB(benchmark::State& state) {
    WriteRawFile();
    QVCryptCompress crypt(2);
    crypt.SetCompressionLevel(6);
    for (auto _ : state)
        if (!crypt.EncryptFile(kRawFile, kContainerFile)) {
            state.SkipWithError("container write failed");
            break;
        }
    state.SetBytesProcessed(state.iterations() * FileSize(kRawFile));
    state.counters["ratio"] = double(FileSize(kContainerFile)) / double(FileSize(kRawFile));
}

void BM_ContainerV2Read100MiB(benchmark::State& state) {
    WriteRawFile();
    QVCryptCompress crypt(2);
    if (FileSize(kContainerFile) == 0)
        crypt.EncryptFile(kRawFile, kContainerFile);
    const std::string out = std::string(kRawFile) + ".out";
    for (auto _ : state) {
        if (crypt.OpenForRead(kContainerFile) == 0 || !crypt.DecryptToFile(out.c_str())) {
            state.SkipWithError("container read failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize(kRawFile));
    fs::remove(out);
}

// The same work done by two standard tools in a pipe.
void BM_PeerGzipOpensslWrite100MiB(benchmark::State& state) {
    if (!HaveCommand("gzip") || !HaveCommand("openssl")) {
        state.SkipWithError("gzip or openssl is not installed");
        return;
    }
    WriteRawFile();
    const std::string cmd = std::string("gzip -6 -c ") + kRawFile +
                            " | openssl enc -aes-128-ecb -K 000102030405060708090a0b0c0d0e0f -out " +
                            kPeerFile;
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("gzip | openssl failed");
            break;
        }
    state.SetBytesProcessed(state.iterations() * FileSize(kRawFile));
    state.counters["ratio"] = double(FileSize(kPeerFile)) / double(FileSize(kRawFile));
}

BENCHMARK(BM_StorageXmlExportPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StorageXmlExportGzip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StorageXmlImportPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StorageXmlImportGzip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerXmllintStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ContainerV2Write100MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ContainerV2Read100MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerGzipOpensslWrite100MiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
