// The regular-expression layer: pattern, flag letters and subject (split
// at NUL bytes) through test, exec, split and replace, under the engine's
// match limits.
#include "foundation/script_regexp.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view pattern, rest, flags, subject;
    fuzz::SplitAtNul(fuzz::Text(data, size), pattern, rest);
    fuzz::SplitAtNul(rest, flags, subject);
    if (flags.size() > 8)
        flags = flags.substr(0, 8);
    CScriptRegExp re;
    if (!re.Compile(CNorqString(pattern), CNorqString(flags)))
        return 0;
    re.Test(subject);
    re.Search(subject);
    const CNorqString text(subject);
    re.Exec(text, false, false);
    re.Exec(text, true, true);
    re.Split(subject, -1);
    re.Replace(subject, "[$&|$1|${name}|$`|$'|$$]");
    re.ReleaseContext();
    return 0;
}
