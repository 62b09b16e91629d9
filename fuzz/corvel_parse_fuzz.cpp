// The Corvel lexer and parser in each language mode (the first byte picks
// it), with the syntax tree written out as text and freed.
#include "script/language_mode.h"
#include "script/parser.h"
#include "script/tree_dump.h"
#include "fuzz/fuzz_support.h"

#include <memory>

using namespace QVB;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t kModes[] = {kModeLegacy, kModeEcma, kModeFullEcma};
    const uint32_t mode = kModes[fuzz::Selector(data, size) % 3];
    BasicParserHost host;
    host.defaultMode = mode;
    for (const char* name : {"sin", "max", "delete", "logtrace", "Object.fromJSON"})
        host.AddBuiltin(name);
    host.reporter.showScriptError = [](const CNorqString&, const CNorqString&) {};
    ScriptSource source("fuzz.cv", CNorqString(fuzz::Text(data, size)));
    CorvelParser parser(&host);
    std::unique_ptr<TreeNode> tree(parser.ParseScript(source));
    CNorqString out;
    DumpTree(tree.get(), out);
    ApplyLanguageMode(kModeLegacy);
    return 0;
}
