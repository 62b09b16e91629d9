// The RTF template pass (parseAndReplace) and TextReplacer's replacer over
// generated texts of 0.5, 1 and 2 MiB with 10,000 placeholders per MiB,
// each placeholder a store value of the session. Prints the best of RUNS
// runs (default 5) in ms, the time per MiB (constant when the pass is
// linear), and envsubst (gettext-base) over the same text with shell
// variables, when it is installed. The goal: under 100 ms per MiB.
#include "foundation/store.h"
#include "gui/common/simple_text_transformer.h"
#include "projects/rtf_template.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

constexpr int kPerMiB = 10000;

// Text of about mib MiB: RTF paragraphs with placeholders of the given
// form (prefix + index + suffix) spread evenly.
std::string MakeText(double mib, const char* prefix, const char* suffix) {
    const size_t size = static_cast<size_t>(mib * 1048576);
    const int count = static_cast<int>(mib * kPerMiB);
    const size_t filler = size / count;
    std::string text = "{\\rtf1\\ansi\n";
    std::string pad;
    while (pad.size() + 40 < filler)
        pad += "{\\pard Some text of the report body }";
    for (int i = 0; i < count; ++i) {
        text += pad;
        text += prefix + std::to_string(i % 1000) + suffix;
        text += "\\par\n";
    }
    return text + "}";
}

double BestMs(int runs, const std::function<void()>& work) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

double EnvsubstMs(int runs, const std::string& text) {
    if (std::system("command -v envsubst > /dev/null 2>&1") != 0)
        return -1;
    const std::string file = std::filesystem::temp_directory_path().string() + "/rtfbench-" +
                             std::to_string(getpid()) + ".txt";
    std::ofstream(file) << text;
    for (int i = 0; i < 1000; ++i)
        setenv(("V" + std::to_string(i)).c_str(), ("value " + std::to_string(i)).c_str(), 1);
    const std::string cmd = "envsubst < " + file + " > /dev/null";
    const double ms = BestMs(runs, [&] {
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "envsubst failed\n");
    });
    std::filesystem::remove(file);
    return ms;
}

} // namespace

int main() {
    const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 5;
    CQVSStore& store = GetGlobalStore();
    for (int i = 0; i < 1000; ++i)
        store.SetString(("SNB.B.V" + std::to_string(i)).c_str(),
                        ("value <b>" + std::to_string(i) + "</b> & more").c_str());
    std::printf("%-6s %14s %10s %14s %10s %12s\n", "MiB", "parse ms", "ms/MiB", "replacer ms",
                "ms/MiB", "envsubst ms");
    for (const double mib : {0.5, 1.0, 2.0}) {
        const std::string rtf = MakeText(mib, "$*.B.V", "$");
        const double parse = BestMs(runs, [&] {
            RTFTemplate t("SNB", nullptr);
            t.setDoc(rtf);
            t.parseAndReplace("");
        });
        QVSimpleTextTransformer replacer("SNB", nullptr);
        const double replace = BestMs(runs, [&] {
            CNorqString out;
            replacer.ReplacePlaceholders(rtf, out, '$', nullptr, true);
        });
        const double env = EnvsubstMs(runs, MakeText(mib, "${V", "}"));
        std::printf("%-6.1f %14.1f %10.1f %14.1f %10.1f %12.1f\n", mib, parse, parse / mib,
                    replace, replace / mib, env);
    }
    return 0;
}
