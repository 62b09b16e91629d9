// corvel_parse: parses one Corvel script file and prints its syntax tree
// and its syntax report, for inspection and for the parser's golden files.
//
//   corvel_parse [--mode=legacy|ecma|full-ecma] [--builtins=a,b,...]
//                [--name=NAME] FILE
//
// The script is parsed as one unit named NAME (default: the file's base
// name). A stand-in set of built-in functions is known, so that calls of
// them are resolved as the engine resolves them; --builtins adds more
// (a name may carry ":N" for a fixed argument count).
#include "script/parser.h"
#include "script/tree_dump.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace QVB;

namespace {

// The mathematical functions and a few others that scripts call.
const char* const kDefaultBuiltins[] = {"sin",
                                        "cos",
                                        "tan",
                                        "sqrt",
                                        "round",
                                        "floor",
                                        "ceil",
                                        "abs",
                                        "pow",
                                        "min",
                                        "max",
                                        "random",
                                        "int",
                                        "double",
                                        "delete",
                                        "logtrace",
                                        "logtraceln",
                                        "_getsessiondata",
                                        "_setsessiondata",
                                        "Object.fromJSON"};

int Usage() {
    std::fputs(
        "usage: corvel_parse [--mode=legacy|ecma|full-ecma] [--builtins=a,b] [--name=NAME] FILE\n",
        stderr);
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    uint32_t mode = kModeLegacy;
    CNorqString builtins, name, file;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--mode=", 7) == 0) {
            if (!ParseLanguageModeName(a + 7, mode))
                return Usage();
        } else if (std::strncmp(a, "--builtins=", 11) == 0) {
            builtins = a + 11;
        } else if (std::strncmp(a, "--name=", 7) == 0) {
            name = a + 7;
        } else if (a[0] == '-' || !file.empty()) {
            return Usage();
        } else {
            file = a;
        }
    }
    if (file.empty())
        return Usage();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "corvel_parse: cannot read %s\n", file.c_str());
        return 66;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (name.empty()) {
        size_t slash = file.find_last_of('/');
        name = slash == std::string::npos ? file : CNorqString(file.substr(slash + 1));
    }

    BasicParserHost host;
    host.defaultMode = mode;
    for (const char* b : kDefaultBuiltins)
        host.AddBuiltin(b);
    std::vector<CNorqString> extra;
    builtins.Split(',', extra, false);
    for (const CNorqString& b : extra) {
        size_t colon = b.find(':');
        if (colon == std::string::npos)
            host.AddBuiltin(b.c_str());
        else
            host.AddBuiltin(b.substr(0, colon).c_str(), std::atoi(b.c_str() + colon + 1));
    }
    CNorqString report;
    host.reporter.showScriptError = [&report](const CNorqString& r, const CNorqString&) {
        report = r;
    };

    ScriptSource source(name, CNorqString(buffer.str()));
    CorvelParser parser(&host);
    TreeNode* tree = parser.ParseScript(source);

    CNorqString out;
    DumpTree(tree, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!host.messages.empty()) {
        std::fputs("--- errors\n", stdout);
        for (const CNorqString& m : host.messages)
            std::printf("%s\n", m.c_str());
    }
    if (!report.empty()) {
        std::fputs("--- report\n", stdout);
        std::fwrite(report.data(), 1, report.size(), stdout);
    }
    delete tree;
    return host.reporter.parseOk ? 0 : 2;
}
