// The debugger's inspection commands: rows of source positions, the
// variable listing, symbol-table and store reads and writes, evaluation,
// options, and the escaping of texts for the line-oriented protocol.
#include "foundation/key_hash.h"
#include "foundation/key_path.h"
#include "foundation/number_text.h"
#include "foundation/storage_xml.h"
#include "foundation/store.h"
#include "script/debugger.h"
#include "script/executer.h"
#include "script/function.h"
#include "script/object_runtime.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

using QVB::CVVal;

std::atomic<uint32_t> g_debuggerMaxItems{400};

namespace {

// The argument lines of a command: each ends with CRLF; a last line
// without one is kept too. present tells whether a line ended with CRLF.
struct Lines {
    std::vector<CNorqString> text;
    std::vector<bool> ended;
};

// Takes at most wanted lines. The first wanted - 1 must end with CRLF; the last one takes
// everything left, inner CRLFs included. With wanted 2, "x\r\n5\r\n" gives "x" and "5", while
// "x\r\n" gives only "x", since nothing follows it. Empty arguments give no lines, so callers test
// the count before they index.
Lines SplitLines(const CNorqString& arguments, size_t wanted) {
    Lines lines;
    size_t pos = 0;
    while (lines.text.size() + 1 < wanted) {
        const size_t end = arguments.find("\r\n", pos);
        if (end == std::string::npos)
            break;
        lines.text.emplace_back(arguments.substr(pos, end - pos));
        lines.ended.push_back(true);
        pos = end + 2;
    }
    if (pos < arguments.size()) {
        // The last wanted line takes the rest, less a final CRLF.
        CNorqString rest(arguments.substr(pos));
        const bool ended = rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "\r\n") == 0;
        if (ended)
            rest.resize(rest.size() - 2);
        lines.text.push_back(rest);
        lines.ended.push_back(ended);
    }
    return lines;
}

// Escaping keeps a value of several lines on one line of the reply. The limit applies to the raw
// text, before the escapes are added.
CNorqString ValueText(const CVVal& value, int32_t limit) {
    std::ostringstream out;
    CVVal::CorvelValueToText(out, value);
    return EscapeDebugText(CNorqString(out.str()), limit);
}

const char* StoreTypeName(int type) {
    switch (type) {
    case QVS_MAP:
        return "QVS_MAP";
    case QVS_ARRAY:
        return "QVS_ARRAY";
    case QVS_TECHVAL:
        return "QVS_TECHVAL";
    case QVS_BOOL:
        return "QVS_BOOL";
    case QVS_INT:
        return "QVS_INT";
    case QVS_DOUBLE:
        return "QVS_DOUBLE";
    case QVS_STRING:
        return "QVS_STRING";
    case QVS_JSTYPE:
        return "QVS_JSTYPE";
    case QVS_OBJECT:
        return "QVS_OBJECT";
    default:
        return "QVS_UNKNOWN";
    }
}

// Store keys are named by the key registry, unlike the script members of the variable listing,
// whose names come from QVB::AtomToKey.
CNorqString KeyName(int32_t key) {
    return GetKeyRegistry()->GetName(key);
}

} // namespace

// ---------------------------------------------------------------------
// Escaping

