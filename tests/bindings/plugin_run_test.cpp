// Script runs of the plug-in classes: every data/plugin_run/*.cv runs as a
// command-line script run of the program on a scratch catalogue that holds
// the test plug-ins in plugins/, and must print its .out file.
#include "tests/support/script_catalog.h"

#include <filesystem>

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/bindings/data/plugin_run";
const std::string kPlugins = VARNEL_BINARY_DIR "/tests/plugins";

class PluginScriptRun : public ::testing::TestWithParam<std::string> {};

TEST_P(PluginScriptRun, PrintsItsGoldenOutput) {
    ScriptCatalog catalog(kData);
    namespace fs = std::filesystem;
    fs::create_directories(catalog / "plugins");
    // Copies of the probe are libraries of their own for the dynamic linker.
    for (const char* name :
         {"probe_plugin.so", "unmanaged_probe.so", "restricted_probe.so", "libprobe_lib.so"})
        fs::copy_file(kPlugins + "/probe_plugin.so", catalog / ("plugins/" + std::string(name)));
    fs::copy_file(kPlugins + "/fake_fixed_plugins.so", catalog / "plugins/fake_fixed_plugins.so");
    catalog.Run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, PluginScriptRun, ::testing::ValuesIn(GoldenScriptNames(kData)),
                         GoldenScriptTestName);

} // namespace
