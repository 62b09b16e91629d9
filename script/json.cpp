// Text forms of script values: string conversion, the JSON writer and the
// literal-only JSON reader.
#include "script/json.h"

#include "foundation/nesting_limit.h"
#include "script/engine.h"
#include "script/executer.h"
#include "script/function.h"
#include "script/language_mode.h"
#include "script/lexer.h"
#include "script/object_runtime.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace QVB {

namespace {

struct JsonAtoms {
    int32_t toJSON, toString, storedObjectType, jsonOrder;
};
const JsonAtoms& Keys() {
    static const JsonAtoms atoms{KeyToAtom("toJSON"), KeyToAtom("toString"),
                                 KeyToAtom("__stored_object_type"), KeyToAtom("__json_order")};
    return atoms;
}

// A member function of the object that a script or native class defined
// (value methods do not count), found without the global scope.
IFunction* OwnFunction(const CVVal& value, int32_t atom) {
    Symt* table = value.GetObject();
    if (!table)
        return nullptr;
    CVVal* member = table->FindOwnProperty(CombineKey(atom, 0), 0);
    if (!member || !member->IsFunction())
        return nullptr;
    IFunction* fn = member->GetFunction();
    return fn->RuntimeType() == FunctionType::CVValFunction ? nullptr : fn;
}

void AppendQuoted(CNorqString& out, const char* text, size_t length) {
    out.push_back('"');
    JsonEscape(text, length, out);
    out.push_back('"');
}

void AppendQuoted(CNorqString& out, const CNorqString& text) {
    AppendQuoted(out, text.data(), text.size());
}

void AppendInt(CNorqString& out, int32_t n) {
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, static_cast<size_t>(r.ptr - digits));
}

// The quoted key of a member: a name, or an index's number.
void AppendQuotedKey(CNorqString& out, int32_t key, JsonContext* context) {
    if (key >= 0) {
        out.push_back('"');
        AppendInt(out, key);
        out.push_back('"');
        return;
    }
    AppendQuoted(out, context ? context->KeyName(key) : AtomToKey(key));
}

// A number as its string conversion gives it, without making the value
// keep that text (a table's numbers stay as they are).
void AppendNumber(CNorqString& out, const CVVal& value) {
    if (value.HasTextForm()) {
        out.append(value.GetString());
    } else if (value.IsInt()) {
        AppendInt(out, value.RawInt());
    } else if (const double d = value.RawDouble();
               d == std::trunc(d) && std::fabs(d) < 1e9 && !(d == 0 && std::signbit(d))) {
        // A whole double below 10^9 has the same digits in "%.15g" as an
        // integer (-0 keeps its sign there).
        AppendInt(out, static_cast<int32_t>(d));
    } else {
        CNorqString text;
        CVVal::NumberToText(d, text);
        out.append(text);
    }
}

// Calls a function with the object as `this` and no arguments.
bool CallOnObject(IFunction* fn, const CVVal& object, CVVal& result, CCorvelExecuter* executer) {
    if (!executer)
        return false;
    CVVal self(object);
    return executer->CallFunction(fn, result, &self);
}

// Writes a member or element. Objects are written from a copy: the
// replacer's scratch value is reused by nested members, and a toJSON or
// replacer call may change the table that holds the value. Other values run
// no script while they are written.
bool WriteMemberValue(CNorqString& out, const CVVal& value, bool writeClass, JsonContext* context,
                      CCorvelExecuter* executer) {
    if (!value.IsObjectOrFunction())
        return WriteJsonValue(out, value, writeClass, context, executer);
    CVVal copy(value);
    return WriteJsonValue(out, copy, writeClass, context, executer);
}

bool WriteArray(CNorqString& out, const CVVal& value, bool writeClass, JsonContext* context,
                CCorvelExecuter* executer) {
    Symt* table = value.GetObject();
    out.append(context ? context->Open(true) : "[");
    const int32_t length = table->ArrayLength();
    CVVal undefinedValue;
    undefinedValue.SetUndefined();
    for (int32_t i = 0; i < length; ++i) {
        if (i > 0)
            out.append(",\n");
        const CVVal* element = table->FindEntry(i);
        if (!element)
            element = &undefinedValue;
        if (context) {
            if (const CVVal* replaced = context->Replace(executer, &value, i, true, *element))
                element = replaced;
            context->AppendIndent(out);
        }
        WriteMemberValue(out, *element, writeClass, context, executer);
    }
    if (context)
        context->Close(true, out);
    else
        out.push_back(']');
    return true;
}