CNorqString EscapeDebugText(const CNorqString& text, int32_t limit) {
    // The limit counts source bytes, so the result can be up to twice as long: "a", LF, "b" with
    // limit 2 becomes the three characters a, backslash, n. A limit of 0 or less means no cut.
    const size_t n = limit > 0 ? std::min(text.size(), static_cast<size_t>(limit)) : text.size();
    CNorqString out;
    out.reserve(n + n / 8);
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The backslash forms are those of storage texts (\\, \n, \r; any other
// backslash stays with its character).
CNorqString UnescapeDebugText(const CNorqString& text) {
    return UnescapeStorageText(text);
}

// ---------------------------------------------------------------------
// Rows and sources

int32_t Debugger::RowFromPosition(int32_t position) {
    // Works on m_entry, so the caller must have selected the right script first. The result is a
    // zero-based row, or -1 when the position is negative, lies past the source or has no line
    // feed at or after it.
    if (position < 0 || !m_entry)
        return -1;
    auto cached = m_entry->rowCache.find(position);
    if (cached != m_entry->rowCache.end())
        return cached->second;
    int32_t row = -1;
    const CNorqString& source = m_entry->source;
    if (static_cast<size_t>(position) <= source.size()) {
        const size_t lf = source.find('\n', static_cast<size_t>(position));
        if (lf != std::string::npos) {
            auto line = m_entry->lineOfOffset.find(static_cast<int32_t>(lf + 1));
            row = (line != m_entry->lineOfOffset.end() ? line->second : 0) - 1;
        }
    }
    // Failed lookups are cached as well, so a repeated position costs one map search whatever its
    // result.
    m_entry->rowCache[position] = row;
    return row;
}

void Debugger::LoadSource(const CNorqString& scriptName) {
    CQVSStore& store = GetGlobalStore();
    const CNorqString base = SessionPathFor("DEBUGGER");
    // Drops the whole DEBUGGER branch of the session before CURRENT_SCRIPT is written, so no
    // values of the previous script remain there.
    store.Delete(base);
    CNorqString upper = scriptName;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    store.SetString(JoinStoragePath(base, "CURRENT_SCRIPT"), upper);
    if (m_entry)
        FillEntry(*m_entry, scriptName);
}

// Stores the text and builds the line tables that RowFromPosition and the program listing depend
// on. When the text is missing or empty the entry is left as it was, and loaded is not set.
void Debugger::FillEntry(ScriptEntry& entry, const CNorqString& scriptName) {
    CNorqString text;
    if (!m_host->LoadScriptText(scriptName, text) || text.empty())
        return;
    entry.source = text;
    entry.loaded = true;
    int32_t line = 1;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n')
            continue;
        // The key is where the next line starts, but the value is the number of the line that this
        // LF ends; RowFromPosition relies on exactly this pairing.
        entry.lineOfOffset[static_cast<int32_t>(i + 1)] = line;
        size_t end = i;
        // Strips the CR of a CRLF ending. The bound at start keeps an empty line from eating into
        // the line before it.
        while (end > start && (text[end - 1] == '\r' || text[end - 1] == '\n'))
            --end;
        entry.lineText[line] = CNorqString(text.substr(start, end - start));
        ++line;
        start = i + 1;
    }
}

// ---------------------------------------------------------------------
// Variable listing

CNorqString Debugger::FunctionText(const CVVal& value) {
    // The value must be a function with a definition node, because definition is dereferenced
    // unchecked below; ListVariables makes sure of this before it calls.
    TreeNode* definition = value.GetFunction() ? value.GetFunction()->Node() : nullptr;
    // RowFromPosition reads m_entry, so the function's own script is swapped in for the lookup and
    // the current one put back afterwards. Without the restore, later rows would be computed
    // against the wrong source.
    ScriptEntry* saved = m_entry;
    m_entry = EntryFor(definition->GetScriptKey(), false);
    const int32_t row = RowFromPosition(definition->GetPosition());
    const CNorqString name = m_entry->name;
    m_entry = saved;
    char buffer[64];
    // Rows are zero-based and the text shows one-based lines: row 11 prints as ":12 (function)",
    // and an unknown row of -1 prints as ":0 (function)".
    std::snprintf(buffer, sizeof buffer, ":%d (function)", row + 1);
    return name + buffer;
}

CNorqString Debugger::ListVariables(Symt* table) {
    if (!table)
        return CNorqString();
    // The map sorts the reply by name and holds one line per name. The emplace calls below keep
    // the first of two equal names, while special() overwrites.
    std::map<std::string, CNorqString> listed;
    const size_t limit = g_debuggerMaxItems.load();
    auto isDefinedFunction = [](const CVVal& v) {
        return v.IsFunction() && v.GetFunction()->Node() != nullptr;
    };
    // Only the script's own globals are listed.
    const bool isGlobalScope = m_context && table == m_context->GlobalTable();
    for (const Symt::Entry& e : table->Entries()) {
        // The limit covers the ordinary entries only; the special members further down are added
        // even when it has been reached.
        if (listed.size() >= limit)
            break;
        const CVVal& value = *e.value;
        const int32_t key = table->PropertyKey(e);
        CNorqString name;
        if (e.key >= 0) {
            char buffer[32];
            // A non-negative e.key marks an index. Padding to four digits makes the text order of
            // the map match the numeric order up to 9999, so [0002] comes before [0010].
            std::snprintf(buffer, sizeof buffer, "[%04d]", key);
            name = buffer;
        } else {
            name = QVB::AtomToKey(key);
        }
        if (isGlobalScope && e.key < 0 && QVB::IsInitialGlobal(key))
            continue;
        if (isDefinedFunction(value)) {
            // Bit 4 of the list flags leaves out functions that have a definition; bit 1, tested
            // below, adds the arguments and the closure.
            if (m_listFlags & 4)
                continue;
            // Functions are keyed by name and argument count in legacy
            // mode: the definition keeps the plain name.
            const CNorqString& plain = QVB::AtomToKey(value.GetFunction()->Node()->GetNameKey());
            listed.emplace(plain.empty() ? name : plain, FunctionText(value));
            continue;
        }
        listed.emplace(name, ValueText(value, m_textLimit));
    }
    auto special = [&](const char* name, const CVVal* value) {
        if (!value)
            return;
        listed[name] =
            isDefinedFunction(*value) ? FunctionText(*value) : ValueText(*value, m_textLimit);
    };
    special("constructor", table->GetSpecial(Symt::kConstructor));
    // The prototype is listed only when its class is not the root object, so plain objects do not
    // show one.
    if (Symt* prototype = table->PrototypeTable();
        prototype && prototype->GetClassKey() != QVB::GetAtoms().rootObject)
        special("prototype", table->GetSpecial(Symt::kPrototype));
    special("__qvb_parent", table->GetSpecial(Symt::kParent));
    special("this", table->GetSpecial(Symt::kThis));
    if (m_listFlags & 1) {
        special("arguments", table->GetSpecial(Symt::kArguments));
        // The outer scope is shown as a made-up member "__qvb_closure", unless it is the same
        // table as "this", which is already listed. SymtableGet resolves that name separately
        // because it is no real entry.
        if (Symt* outer = table->GetOuter(); outer && outer != table->SpecialTable(Symt::kThis)) {
            CVVal closure;
            closure.SetObject(outer);
            special("__qvb_closure", &closure);
        }
    }
    CNorqString out;
    for (const auto& [name, text] : listed) {
        out += name;
        out += "\t=\t";
        out += text;
        out += "\r\n";
    }
    return out;
}

// ---------------------------------------------------------------------
// Symbol tables

Symt* Debugger::TableByNumber(const CNorqString& number, bool useScope) {
    // strtoul returns 0 for an empty or non-numeric text, so these take the same path as an
    // explicit 0.
    const uint32_t id = static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 10));
    if (id == 0)
        return useScope && m_context ? m_context->CurrentScope() : nullptr;
    return Symt::FindByObjectId(id);
}

