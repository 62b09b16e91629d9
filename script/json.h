// Text forms of script values: the string conversion of objects, the JSON
// writer, and the literal-only JSON reader.
//
// The writer walks symbol tables; JSON.stringify steers it with a context
// (indentation, replacer function or key filter, null for unsupported
// values), the value method toJSON runs it without one. The reader accepts
// only literals (objects, arrays, strings, numbers and the constant words)
// and never evaluates its input as script: the texts it reads come from
// requests, files and the data store.
#pragma once

#include "foundation/norq_string.h"
#include "script/cvval.h"

#include <cstdint>
#include <set>

class CCorvelExecuter;
class Symt;

namespace QVB {

class IFunction;

// The state of one JSON.stringify call.
class JsonContext {
public:
    // The space argument: a number gives that many blanks (at most 10, none
    // below 1), any other value its text.
    void SetIndentation(const CVVal& space);
    // The replacer argument: a function becomes the replacer, an array the
    // key filter (its non-function elements as keys).
    void SetReplacer(const CVVal& replacer);

    const char* Open(bool array);
    // Appends the closing bracket (pretty: on a line of its own).
    void Close(bool array, CNorqString& out);
    // Appends the current depth's indentation (nothing unless pretty).
    void AppendIndent(CNorqString& out);
    bool AllowsKey(int32_t key) const { return !hasKeyFilter || keyFilter.count(key) != 0; }
    // The value the replacer makes of a member (key: a name key, or an
    // index when keyIsIndex; the root passes -1 as an index). Null: no
    // replacer, the value stays.
    const CVVal* Replace(CCorvelExecuter* executer, const CVVal* holder, int32_t key,
                         bool keyIsIndex, const CVVal& value) {
        return replacer ? CallReplacer(executer, holder, key, keyIsIndex, value) : nullptr;
    }
    // The text of a name key (AtomToKey, remembered for the keys seen last).
    const CNorqString& KeyName(int32_t atom);

    bool pretty = false;
    bool nullForUnsupported = true;
    bool hasKeyFilter = false;
    IFunction* replacer = nullptr; // borrowed from the replacer argument
    std::set<int32_t> keyFilter;
    CNorqString indentation;
    int32_t depth = 0;

private:
    const CVVal* CallReplacer(CCorvelExecuter* executer, const CVVal* holder, int32_t key,
                              bool keyIsIndex, const CVVal& value);

    struct KeySlot {
        int32_t atom = 0;
        const CNorqString* text = nullptr;
    };
    KeySlot m_keys[64];
    CNorqString m_indentCache;
    int32_t m_indentDepth = -1;
    CVVal m_key, m_replaced;
};

// JSON escaping of a string or key: backslash, the double quote, and CR, LF
// and TAB as \r, \n and \t. Script JSON leaves the other control
// characters as they are; with allControls they become \u00XX, so that the
// text is valid JSON whatever it holds.
void JsonEscape(const char* text, size_t length, CNorqString& out, bool allControls = false);
inline void JsonEscape(const CNorqString& text, CNorqString& out, bool allControls = false) {
    JsonEscape(text.data(), text.size(), out, allControls);
}

// Writes a value as JSON, appended to out. writeClass adds the member
// "__stored_object_type" for typed objects. Result whether anything was
// written.
bool WriteJson(CNorqString& out, const CVVal& value, bool writeClass, JsonContext* context,
               CCorvelExecuter* executer);
bool WriteJsonValue(CNorqString& out, const CVVal& value, bool writeClass, JsonContext* context,
                    CCorvelExecuter* executer);

// The string conversion of a value, appended to out (objects: their own
// toString, the elements of an array, a function's source text, or
// "[object <class>]").
void ObjectToText(CNorqString& out, const CVVal& value, CCorvelExecuter* executer);

// Reads a JSON-like literal text into out: objects and arrays (keys as
// identifiers, strings or numbers), strings in single or double quotes with
// the lexer's escapes, numbers with a sign, true, false, null, undefined,
// NaN and Infinity. Anything else (a call, an operator, a statement, text
// after the value) makes the whole read fail: false, and out is unchanged.
// The executer (may be null) gives new objects their standard prototypes.
bool ReadJsonLiteral(const char* text, size_t length, CVVal& out, CCorvelExecuter* executer);
inline bool ReadJsonLiteral(const CNorqString& text, CVVal& out, CCorvelExecuter* executer) {
    return ReadJsonLiteral(text.data(), text.size(), out, executer);
}

} // namespace QVB