// The members of an object in key order: its own entries, then those its
// prototypes add (as Symt::ListKeys lists them for the writer).
class MemberList {
public:
    using Member = std::pair<int32_t, const CVVal*>;

    explicit MemberList(const Symt& table) {
        if (!InheritsMembers(table)) {
            // Own entries are kept in key order already.
            const Symt::EntryList& entries = table.Entries();
            m_members.reserve(entries.size());
            for (const Symt::Entry& e : entries)
                m_members.emplace_back(table.PropertyKey(e), e.value);
            return;
        }
        std::map<int32_t, const CVVal*> listed;
        table.ListKeys(listed, false, false, true, false);
        m_members.assign(listed.begin(), listed.end());
    }
    MemberList() = default;

    std::vector<Member>& Members() { return m_members; }

private:
    // Whether a prototype of the table has entries of its own that the
    // listing would add (the walk of ListKeys without class objects).
    static bool InheritsMembers(const Symt& table) {
        const Symt* p = table.PrototypeTable();
        for (int depth = 0; p && p != &table && depth < 256; ++depth, p = p->PrototypeTable()) {
            if (p->TestFlag(Symt::kFlagClassObject))
                return false;
            if (p->EntryCount() != 0)
                return true;
        }
        return false;
    }

    std::vector<Member> m_members;
};

bool WriteObject(CNorqString& out, const CVVal& value, bool writeClass, JsonContext* context,
                 CCorvelExecuter* executer) {
    Symt* table = value.GetObject();
    const JsonAtoms& keys = Keys();
    const bool pretty = context && context->pretty;
    out.append(context ? context->Open(false) : "{");
    bool first = true;
    bool classWritten = false;
    const int32_t classKey = table->GetClassKey();
    if (writeClass && table->TestFlag(Symt::kFlagTyped) && classKey != 0 &&
        classKey != GetValueAtoms().objectAtom) {
        if (pretty)
            context->AppendIndent(out);
        out.push_back('"');
        out.append("__stored_object_type");
        out.append(pretty ? "\": " : "\":");
        AppendQuoted(out, AtomToKey(classKey));
        classWritten = true;
        first = false;
    }

    // The members in key order, or in the order of "__json_order".
    MemberList list;
    const CVVal* order =
        g_corvelSwitches.jsonObjectOrdered ? table->FindEntry(keys.jsonOrder) : nullptr;
    if (order && order->IsObject() && order->GetObject()->IsArray()) {
        Symt* orderList = order->GetObject();
        const int32_t n = orderList->ArrayLength();
        for (int32_t i = 0; i < n; ++i) {
            const CVVal* element = orderList->FindEntry(i);
            if (!element)
                continue;
            const int32_t key = element->ToPropertyKey(false);
            if (const CVVal* member = table->FindOwnProperty(key, 0))
                list.Members().emplace_back(key, member);
        }
    } else {
        list = MemberList(*table);
    }

    for (const auto& [key, memberValue] : list.Members()) {
        if ((key == keys.storedObjectType && classWritten) || key == keys.jsonOrder)
            continue;
        const CVVal* member = memberValue;
        if (context && !context->AllowsKey(key))
            continue;
        if (context)
            if (const CVVal* replaced = context->Replace(executer, &value, key, key >= 0, *member))
                member = replaced;
        if (member->IsFunction() || member->IsUndefined())
            continue;
        // Written in place; a value that writes nothing takes its key and
        // separator back out.
        const size_t mark = out.size();
        if (!first)
            out.append(",\n");
        if (pretty)
            context->AppendIndent(out);
        AppendQuotedKey(out, key, context);
        out.append(pretty ? ": " : ":");
        if (!WriteMemberValue(out, *member, writeClass, context, executer)) {
            out.resize(mark);
            continue;
        }
        first = false;
    }
    if (context)
        context->Close(false, out);
    else
        out.push_back('}');
    return true;
}

} // namespace

// ---------------------------------------------------------------------
// JsonContext