CVVal* Debugger::MemberOf(Symt* table, const CNorqString& name) {
    if (!table)
        return nullptr;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        // Base 10 is fixed so that the padded "[0012]" of the listing reads as 12 and not as
        // octal. The number must run up to the closing bracket: "[1x]" finds nothing. The upper
        // bound matters where long is wider than the int32_t key.
        char* stop = nullptr;
        const long index = std::strtol(name.c_str() + 1, &stop, 10);
        if (stop && *stop == ']' && index >= 0 && index <= INT32_MAX)
            return table->FindEntry(static_cast<int32_t>(index));
        return nullptr;
    }
    return table->FindEntry(QVB::HashKey(name.c_str(), static_cast<int32_t>(name.size())));
}

// Takes either a table number alone or a member name followed by a table number. With a number
// alone, 0 is refused; with a name, 0 means the current scope. The member must hold an object,
// whose variables are then listed.
bool Debugger::SymtableGet(const CNorqString& arguments, CNorqString& reply) {
    const Lines lines = SplitLines(arguments, 2);
    Symt* listedTable = nullptr;
    if (lines.text.size() < 2) {
        listedTable = TableByNumber(lines.text.empty() ? CNorqString() : lines.text[0], false);
    } else {
        Symt* table = TableByNumber(lines.text[1], true);
        if (!table)
            return false;
        const CNorqString& name = lines.text[0];
        if (name == "__qvb_closure") {
            listedTable = table->GetOuter();
        } else {
            if (name == "constructor" && table->GetSpecial(Symt::kConstructor))
                return false;
            CVVal* member = MemberOf(table, name);
            listedTable = member && member->IsObject() ? member->GetObject() : nullptr;
        }
    }
    if (!listedTable)
        return false;
    char head[64];
    // The number sent is one that TableByNumber can look up again; an untracked table gets 0,
    // which never reaches that lookup.
    std::snprintf(head, sizeof head, "SYMTABLE DATA\r\n%u\r\n",
                  listedTable->TestFlag(Symt::kFlagTracked) ? listedTable->ObjectId() : 0u);
    reply = head + ListVariables(listedTable);
    return true;
}

