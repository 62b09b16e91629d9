// The built-in global functions of the language core: ECMAScript
// conversions and URI coding, String.fromCharCode, the object helpers,
// evaluation, JSON, the shared global objects, build information and the
// thread caches.
//
// Every function is one registration of CoreGlobal (name, returns-value
// flag, declared argument count, lower-case flag, body); the table at the
// end of the file is the list of them. A function whose declared count
// differs from the call's argument count is not run.
#include "script/ecma_globals.h"
#include "foundation/key_hash.h"
#include "foundation/norq_string.h"
#include "script/engine.h"
#include "script/executer.h"
#include "script/function.h"
#include "script/garbage_collector.h"
#include "script/json.h"
#include "script/language_mode.h"
#include "script/object_runtime.h"
#include "script/script_pools.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <cstring>
#include <map>

namespace QVB {

namespace {

using Body = void (*)(CCorvelExecuter* executer, TreeNode* call);

class CoreGlobal final : public CorvelUserFn {
public:
    CoreGlobal(const char* name, bool returnsValue, int32_t argCount, bool lowerCase, Body body)
        : CorvelUserFn(name, returnsValue, argCount, lowerCase), m_body(body) {}
    void Run(CCorvelExecuter* executer, TreeNode* call) override {
        if (m_argCount >= 0 && static_cast<int32_t>(call->ChildCount()) != m_argCount)
            return;
        m_body(executer, call);
    }

private:
    Body m_body;
};

// ---------------------------------------------------------------------
// Argument helpers

size_t Count(TreeNode* call) {
    return call->ChildCount();
}

CVVal& Arg(CCorvelExecuter* executer, TreeNode* call, size_t n) {
    return executer->EvalArg(call, n);
}

void SetString(TreeNode* call, const CNorqString& text) {
    CVVal v;
    v.SetString(text);
    call->SetResult(v);
}

void SetInt(TreeNode* call, int32_t n) {
    call->SetResult(CVVal(n));
}

void SetBool(TreeNode* call, bool b) {
    call->SetResult(CVVal::FromBool(b));
}

// ---------------------------------------------------------------------
// ECMAScript conversions

void Boolean(CCorvelExecuter* ex, TreeNode* call) {
    SetBool(call, Count(call) > 0 && Arg(ex, call, 1).ToBool());
}

void Number(CCorvelExecuter* ex, TreeNode* call) {
    CVVal v(0);
    if (Count(call) > 0)
        v.ToNumeric(Arg(ex, call, 1), false);
    call->SetResult(v);
}

void String(CCorvelExecuter* ex, TreeNode* call) {
    CNorqString text;
    for (size_t i = 1; i <= Count(call); ++i)
        text.append(Arg(ex, call, i).GetString(ex));
    SetString(call, text);
}

void ParseInt(CCorvelExecuter* ex, TreeNode* call) {
    CVVal v;
    if (Count(call) == 1) {
        v.ToNumeric(Arg(ex, call, 1), true);
    } else if (Count(call) == 2) {
        CVVal text(Arg(ex, call, 1));
        v.ParseIntRadix(text, Arg(ex, call, 2));
    } else {
        return;
    }
    call->SetResult(v);
}

void IsNaN(CCorvelExecuter* ex, TreeNode* call) {
    SetBool(call, Count(call) == 0 || Arg(ex, call, 1).IsNaN());
}

void IsFinite(CCorvelExecuter* ex, TreeNode* call) {
    SetBool(call, Count(call) == 0 || Arg(ex, call, 1).IsFinite());
}

// ---------------------------------------------------------------------
// URI coding

const char kUriKept[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                        "!#$&'()*+,-./:;=?@_~";
const char kUriComponentKept[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                 "!'()*-._~";

void PercentEncode(CCorvelExecuter* ex, TreeNode* call, const char* kept) {
    CNorqString text = Arg(ex, call, 1).GetString(ex);
    RepairUtf8(text);
    static const char kHex[] = "0123456789ABCDEF";
    CNorqString out;
    for (unsigned char c : text) {
        if (c != 0 && std::strchr(kept, c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    SetString(call, out);
}

void EncodeUri(CCorvelExecuter* ex, TreeNode* call) {
    PercentEncode(ex, call, kUriKept);
}

void EncodeUriComponent(CCorvelExecuter* ex, TreeNode* call) {
    PercentEncode(ex, call, kUriComponentKept);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every "%" with two hexadecimal digits becomes its byte, except "%00",
// which stays as it is (a NUL byte would cut the text short in every C
// interface it reaches). A "%" without two digits stays too.
void DecodeUri(CCorvelExecuter* ex, TreeNode* call) {
    const CNorqString text = Arg(ex, call, 1).GetString(ex);
    CNorqString out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    SetString(call, out);
}

void FromCharCode(CCorvelExecuter* ex, TreeNode* call) {
    CNorqString out;
    for (size_t i = 1; i <= Count(call); ++i) {
        const uint32_t code = static_cast<uint32_t>(Arg(ex, call, i).ToInt()) & 0xFFFFu;
        if (code == 0)
            continue;
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    SetString(call, out);
}

// ---------------------------------------------------------------------
// JSON

void JsonStringify(CCorvelExecuter* ex, TreeNode* call) {
    if (Count(call) == 0)
        return;
    CVVal value(Arg(ex, call, 1));
    JsonContext context;
    if (Count(call) >= 2)
        context.SetReplacer(Arg(ex, call, 2));
    if (Count(call) >= 3)
        context.SetIndentation(Arg(ex, call, 3));
    CNorqString text;
    if (value.IsObject())
        WriteJson(text, value, false, &context, ex);
    else
        text = value.GetString(ex);
    SetString(call, text);
}

void JsonParse(CCorvelExecuter* ex, TreeNode* call) {
    if (Count(call) == 0)
        return;
    const CNorqString text = Arg(ex, call, 1).GetString(ex);
    CVVal value;
    if (!ReadJsonLiteral(text, value, ex))
        value.SetAtom(GetValueAtoms().undefinedAtom);
    call->SetResult(value);
}

void ObjectFromJson(CCorvelExecuter* ex, TreeNode* call) {
    const CNorqString text = Arg(ex, call, 1).GetString(ex);
    CVVal value;
    if (ReadJsonLiteral(text, value, ex))
        call->SetResult(value);
}

void JsonOrderedObject(CCorvelExecuter* ex, TreeNode* call) {
    const bool previous = g_corvelSwitches.jsonObjectOrdered;
    g_corvelSwitches.jsonObjectOrdered = Arg(ex, call, 1).ToBool();
    SetBool(call, previous);
}

// ---------------------------------------------------------------------
// Build information

void ScriptVer(CCorvelExecuter*, TreeNode* call) {
    SetInt(call, 20813);
}
void MultithreadBuild(CCorvelExecuter*, TreeNode* call) {
    SetInt(call, 0);
}
void IsX86(CCorvelExecuter*, TreeNode* call) {
    SetBool(call, true);
}
void IsX64(CCorvelExecuter*, TreeNode* call) {
    SetBool(call, false);
}
void CompileOptions(CCorvelExecuter*, TreeNode* call) {
    SetString(call, "[\"BETATEST\",\"QVS_OBJECTS\",\"RTF_TEMPLATE\",\"QVSTECHVAL\",\"TEXTDB\","
                    "\"OBSOLETE_FN\",\"XML_TEMPLATES\",\"PROCESS_SCRIPT\",\"ARCH_X86\"]");
}

} // namespace

// The registrations (name, returns a value, argument count, lower-cased).
namespace {
CoreGlobal s_coreGlobals[] = {
    // ECMAScript conversions and URI coding.
    {"Boolean", true, -1, false, Boolean},
    {"Number", true, -1, false, Number},
    {"String", true, -1, false, String},
    {"parseFloat", true, 1, false, Number},
    {"parseInt", true, -1, false, ParseInt},
    {"isNaN", true, -1, false, IsNaN},
    {"isFinite", true, -1, false, IsFinite},
    {"encodeURI", true, 1, false, EncodeUri},
    {"encodeURIComponent", true, 1, false, EncodeUriComponent},
    {"decodeURI", true, 1, false, DecodeUri},
    {"decodeURIComponent", true, 1, false, DecodeUri},
    {"String.fromCharCode", true, -1, false, FromCharCode},
    // JSON.
    {"JSON.stringify", true, -1, false, JsonStringify},
    {"JSON.parse", true, -1, false, JsonParse},
    {"JSON.orderedObject", true, 1, false, JsonOrderedObject},
    {"Object.fromJSON", true, 1, false, ObjectFromJson},
    // Build information.
    {"script_ver", false, 0, true, ScriptVer},
    {"multithread_build", false, 0, true, MultithreadBuild},
    {"is_x86", false, 0, true, IsX86},
    {"is_x64", false, 0, true, IsX64},
    {"compile_options", true, 0, true, CompileOptions},
};
} // namespace

void LinkEcmaGlobals() {}

} // namespace QVB