void JsonContext::SetIndentation(const CVVal& space) {
    indentation.clear();
    if (space.IsNumber()) {
        const double n = space.ToNumber();
        if (n >= 1)
            indentation.assign(static_cast<size_t>(std::min(n, 10.0)), ' ');
    } else {
        indentation = space.GetString();
    }
    pretty = !indentation.empty();
}

void JsonContext::SetReplacer(const CVVal& value) {
    if (value.IsFunction()) {
        replacer = value.GetFunction();
        return;
    }
    Symt* table = value.GetObject();
    if (!table || !table->IsArray())
        return;
    const int32_t n = table->ArrayLength();
    for (int32_t i = 0; i < n; ++i) {
        const CVVal* element = table->FindEntry(i);
        if (element && !element->IsFunction())
            keyFilter.insert(element->ToPropertyKey(false));
    }
    hasKeyFilter = !keyFilter.empty();
}

const char* JsonContext::Open(bool array) {
    ++depth;
    if (pretty)
        return array ? "[\n" : "{\n";
    return array ? "[" : "{";
}

void JsonContext::Close(bool array, CNorqString& out) {
    --depth;
    if (pretty) {
        out.push_back('\n');
        AppendIndent(out);
    }
    out.push_back(array ? ']' : '}');
}

void JsonContext::AppendIndent(CNorqString& out) {
    if (!pretty)
        return;
    if (m_indentDepth != depth) {
        m_indentCache.clear();
        for (int32_t i = 0; i < depth; ++i)
            m_indentCache.append(indentation);
        m_indentDepth = depth;
    }
    out.append(m_indentCache);
}

const CNorqString& JsonContext::KeyName(int32_t atom) {
    // The registry keeps each name's text in place while keys are written.
    KeySlot& slot = m_keys[static_cast<uint32_t>(atom) % 64];
    if (slot.atom != atom || !slot.text) {
        slot.atom = atom;
        slot.text = &AtomToKey(atom);
    }
    return *slot.text;
}

const CVVal* JsonContext::CallReplacer(CCorvelExecuter* executer, const CVVal* holder,
                                       int32_t key, bool keyIsIndex, const CVVal& value) {
    if (!executer)
        return nullptr;
    if (!keyIsIndex)
        m_key.SetString(AtomToKey(key));
    else if (key < 0)
        m_key.SetEmptyString();
    else
        m_key.SetInt(key);
    CVVal self;
    if (holder)
        self = *holder;
    CVVal argument(value);
    if (!executer->CallFunction(replacer, m_replaced, holder ? &self : nullptr, &m_key, &argument))
        m_replaced.SetUndefined();
    return &m_replaced;
}

// ---------------------------------------------------------------------
// Writing

void JsonEscape(const char* text, size_t length, CNorqString& out, bool allControls) {
    // Runs of plain characters are appended whole.
    // 1: always escaped, 2: a control character, escaped with allControls.
    static const auto kinds = [] {
        std::array<uint8_t, 256> k{};
        for (int c = 0; c < 0x20; ++c)
            k[static_cast<size_t>(c)] = 2;
        for (unsigned char c : {'\\', '"', '\r', '\n', '\t'})
            k[c] = 1;
        return k;
    }();
    const uint8_t stop = allControls ? 3 : 1;
    const char* run = text;
    const char* const end = text + length;
    for (const char* p = text; p < end; ++p) {
        if ((kinds[static_cast<unsigned char>(*p)] & stop) == 0)
            continue;
        const char c = *p;
        const char* escape;
        char control[7];
        switch (c) {
        case '\\':
            escape = "\\\\";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '"':
            escape = "\\\"";
            break;
        default:
            if (!allControls || static_cast<unsigned char>(c) >= 0x20)
                continue;
            static const char hex[] = "0123456789abcdef";
            std::memcpy(control, "\\u00", 4);
            control[4] = hex[(c >> 4) & 0xF];
            control[5] = hex[c & 0xF];
            control[6] = 0;
            escape = control;
        }
        out.append(run, static_cast<size_t>(p - run));
        out.append(escape);
        run = p + 1;
    }
    out.append(run, static_cast<size_t>(end - run));
}

bool WriteJson(CNorqString& out, const CVVal& value, bool writeClass, JsonContext* context,
               CCorvelExecuter* executer) {
    if (value.IsObject() && context) {
        if (const CVVal* replaced = context->Replace(executer, nullptr, -1, true, value)) {
            CVVal copy(*replaced);
            return WriteJsonValue(out, copy, writeClass, context, executer);
        }
    }
    return WriteJsonValue(out, value, writeClass, context, executer);
}