bool Debugger::SymtableGetType(const CNorqString& arguments, CNorqString& reply) {
    const Lines lines = SplitLines(arguments, 2);
    if (lines.text.empty())
        return false;
    Symt* table = TableByNumber(lines.text.size() > 1 ? lines.text[1] : CNorqString(), true);
    // An unknown table number needs no check here, since MemberOf returns null for a null table.
    const CVVal* member = MemberOf(table, lines.text[0]);
    if (!member)
        return false;
    reply = "SYMTABLE DATA TYPE\r\n";
    if (member->IsUndefined())
        reply += "undefined";
    else if (member->IsNull())
        reply += "object (null)";
    else if (member->IsBool())
        reply += "boolean";
    else if (member->IsString())
        reply += "string";
    else if (member->IsDouble())
        reply += "number (double)";
    else if (member->IsInt())
        reply += "number (int)";
    else if (member->IsFunction())
        reply += "function";
    else if (Symt* object = member->GetObject()) {
        char buffer[64];
        // The buffer closes the bracket opened below, giving for example "object (Foo, 2 ref)".
        // The count is a snapshot taken at this moment.
        std::snprintf(buffer, sizeof buffer, ", %d ref)", object->m_refCount.load());
        reply += "object (" + QVB::AtomToKey(object->GetClassKey()) + buffer;
    } else
        reply += "object (null)";
    return true;
}

bool Debugger::SymtableSet(const CNorqString& arguments) {
    // The lines are member name, table number and value. As the value is the last of three, it may
    // contain raw CRLFs. An empty value still needs its own CRLF; otherwise only two lines are
    // found and the command fails.
    const Lines lines = SplitLines(arguments, 3);
    if (lines.text.size() < 3)
        return false;
    CVVal* member = MemberOf(TableByNumber(lines.text[1], true), lines.text[0]);
    if (!member)
        return false;
    const CNorqString value = UnescapeDebugText(lines.text[2]);
    // The member's present type decides how the text is read: strings take it as it is, numbers
    // are parsed and stored through SetDouble. Other types are refused, so a write cannot turn,
    // say, an object into a string.
    if (member->IsString())
        member->SetString(value);
    else if (member->IsNumber())
        member->SetDouble(StringToDouble(value.c_str()));
    else
        return false;
    return true;
}

// ---------------------------------------------------------------------
// The data store

CNorqString Debugger::SessionPathFor(const CNorqString& path) const {
    // Paths from the front end are relative to the session of the current executer; without one
    // they are joined to an empty base.
    return JoinStoragePath(m_context ? m_context->GetSessionPath() : CNorqString(), path);
}

// Lists one level below the path. A map child gives its bare name, an array child one line per
// element such as items[0003], so an empty array gives none, and any other child gives its name, a
// dot and the quoted text.
bool Debugger::StorageGet(const CNorqString& arguments, CNorqString& reply) {
    const Lines lines = SplitLines(arguments, 1);
    const CNorqString path = lines.text.empty() ? CNorqString() : lines.text[0];
    CQVSStore& store = GetGlobalStore();
    const QVSKeyList keys(SessionPathFor(path));
    // The path is echoed as it was requested, without the session prefix.
    reply = "STORAGE DATA\r\n" + path + "\r\n";
    const int type = store.GetType(keys);
    // A path that is no container still succeeds; its reply consists of the head and the path
    // alone.
    if (type != QVS_MAP && type != QVS_ARRAY)
        return true;
    const int count = store.GetCount(keys);
    for (int i = 0; i < count; ++i) {
        int32_t key = 0;
        // The count was read earlier, so an index that no longer yields a key is skipped instead
        // of being listed under key 0.
        if (!store.GetKeyAt(keys, i, key))
            continue;
        QVSKeyList child = keys;
        child.PushBack(key);
        const CNorqString name = KeyName(key);
        const int childType = store.GetType(child);
        if (childType == QVS_MAP) {
            reply += name + "\r\n";
        } else if (childType == QVS_ARRAY) {
            const int elements = store.GetCount(child);
            for (int j = 0; j < elements; ++j) {
                int32_t element = 0;
                if (!store.GetKeyAt(child, j, element))
                    continue;
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "[%04ld]", static_cast<long>(element));
                reply += name + buffer + "\r\n";
            }
        } else {
            CNorqString text;
            store.GetValueText(child, text);
            reply += name + ".\"" + EscapeDebugText(text, m_textLimit) + "\"\r\n";
        }
    }
    return true;
}

