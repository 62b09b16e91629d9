// JSON.parse and Object.fromJSON through the engine: the input reaches the
// script as a text (percent-encoded into the script, decoded there), is
// parsed both ways and written back with JSON.stringify.
#include "script/garbage_collector.h"
#include "script/language_mode.h"
#include "script/script_pools.h"
#include "script/script_run.h"
#include "fuzz/fuzz_support.h"

using namespace QVB;

// Turns the input into a script source, runs it in a fresh host and then clears the script state,
// so that one input leaves no globals for the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initialiser of a local static runs once per process, while the function itself is called
    // for each input.
    static bool started = [] {
        g_scriptEngineAlive = true;
        CreateThreadCache();
        return true;
    }();
    (void)started;
    static const char kHex[] = "0123456789ABCDEF";
    CNorqString encoded;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        // Only ASCII letters and digits pass unchanged, so no input byte can close the string
        // literal or break its line. A double quote, 0x22, becomes %22: high digit 2, low digit 2.
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    // Bytes that do not decode as UTF-8 raise a URIError, and the catch then parses an empty text
    // instead.
    const CNorqString script = "var t;\n"
                               "try { t = decodeURIComponent(\"" + encoded + "\"); } catch (e) { t = \"\"; }\n"
                               "var a = JSON.parse(t);\n"
                               "var b = Object.fromJSON(t);\n"
                               "var s = JSON.stringify(a) + JSON.stringify(b, null, 2);\n";
    {
        ScriptRunHost host;
        host.scriptExecMode = true;
        host.defaultMode = kModeFullEcma;
        ApplyLanguageMode(kModeFullEcma);
        RunRequest request;
        request.sessionPath = "SN1";
        CVVal result;
        host.ParseAndRun("json.cv", script, result, request);
        // Drops the script's last value before the globals go and the sweep runs, so that result
        // no longer refers to a tracked table.
        result.SetInt(0);
        DeleteGlobalObjectTable();
        SweepTrackedTables(false);
    }
    return 0;
}