bool WriteJsonValue(CNorqString& out, const CVVal& value, bool writeClass, JsonContext* context,
                    CCorvelExecuter* executer) {
    if (!executer)
        executer = CCorvelExecuter::Current();
    const bool nullForUnsupported = context && context->nullForUnsupported;
    switch (value.BaseType()) {
    case kTypeNull:
        out.append("null");
        return true;
    case kTypeBool:
        out.append(value.ToBool() ? "true" : "false");
        return true;
    case kTypeString:
        AppendQuoted(out, value.GetString());
        return true;
    case kTypeInt:
    case kTypeDouble:
        if (nullForUnsupported && !std::isfinite(value.ToNumber()))
            out.append("null");
        else
            AppendNumber(out, value);
        return true;
    default:
        break;
    }
    Symt* table = value.GetObject();
    if (!table) {
        if (nullForUnsupported) {
            out.append("null");
            return true;
        }
        return false;
    }
    // A table already being written (a cycle) writes nothing, and the
    // member that holds it is dropped.
    if (!table->EnterGuard())
        return false;
    CNestingLevel level;
    if (!level.Allowed()) {
        table->LeaveGuard();
        return false;
    }
    if (IFunction* fn = OwnFunction(value, Keys().toJSON)) {
        CVVal result;
        if (CallOnObject(fn, value, result, executer))
            WriteJsonValue(out, result, writeClass, context, executer);
    } else if (table->IsArray()) {
        WriteArray(out, value, writeClass, context, executer);
    } else {
        WriteObject(out, value, writeClass, context, executer);
    }
    table->LeaveGuard();
    return true;
}

// ---------------------------------------------------------------------
// String conversion

namespace {

// The source text of a script function: from its keyword to its end.
bool FunctionSourceText(IFunction* fn, CNorqString& out) {
    if (fn->RuntimeType() != FunctionType::ScriptFn &&
        fn->RuntimeType() != FunctionType::ScriptClosureFn)
        return false;
    TreeNode* definition = fn->Node();
    TreeNode* holder = definition ? definition->GetParent() : nullptr;
    if (!holder || holder->RuntimeType() != NodeClass::Function)
        return true;
    const auto* node = static_cast<const Node_Function*>(holder);
    ExecuterHost* host = GetExecuterHost();
    const CNorqString* text = host ? host->UnitText(definition->GetScriptKey()) : nullptr;
    if (text && node->m_textStart >= 0 && node->m_textStart <= node->m_textEnd &&
        static_cast<size_t>(node->m_textEnd) <= text->size())
        out.append(*text, static_cast<size_t>(node->m_textStart),
                   static_cast<size_t>(node->m_textEnd - node->m_textStart));
    return true;
}

} // namespace

void ObjectToText(CNorqString& out, const CVVal& value, CCorvelExecuter* executer) {
    if (!executer)
        executer = CCorvelExecuter::Current();
    Symt* table = value.GetObject();
    if (!table) {
        if (!value.IsFunction() && !value.IsUndefined())
            out.append(value.GetString(executer));
        return;
    }
    if (IFunction* fn = OwnFunction(value, Keys().toString)) {
        // A table already being converted (a cycle through toString) gives
        // nothing the second time.
        if (!table->EnterGuard())
            return;
        CVVal result;
        if (CallOnObject(fn, value, result, executer))
            out.append(result.GetString(executer));
        table->LeaveGuard();
        return;
    }
    if (table->IsArray()) {
        // The text of an array nested past the limit ends there.
        CNestingLevel level;
        if (!level.Allowed() || !table->EnterGuard())
            return;
        const int32_t length = table->ArrayLength();
        for (int32_t i = 0; i < length; ++i) {
            if (i > 0)
                out.push_back(',');
            if (const CVVal* element = table->FindEntry(i))
                ObjectToText(out, *element, executer);
        }
        table->LeaveGuard();
        return;
    }
    if (value.IsFunction() && FunctionSourceText(value.GetFunction(), out))
        return;
    out.append("[object ");
    out.append(AtomToKey(table->GetClassKey()));
    out.push_back(']');
}