bool Debugger::StorageGetType(const CNorqString& arguments, CNorqString& reply) {
    const Lines lines = SplitLines(arguments, 1);
    const CNorqString path = lines.text.empty() ? CNorqString() : lines.text[0];
    const int type = GetGlobalStore().GetType(QVSKeyList(SessionPathFor(path)));
    reply = "STORAGE DATA TYPE\r\n" + path + "\r\n" + StoreTypeName(type);
    return true;
}

bool Debugger::StorageSet(const CNorqString& arguments) {
    // Everything after the first CRLF is the value, so it may span lines. A path followed only by
    // its CRLF sets an empty text; a path without one is refused.
    const size_t crlf = arguments.find("\r\n");
    if (crlf == std::string::npos)
        return false;
    CNorqString value(arguments.substr(crlf + 2));
    // Only one final CRLF is framing. It is removed before unescaping, so a line end that the
    // value carries in escaped form survives.
    if (value.size() >= 2 && value.compare(value.size() - 2, 2, "\r\n") == 0)
        value.resize(value.size() - 2);
    const CNorqString path = SessionPathFor(CNorqString(arguments.substr(0, crlf)));
    return GetGlobalStore().SetValueText(path, UnescapeDebugText(value));
}

// ---------------------------------------------------------------------
// Evaluation and options

bool Debugger::Evaluate(const CNorqString& arguments, CNorqString& reply) {
    CNorqString expression = arguments;
    // A leading "//" line is not evaluated but is still echoed: "//7\r\n1+2" evaluates 1+2, and
    // the reply repeats both lines. With nothing after that line, an empty text is evaluated.
    if (expression.compare(0, 2, "//") == 0) {
        const size_t crlf = expression.find("\r\n");
        expression = crlf == std::string::npos ? CNorqString() : expression.substr(crlf + 2);
    }
    CVVal result;
    if (!m_context || !m_host->EvalText(m_context, result, expression))
        return false;
    // The request is escaped without a cut, so it fills exactly one line of the reply; the result
    // follows unescaped and takes the rest of the body.
    reply =
        "EVAL RESULT\r\n" + EscapeDebugText(arguments, 0) + "\r\n" + result.GetString(m_context);
    return true;
}

void Debugger::ApplyOptions(const CNorqString& text) {
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find("\r\n", pos);
        // The last line counts even without a CRLF; its length is then npos, which substr limits
        // to the end of the text.
        const std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
        if (line.compare(0, 10, "MAX_ITEMS=") == 0) {
            const unsigned long n = std::strtoul(line.c_str() + 10, nullptr, 10);
            // Values out of range are ignored and the old setting stays. Unreadable text parses as
            // 0 and is dropped in the same way, so "MAX_ITEMS=99" and "MAX_ITEMS=x" both change
            // nothing.
            if (n >= 100 && n <= UINT32_MAX)
                g_debuggerMaxItems = static_cast<uint32_t>(n);
        } else if (line.compare(0, 18, "DEBUG_TIMEOUT_SEC=") == 0) {
            const long n = std::strtol(line.c_str() + 18, nullptr, 10);
            // A wait below 5 seconds is ignored; the value goes to the host, where
            // debugTimeoutSeconds is atomic.
            if (n >= 5 && n <= INT32_MAX)
                m_host->debugTimeoutSeconds = static_cast<int32_t>(n);
        }
        // "FILTER_DEBUG_PROPERTIES=" is accepted and changes nothing.
        if (end == std::string::npos)
            break;
        pos = end + 2;
    }
}
