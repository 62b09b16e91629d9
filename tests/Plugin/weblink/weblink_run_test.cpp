// Script runs of the HTTP client plug-in through the real host, against
// servers on loopback ports that each test starts (weblink_servers.py): a
// plain HTTP server, a scripted raw server for exact bytes and split
// answers, and a TLS server whose certificate (for "localhost") is signed
// by a CA the test makes. Every data/NAME.cv runs with "@HTTP@", "@RAW@",
// "@TLS@" and "@CLOSED@" replaced by the ports, and must print NAME.out
// with the ports written back as those names. SSL_CERT_FILE names the CA.
#include "tests/support/background_program.h"
#include "tests/support/script_catalog.h"

#include <filesystem>
#include <poll.h>
#include <sstream>

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/Plugin/weblink/data";
const std::string kServers = VARNEL_SOURCE_DIR "/tests/Plugin/weblink/weblink_servers.py";

bool Openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {}, 30).exitCode == 0;
}

// A CA and a server certificate for "localhost" signed by it.
bool MakeCertificates(const std::string& dir) {
    const std::string ec = "ec:" + dir + "/params.pem";
    return Openssl({"ecparam", "-name", "prime256v1", "-out", dir + "/params.pem"}) &&
           Openssl({"req", "-x509", "-newkey", ec, "-nodes", "-keyout", dir + "/ca.key", "-out",
                    dir + "/ca.pem", "-days", "2", "-subj", "/CN=Weblink Test CA"}) &&
           Openssl({"req", "-newkey", ec, "-nodes", "-keyout", dir + "/server.key", "-out",
                    dir + "/server.csr", "-subj", "/CN=localhost"}) &&
           Openssl({"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
                    dir + "/ca.key", "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2",
                    "-extfile", dir + "/ext.cnf"});
}

class Servers {
public:
    explicit Servers(const std::string& dir) {
        {
            std::ofstream ext(dir + "/ext.cnf");
            ext << "subjectAltName=DNS:localhost\n";
        }
        if (!MakeCertificates(dir))
            return;
        int out = -1;
        m_pid = StartBackground({"python3", kServers, dir + "/server.pem", dir + "/server.key"},
                                &out);
        std::string line;
        pollfd p{out, POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(out, &c, 1) == 1 && c != '\n')
            line += c;
        close(out);
        std::istringstream(line) >> http >> raw >> tls;
    }
    ~Servers() { StopChild(m_pid); }
    int http = 0, raw = 0, tls = 0;

private:
    pid_t m_pid = -1;
};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

class WeblinkScriptRun : public ::testing::TestWithParam<std::string> {};

TEST_P(WeblinkScriptRun, PrintsItsGoldenOutput) {
    ScriptCatalog catalog(kData);
    std::filesystem::create_directories(catalog / "plugins");
    std::filesystem::copy_file(VARNEL_BINARY_DIR "/bin/weblink_plugin.so",
                               catalog / "plugins/weblink_plugin.so");
    Servers servers(catalog.path());
    ASSERT_GT(servers.tls, 0) << "the test servers did not start";
    const std::vector<std::pair<std::string, int>> ports = {
        {"@HTTP@", servers.http},
        {"@RAW@", servers.raw},
        {"@TLS@", servers.tls},
        {"@CLOSED@", ClosedLoopbackPort()}};
    const std::string script = GetParam() + ".cv";
    for (const auto& [name, port] : ports)
        catalog.Replace(script, name, std::to_string(port));
    // No proxy of the machine's, and the test's CA as the trust store.
    std::map<std::string, std::string> env{{"VARNEL_CATALOG", ""}};
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        env[name] = "";
    env["SSL_CERT_FILE"] = catalog / "ca.pem";
    // Head lines "// env: NAME=VALUE" change that (an empty value unsets).
    std::istringstream head(ReadWholeFile(catalog / script));
    for (std::string line; std::getline(head, line) && line.rfind("//", 0) == 0;)
        if (line.rfind("// env: ", 0) == 0 && line.find('=') != std::string::npos)
            env[line.substr(8, line.find('=') - 8)] = line.substr(line.find('=') + 1);
    ProgramResult r = RunProgram(
        {kVarnelProgram, "--catalog=" + catalog.path(), "--scriptexec=" + script}, env, 120);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string out = r.out;
    ReplaceAll(out, catalog.path() + "/", "");
    for (const auto& [name, port] : ports)
        ReplaceAll(out, std::to_string(port), name);
    EXPECT_EQ(out, ReadWholeFile(kData + "/" + GetParam() + ".out")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Golden, WeblinkScriptRun, ::testing::ValuesIn(GoldenScriptNames(kData)),
                         GoldenScriptTestName);

} // namespace
