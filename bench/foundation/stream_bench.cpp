// Throughput of the container, the XML pull reader, the digests and base64.
#include "foundation/hashes.h"
#include "foundation/irr_xml.h"
#include "foundation/qv_crypt_compress.h"
#include "foundation/text_encodings.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

// Times writing and reading a container, XML parsing, SHA-256 and Base64, and reports each as
// bytes per second. Sample draws on a linear congruential generator with a fixed seed, so each run
// gets the same bytes: about one in four comes from the generator, the others are letters that
// follow the position from a to z. Data keeps 32 MiB of this in a static, filled before the timed
// loop of whichever benchmark asks first; the XML benchmark builds its own document.
std::string Sample(size_t n) {
    std::string s(n, '\0');
    unsigned x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = (x >> 16) % 4 == 0 ? char(x >> 8) : char('a' + (i % 26));
    }
    return s;
}

const std::string& Data() {
    static const std::string data = Sample(32u << 20);
    return data;
}

void BM_ContainerWriteV2(benchmark::State& state) {
    const std::string& data = Data();
    QVCryptCompress crypt(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            crypt.EncryptToFile("bench_container.nq", data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ContainerWriteV2)->Unit(benchmark::kMillisecond);

void BM_ContainerReadV2(benchmark::State& state) {
    const std::string& data = Data();
    QVCryptCompress crypt(2);
    // Written here so that the read benchmark also works when it is run alone through a filter.
    crypt.EncryptToFile("bench_container.nq", data.data(), data.size());
    std::string buf(1u << 20, '\0');
    for (auto _ : state) {
        crypt.OpenForRead("bench_container.nq");
        while (crypt.Read(buf.data(), buf.size()) > 0) {
        }
        crypt.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ContainerReadV2)->Unit(benchmark::kMillisecond);

void BM_XmlParse(benchmark::State& state) {
    class Counter : public irr::io::QVirrXMLParser {
    public:
        size_t elements = 0;
        // The handler only counts, so nearly all the measured time is the parser's own.
        void OnElement(const char*, bool) override { ++elements; }
    };
    CNorqString doc = "<data>";
    // The size is checked before an item is added, so the document ends slightly above 16 MiB. The
    // &amp; gives the parser an entity to deal with in each item.
    for (int i = 0; doc.size() < (16u << 20); ++i)
        doc += "<item name=\"key" + std::to_string(i) + "\"><value type=\"7\">text &amp; " +
               std::to_string(i) + "</value></item>\n";
    doc += "</data>";
    for (auto _ : state) {
        Counter parser;
        benchmark::DoNotOptimize(parser.ParseString(doc));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_XmlParse)->Unit(benchmark::kMillisecond);

void BM_Sha256(benchmark::State& state) {
    const std::string& data = Data();
    CNorqString out;
    for (auto _ : state)
        benchmark::DoNotOptimize(Sha256Hex(data.data(), data.size(), out));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

void BM_Base64Encode(benchmark::State& state) {
    const std::string& data = Data();
    CNorqString out;
    for (auto _ : state)
        Base64Encode(data.data(), data.size(), out, 76, false);
    // The rate counts input bytes, not the encoded text, which is longer by at least a third.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

} // namespace