namespace {
struct ObjectToTextInstaller {
    ObjectToTextInstaller() {
        g_objectToText = [](const CVVal& value, CNorqString& out, CCorvelExecuter* executer) {
            ObjectToText(out, value, executer);
        };
    }
} s_installObjectToText;
} // namespace

// ---------------------------------------------------------------------
// The literal-only reader

namespace {

class JsonLiteralReader {
public:
    JsonLiteralReader(const char* text, size_t length, CCorvelExecuter* executer)
        : m_source("__json", CNorqString(std::string(text, length))), m_executer(executer) {
        m_lexer.Attach(&m_source);
        Next();
    }

    bool ReadAll(CVVal& out) {
        if (!ReadValue(out))
            return false;
        return m_token.code == Tok::Eof;
    }

private:
    void Next() { m_lexer.ReadToken(m_token, true); }

    static bool IsPlainWord(const CNorqString& text) {
        if (text.empty())
            return false;
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const bool ok =
                std::isalpha(c) || c == '_' || c == '$' || c >= 0x80 || (i > 0 && std::isdigit(c));
            if (!ok)
                return false;
        }
        return true;
    }

    bool ReadNumber(CVVal& out) {
        bool negative = false;
        if (m_token.code == '-' || m_token.code == '+') {
            negative = m_token.code == '-';
            Next();
        }
        switch (m_token.code) {
        case Tok::Number:
            out = m_token.value;
            break;
        case Tok::NaN:
            out = CVVal(std::numeric_limits<double>::quiet_NaN());
            break;
        case Tok::Infinity:
            out = CVVal(std::numeric_limits<double>::infinity());
            break;
        default:
            return false;
        }
        if (negative) {
            if (out.IsInt() && out.RawInt() != std::numeric_limits<int32_t>::min())
                out.SetInt(-out.RawInt());
            else
                out.SetDouble(-out.ToNumber());
        }
        Next();
        return true;
    }

    bool ReadValue(CVVal& out) {
        switch (m_token.code) {
        case Tok::LBrace: {
            // Texts nested past the limit fail instead of exhausting the stack.
            CNestingLevel level;
            return level.Allowed() && ReadObject(out);
        }
        case '[': {
            CNestingLevel level;
            return level.Allowed() && ReadArray(out);
        }
        case Tok::String:
            out.SetString(m_token.text);
            Next();
            return true;
        case Tok::True:
        case Tok::False:
        case Tok::Null:
        case Tok::Undefined:
            out = CVVal::FromAtom(KeyToAtom(m_token.text));
            Next();
            return true;
        default:
            return ReadNumber(out);
        }
    }

    bool ReadObject(CVVal& out) {
        CVVal object;
        object.NewObjectWithPrototype(GetValueAtoms().objectAtom, m_executer);
        Symt* table = object.GetObject();
        Next(); // {
        while (m_token.code != Tok::RBrace) {
            int32_t key;
            if (m_token.code == Tok::String ||
                (m_token.code != Tok::Number && IsPlainWord(m_token.text)))
                key = KeyToAtom(m_token.text);
            else if (m_token.code == Tok::Number)
                key = KeyToAtom(m_token.text);
            else
                return false;
            Next();
            if (m_token.code != ':')
                return false;
            Next();
            CVVal value;
            if (!ReadValue(value))
                return false;
            if (key == GetAtoms().storedObjectType && m_executer) {
                const int32_t classKey = KeyToAtom(value.GetString());
                table->SetOwnProperty(key, value, Symt::kTake);
                m_executer->ObjectRuntime().SetClassByName(object, classKey);
            } else {
                table->SetOwnProperty(key, value, Symt::kTake);
            }
            if (m_token.code != ',')
                break;
            Next();
        }
        if (m_token.code != Tok::RBrace)
            return false;
        Next();
        out.MoveFrom(object);
        return true;
    }

    bool ReadArray(CVVal& out) {
        CVVal array;
        array.NewObjectWithPrototype(GetValueAtoms().arrayAtom, m_executer);
        Symt* table = array.GetObject();
        Next(); // [
        int32_t index = 0;
        while (m_token.code != ']') {
            CVVal value;
            if (m_token.code == ',') {
                // An empty element.
                value = CVVal::FromAtom(GetValueAtoms().undefinedAtom);
                table->Insert(index++, value, Symt::kTake);
                Next();
                continue;
            }
            if (!ReadValue(value))
                return false;
            table->Insert(index++, value, Symt::kTake);
            if (m_token.code != ',')
                break;
            Next();
        }
        if (m_token.code != ']')
            return false;
        Next();
        out.MoveFrom(array);
        return true;
    }

