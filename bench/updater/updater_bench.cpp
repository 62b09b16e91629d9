// The updater against its peers on one solid 7z archive (UPFETCH_BENCH_MB
// megabytes of data, default 200): the download from a loopback server
// against the curl command line, the archive test and the extraction
// against `7zz t` and `7zz x`, and how often progress is reported. Prints a
// table; each ratio is our time divided by the peer's (below 1: faster).
// Peers that are missing are skipped with a note.

#include "updater/archive.h"
#include "updater/download.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a shell command line made here (no outside input); its time in
// seconds, or -1 when it failed.
double TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    return rc == 0 ? Seconds(start) : -1;
}

bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

class CountingHost : public upfetch::IArchiveHost {
public:
    bool StopRequested() const override { return false; }
    bool MakeWritableEnabled() const override { return true; }
    void SetStatus(const std::string&) override {}
    void SetProgressText(const std::string&) override {}
    void SetProgress(int) override { ++updates; }
    void EnableStop(bool) override {}
    void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    int updates = 0;
};

void WriteData(const fs::path& folder, size_t megabytes) {
    fs::create_directories(folder);
    std::mt19937_64 random(42);
    // Half incompressible, half text, in files of 8 MB.
    std::string block(8 << 20, '\0');
    for (size_t i = 0; i * 8 < megabytes; ++i) {
        if (i % 2 == 0) {
            for (size_t k = 0; k + 8 <= block.size(); k += 8) {
                const uint64_t v = random();
                std::memcpy(&block[k], &v, 8);
            }
        } else {
            std::string text;
            for (size_t line = 0; text.size() < block.size(); ++line)
                text += "article;" + std::to_string(line) + ";price;" + std::to_string(random() % 100000) + "\n";
            block = text.substr(0, block.size());
        }
        std::ofstream(folder / ("part" + std::to_string(i) + ".bin"), std::ios::binary) << block;
    }
}

void Row(const char* what, double ours, double peer, const char* peerName) {
    if (peer > 0)
        std::printf("%-26s %9.3f s   %-12s %9.3f s   ratio %.2f\n", what, ours, peerName, peer, ours / peer);
    else
        std::printf("%-26s %9.3f s   %-12s (skipped)\n", what, ours, peerName);
}

} // namespace

int main() {
    const char* mbText = std::getenv("UPFETCH_BENCH_MB");
    const size_t mb = mbText ? std::strtoul(mbText, nullptr, 10) : 200;
    if (!Have("7zz")) {
        std::printf("updater_bench: 7zz is missing (Debian package 7zip); skipped\n");
        return 0;
    }
    char templ[] = "/tmp/upfetch-bench-XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    const fs::path root = templ;
    WriteData(root / "data", mb);
    const std::string archive = (root / "srv/update.7z").string();
    fs::create_directories(root / "srv");
    if (std::system(("cd '" + (root / "data").string() + "' && 7zz a -bd -bso0 -t7z -ms=on -mx=1 '" +
                     archive + "' . >/dev/null").c_str()) != 0) {
        std::printf("updater_bench: 7zz could not write the archive\n");
        fs::remove_all(root);
        return 1;
    }
    std::printf("Upfetch benchmark: %zu MB of data, solid 7z of %.1f MB\n", mb,
                static_cast<double>(fs::file_size(archive)) / (1 << 20));

    // Download from the loopback server.
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t server = fork();
    if (server == 0) {
        dup2(fds[1], 1);
        execlp("python3", "python3", VARNEL_SOURCE_DIR "/tests/updater/loopback_server.py",
               (root / "srv").c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string port;
    char c;
    struct pollfd p = {fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        port += c;
    const std::string url = "http://127.0.0.1:" + port + "/update.7z";
    if (!port.empty()) {
        int shown = 0;
        upfetch::DownloadRequest request;
        request.url = url;
        request.target = (root / "dl.7z").string();
        request.progress = [&](uint64_t, uint64_t) { ++shown; };
        const auto start = std::chrono::steady_clock::now();
        const upfetch::DownloadResult result = upfetch::DownloadFile(request);
        const double ours = Seconds(start);
        // curl writes to a file too, as the updater does.
        const double curl =
            Have("curl") ? TimeCommand("curl -s -o '" + (root / "curl.7z").string() + "' '" + url + "'") : -1;
        if (!result.ok)
            std::printf("download failed: %s\n", result.errorText.c_str());
        Row("download", ours, curl, "curl");
        std::printf("%-26s %9.1f a second\n", "  download progress", shown / ours);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    // Test and extraction.
    fs::create_directories(root / "ours");
    fs::create_directories(root / "peer");
    CountingHost host;
    const std::string start_folder = fs::current_path().string();
    fs::current_path(root / "ours");
    auto start = std::chrono::steady_clock::now();
    const int tested = upfetch::RunArchiveCommand("t", archive, host);
    const double oursTest = Seconds(start);
    const int testUpdates = host.updates;
    start = std::chrono::steady_clock::now();
    const int extracted = upfetch::RunArchiveCommand("x", archive, host);
    const double oursExtract = Seconds(start);
    fs::current_path(start_folder);
    if (tested != 0 || extracted != 0)
        std::printf("test %d, extraction %d (0 is success)\n", tested, extracted);
    const double peerTest = TimeCommand("7zz t -bd -bso0 '" + archive + "' >/dev/null");
    const double peerExtract =
        TimeCommand("7zz x -bd -bso0 -y -o'" + (root / "peer").string() + "' '" + archive + "' >/dev/null");
    // libarchive decodes on one thread; 7zz decodes the blocks of a solid
    // LZMA2 archive on several, so its single-thread figures are shown too.
    fs::remove_all(root / "peer");
    const double peerTest1 = TimeCommand("7zz t -bd -bso0 -mmt=1 '" + archive + "' >/dev/null");
    const double peerExtract1 = TimeCommand("7zz x -bd -bso0 -y -mmt=1 -o'" + (root / "peer").string() +
                                            "' '" + archive + "' >/dev/null");
    Row("archive test + pre-check", oursTest, peerTest, "7zz t");
    Row("", oursTest, peerTest1, "7zz t -mmt1");
    std::printf("%-26s %9.1f a second\n", "  test progress", testUpdates / oursTest);
    Row("extraction", oursExtract, peerExtract, "7zz x");
    Row("", oursExtract, peerExtract1, "7zz x -mmt1");
    fs::remove_all(root);
    return 0;
}