    ScriptSource m_source;
    CorvelLexer m_lexer;
    Token m_token;
    CCorvelExecuter* m_executer;
};

// The common form of JSON texts, as the writer makes them, read straight
// from the characters: objects with double-quoted keys, arrays, strings
// with the escapes \n \r \t \f \" \' \/ \\, numbers, true, false and null,
// with blanks and newlines between. At anything else (other escapes,
// comments, words, signs, empty elements, a trailing comma, a stored
// object type, an error) it gives up, and the token reader above reads
// the whole text instead. Whatever this reader accepts, it reads to the
// values the token reader makes of it.
// Members and elements read, of the objects and arrays not yet closed:
// one stack per thread, so that a read allocates for it only when it goes
// deeper or wider than the reads before.
struct JsonPending {
    int32_t key;
    CVVal value;
};
thread_local std::vector<JsonPending> t_jsonPending;

class JsonPlainReader {
public:
    JsonPlainReader(const char* text, size_t length, CCorvelExecuter* executer)
        : m_p(text), m_end(text + length), m_executer(executer), m_pending(t_jsonPending),
          m_pendingStart(m_pending.size()) {}
    ~JsonPlainReader() {
        // A read that gave up leaves its values here.
        m_pending.resize(m_pendingStart);
        if (m_pendingStart == 0 && m_pending.capacity() > kPendingKept)
            std::vector<JsonPending>().swap(m_pending);
    }
    JsonPlainReader(const JsonPlainReader&) = delete;
    JsonPlainReader& operator=(const JsonPlainReader&) = delete;

    // False: not read (the text needs the token reader).
    bool ReadAll(CVVal& out) {
        SkipBlanks();
        if (!ReadValue(out))
            return false;
        SkipBlanks();
        return m_p == m_end;
    }

private:
    void SkipBlanks() {
        // The token reader's blanks (it also skips ';' and a byte-order
        // mark, which this reader leaves to it).
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f')
                ++m_p;
            else
                break;
        }
    }

    bool ReadValue(CVVal& out) {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{': {
            CNestingLevel level;
            return level.Allowed() && ReadObject(out);
        }
        case '[': {
            CNestingLevel level;
            return level.Allowed() && ReadArray(out);
        }
        case '"':
            return ReadString(out);
        case 't':
            return ReadWord("true", GetValueAtoms().trueAtom, out);
        case 'f':
            return ReadWord("false", GetValueAtoms().falseAtom, out);
        case 'n':
            return ReadWord("null", GetValueAtoms().nullAtom, out);
        default:
            return ReadNumber(out);
        }
    }

    bool ReadWord(const char* word, int32_t atom, CVVal& out) {
        const size_t n = std::strlen(word);
        if (static_cast<size_t>(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        // What follows must end the value (checked by the caller): "trueX",
        // "null.x" and the like are the token reader's.
        out = CVVal::FromAtom(atom);
        return true;
    }

    static bool IsNumberChar(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '.' || c == '+' || c == '-' || c == '_';
    }

    bool ReadNumber(CVVal& out) {
        const bool negative = *m_p == '-';
        const char* start = negative ? m_p + 1 : m_p;
        if (start == m_end || *start < '0' || *start > '9')
            return false;
        const char* run = start;
        while (run < m_end && IsNumberChar(*run))
            ++run;
        const size_t length = static_cast<size_t>(run - start);
        if (length <= 9 && *start != '0') {
            // Plain decimal digits: an integer.
            int32_t v = 0;
            size_t i = 0;
            for (; i < length && start[i] >= '0' && start[i] <= '9'; ++i)
                v = v * 10 + (start[i] - '0');
            if (i == length) {
                out.SetInt(negative ? -v : v);
                m_p = run;
                return true;
            }
        }
        if (length == 1 && *start == '0') {
            out.SetInt(0);
            m_p = run;
            return true;
        }
        // The number reader sees the literal's characters as it would in
        // the text: every character it can take is in the run.
        char literal[64];
        if (length >= sizeof literal)
            return false;
        std::memcpy(literal, start, length);
        literal[length] = 0;
        const int used = ReadNumberLiteral(literal, out);
        if (used <= 0)
            return false;
        if (negative) {
            if (out.IsInt() && out.RawInt() != std::numeric_limits<int32_t>::min())
                out.SetInt(-out.RawInt());
            else
                out.SetDouble(-out.ToNumber());
        }
        m_p = start + used;
        return true;
    }

    // A double-quoted string at the read position: its text, or false.
    bool ScanString(CNorqString& text) {
        const char* p = m_p + 1;
        const char* begin = p;
        while (p < m_end && *p != '"' && *p != '\\')
            ++p;
        if (p == m_end)
            return false;
        text.assign(begin, static_cast<size_t>(p - begin));
        while (*p != '"') {
            // At a backslash.
            if (++p == m_end)
                return false;
            switch (*p) {
            case 'n':
                text.push_back('\n');
                break;
            case 'r':
                text.push_back('\r');
                break;
            case 't':
                text.push_back('\t');
                break;
            case 'f':
                text.push_back('\f');
                break;
            case '"':
            case '\'':
            case '/':
            case '\\':
                text.push_back(*p);
                break;
            default:
                return false;
            }
            begin = ++p;
            while (p < m_end && *p != '"' && *p != '\\')
                ++p;
            if (p == m_end)
                return false;
            text.append(begin, static_cast<size_t>(p - begin));
        }
        m_p = p + 1;
        return true;
    }

    bool ReadString(CVVal& out) {
        // Without escapes the text is taken straight from the input.
        const char* begin = m_p + 1;
        if (const char* close = PlainStringEnd(begin)) {
            SetText(out, begin, static_cast<size_t>(close - begin));
            m_p = close + 1;
            return true;
        }
        if (!ScanString(m_text))
            return false;
        out.SetString(m_text);
        return true;
    }

    // A string value. Short texts seen before in this read share that
    // value's text, as copies of a string do (lists repeat their words).
    void SetText(CVVal& out, const char* text, size_t size) {
        if (size == 0 || size > kSharedTextLimit || text[0] == 0) {
            out.SetBytes(text, size);
            return;
        }
        if (!UseCaches()) {
            out.SetBytes(text, size);
            return;
        }
        const uint32_t hash =
            static_cast<uint32_t>(HashKey(text, static_cast<int32_t>(size))) * 2654435761u;
        CVVal& slot = m_caches->texts[hash >> (32 - kTextBits)];
        if (slot.IsString()) {
            const CNorqString& known = slot.GetString();
            if (known.size() == size && std::memcmp(known.data(), text, size) == 0) {
                out = slot;
                return;
            }
        }
        out.SetBytes(text, size);
        slot = out;
    }

    // The atom of a key text. Objects of one text repeat their keys, so
    // the texts registered last are remembered by their hash (which is the
    // atom) and registered once.
    int32_t KeyAtom(const char* text, size_t size) {
        const int32_t length = static_cast<int32_t>(size);
        if (!UseCaches())
            return KeyToAtom(text, length);
        const int32_t hash = HashKey(text, length);
        KeySlot& slot =
            m_caches->keys[(static_cast<uint32_t>(hash) * 2654435761u) >> (32 - kKeyBits)];
        if (slot.filled && slot.atom == hash && slot.text.size() == size &&
            std::memcmp(slot.text.data(), text, size) == 0)
            return slot.atom;
        slot.atom = KeyToAtom(text, length);
        slot.text.assign(text, size);
        slot.filled = true;
        return slot.atom;
    }

    // Whether the key and text caches are in use: from the 32nd key or
    // string of a read on, so that short texts do not pay for them.
    bool UseCaches() {
        if (m_caches)
            return true;
        if (++m_uncachedReads < 32)
            return false;
        m_caches = std::make_unique<Caches>();
        return true;
    }

    // The closing quote of a string without escapes that starts at begin
    // (after its opening quote), or null.
    const char* PlainStringEnd(const char* begin) const {
        const char* p = begin;
        while (p < m_end && *p != '"' && *p != '\\')
            ++p;
        return p < m_end && *p == '"' ? p : nullptr;
    }

    bool ReadObject(CVVal& out) {
        CVVal object;
        object.NewObjectWithPrototype(GetValueAtoms().objectAtom, m_executer);
        Symt* table = object.GetObject();
        // The members wait on the reader's stack until the object is read,
        // so that the table is sized once.
        const size_t base = m_pending.size();
        ++m_p; // {
        SkipBlanks();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            out.MoveFrom(object);
            return true;
        }
        for (;;) {
            if (m_p == m_end || *m_p != '"')
                return false;
            int32_t key;
            const char* begin = m_p + 1;
            const char* close = PlainStringEnd(begin);
            if (close) {
                key = KeyAtom(begin, static_cast<size_t>(close - begin));
                m_p = close + 1;
            } else {
                if (!ScanString(m_text))
                    return false;
                key = KeyAtom(m_text.data(), m_text.size());
            }
            // Naming the class may load it: the token reader does that once.
            if (key == GetAtoms().storedObjectType)
                return false;
            SkipBlanks();
            if (m_p == m_end || *m_p != ':')
                return false;
            ++m_p;
            SkipBlanks();
            CVVal value;
            if (!ReadValue(value))
                return false;
            m_pending.push_back(JsonPending{key, std::move(value)});
            const Separator next = AfterElement('}');
            if (next == Separator::kBad)
                return false;
            if (next == Separator::kClose)
                break;
        }
        ++m_p; // }
        table->Reserve(m_pending.size() - base);
        for (size_t i = base; i < m_pending.size(); ++i)
            table->SetOwnProperty(m_pending[i].key, m_pending[i].value, Symt::kTake);
        m_pending.resize(base);
        out.MoveFrom(object);
        return true;
    }

    // What follows a member or element: a comma (consumed, with the blanks
    // after it), the closing bracket (left for the caller), or anything else.
    enum class Separator { kNext, kClose, kBad };
    Separator AfterElement(char close) {
        SkipBlanks();
        if (m_p == m_end)
            return Separator::kBad;
        if (*m_p == close)
            return Separator::kClose;
        if (*m_p != ',')
            return Separator::kBad;
        ++m_p;
        SkipBlanks();
        return Separator::kNext;
    }

    bool ReadArray(CVVal& out) {
        CVVal array;
        array.NewObjectWithPrototype(GetValueAtoms().arrayAtom, m_executer);
        Symt* table = array.GetObject();
        ++m_p; // [
        SkipBlanks();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            out.MoveFrom(array);
            return true;
        }
        const size_t base = m_pending.size();
        for (;;) {
            CVVal value;
            if (!ReadValue(value))
                return false;
            m_pending.push_back(JsonPending{0, std::move(value)});
            const Separator next = AfterElement(']');
            if (next == Separator::kBad)
                return false;
            if (next == Separator::kClose)
                break;
        }
        ++m_p; // ]
        table->Reserve(m_pending.size() - base);
        for (size_t i = base; i < m_pending.size(); ++i)
            table->Insert(static_cast<int32_t>(i - base), m_pending[i].value, Symt::kTake);
        m_pending.resize(base);
        out.MoveFrom(array);
        return true;
    }

    const char* m_p;
    const char* m_end;
    CCorvelExecuter* m_executer;
    CNorqString m_text; // the string being read (its buffer is reused)

    std::vector<JsonPending>& m_pending;
    const size_t m_pendingStart;
    static constexpr size_t kPendingKept = 4096;

    struct KeySlot {
        bool filled = false;
        int32_t atom = 0;
        CNorqString text;
    };
    static constexpr uint32_t kKeyBits = 7;
    static constexpr size_t kSharedTextLimit = 32;
    static constexpr uint32_t kTextBits = 8;
    struct Caches {
        KeySlot keys[1u << kKeyBits];
        CVVal texts[1u << kTextBits];
    };
    std::unique_ptr<Caches> m_caches;
    int32_t m_uncachedReads = 0;
};

} // namespace

bool ReadJsonLiteral(const char* text, size_t length, CVVal& out, CCorvelExecuter* executer) {
    if (!text || length == 0)
        return false;
    if (!executer)
        executer = CCorvelExecuter::Current();
    CVVal value;
    {
        JsonPlainReader plain(text, length, executer);
        if (plain.ReadAll(value)) {
            out.MoveFrom(value);
            return true;
        }
    }
    value.SetInt(0);
    JsonLiteralReader reader(text, length, executer);
    if (!reader.ReadAll(value))
        return false;
    out.MoveFrom(value);
    return true;
}

} // namespace QVB
