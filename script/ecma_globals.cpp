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
#include "foundation/key_path.h"
#include "foundation/nesting_limit.h"
#include "foundation/norq_string.h"
#include "script/engine.h"
#include "script/executer.h"
#include "script/function.h"
#include "script/garbage_collector.h"
#include "script/json.h"
#include "script/language_mode.h"
#include "script/object_runtime.h"
#include "script/script_pools.h"
#include "script/script_store.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace QVB {

namespace {

using Body = void (*)(CCorvelExecuter* executer, TreeNode* call);

// Wraps one plain function as a built-in that scripts can call. Run() receives the node of the
// call; the body evaluates the arguments it needs from that node's children, numbered from 1, and
// leaves its answer on the same node with SetResult(). A body that returns without SetResult()
// leaves the node's result as it found it, which is how several helpers here treat an argument of
// the wrong kind. Bodies registered with a count of -1 receive calls of every length and have to
// test Count() themselves before they touch an argument.
class CoreGlobal final : public CorvelUserFn {
public:
    CoreGlobal(const char* name, bool returnsValue, int32_t argCount, bool lowerCase, Body body)
        : CorvelUserFn(name, returnsValue, argCount, lowerCase), m_body(body) {}
    void Run(CCorvelExecuter* executer, TreeNode* call) override {
        // A negative declared count switches the check off. With a declared count of 2 and three
        // arguments, 3 != 2 ends the call before the body starts, so a body registered with a
        // fixed count may read its arguments without counting them first.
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

// Argument numbers start at 1, as the child numbers do. The result is a reference, and evaluating
// a further argument can run script, so a body that still needs this value afterwards takes a copy
// first, as ParseInt() and ObjectGet() do.
CVVal& Arg(CCorvelExecuter* executer, TreeNode* call, size_t n) {
    return executer->EvalArg(call, n);
}

// The table of argument n, or null.
Symt* TableArg(CCorvelExecuter* executer, TreeNode* call, size_t n) {
    return Arg(executer, call, n).GetObject();
}

// key(x): the property key of a value without a table: a number is an
// index, anything else the key of its text.
int32_t KeyOf(const CVVal& v) {
    return v.ToPropertyKey(v.IsNumber() || v.HasIntForm() || v.HasDoubleForm());
}

int32_t KeyArg(CCorvelExecuter* executer, TreeNode* call, size_t n) {
    return KeyOf(Arg(executer, call, n));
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
    // The count is tested first, so Boolean() without an argument gives false and evaluates
    // nothing.
    SetBool(call, Count(call) > 0 && Arg(ex, call, 1).ToBool());
}

void Number(CCorvelExecuter* ex, TreeNode* call) {
    // The starting value is the answer for Number() without an argument: 0. "parseFloat" is
    // registered with this same body and a fixed count of 1.
    CVVal v(0);
    if (Count(call) > 0)
        v.ToNumeric(Arg(ex, call, 1), false);
    call->SetResult(v);
}

void String(CCorvelExecuter* ex, TreeNode* call) {
    CNorqString text;
    // The texts of the arguments are joined without a separator: String("a", 1) gives "a1", and
    // String() gives the empty text.
    for (size_t i = 1; i <= Count(call); ++i)
        text.append(Arg(ex, call, i).GetString(ex));
    SetString(call, text);
}

void ParseInt(CCorvelExecuter* ex, TreeNode* call) {
    CVVal v;
    if (Count(call) == 1) {
        // With one argument the conversion is the one Number() uses, apart from the flag, which is
        // true here and false there.
        v.ToNumeric(Arg(ex, call, 1), true);
    } else if (Count(call) == 2) {
        // The text is copied before the radix is evaluated, because that evaluation may run script
        // and the first value must not change under it.
        CVVal text(Arg(ex, call, 1));
        v.ParseIntRadix(text, Arg(ex, call, 2));
    } else {
        return;
    }
    call->SetResult(v);
}

void IsNaN(CCorvelExecuter* ex, TreeNode* call) {
    // A missing argument counts as not a number, so isNaN() gives true; the order of the test
    // keeps argument 1 from being read when it is not there.
    SetBool(call, Count(call) == 0 || Arg(ex, call, 1).IsNaN());
}

void IsFinite(CCorvelExecuter* ex, TreeNode* call) {
    // Unlike Boolean(), a call without an argument answers true here.
    SetBool(call, Count(call) == 0 || Arg(ex, call, 1).IsFinite());
}

// ---------------------------------------------------------------------
// URI coding

const char kUriKept[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                        "!#$&'()*+,-./:;=?@_~";
// The marks that separate the parts of a URI, such as "/", "?", "&" and "=", are absent here and
// present in kUriKept. "a/b c" therefore becomes "a%2Fb%20c" with this set and "a/b%20c" with the
// other.
const char kUriComponentKept[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                 "!'()*-._~";

// Works on bytes, not characters: a character outside ASCII is written as one escape for each of
// its UTF-8 bytes, so "é" (C3 A9) becomes "%C3%A9". The caller's set decides which ASCII
// characters pass unchanged.
void PercentEncode(CCorvelExecuter* ex, TreeNode* call, const char* kept) {
    CNorqString text = Arg(ex, call, 1).GetString(ex);
    // Done before the loop, since the escapes are taken straight from the bytes. It changes the
    // text, which is why the argument's text was copied.
    RepairUtf8(text);
    static const char kHex[] = "0123456789ABCDEF";
    CNorqString out;
    // The bytes are read as unsigned: as a signed char, a byte from 0x80 up would be negative and
    // c >> 4 would index in front of kHex.
    for (unsigned char c : text) {
        // strchr() also finds the terminating NUL of the set, so without the test for 0 a NUL byte
        // would count as kept. With it, the byte is written as "%00".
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

// Returns -1 for a character that is not a hexadecimal digit, so callers test for >= 0 before they
// use the value; both letter cases are accepted.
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
        // Both digits must lie inside the text: for "%4" at the end, i + 2 equals the size and the
        // "%" is copied as an ordinary character.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            // high | low is zero just when both digits are 0, which is the "%00" case. "%41" gives
            // 4 * 16 + 1 = 65, the letter "A".
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits; the loop's own step passes the "%". The decoded byte is
                // not looked at again, so "%2541" becomes "%41" and not "A".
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
        // Codes are cut to 16 bits, as the language does: 65601 is 0x10041 and gives 0x41, "A". A
        // negative number wraps in the same way, so -1 becomes 0xFFFF.
        const uint32_t code = static_cast<uint32_t>(Arg(ex, call, i).ToInt()) & 0xFFFFu;
        // A zero code adds nothing to the text, which keeps NUL bytes out of the result. Since the
        // mask comes first, 65536 is dropped too.
        if (code == 0)
            continue;
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            // Three bytes are enough for every 16-bit code. The euro sign 0x20AC splits into 2,
            // 0x02 and 0x2C and is written as E2 82 AC.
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
    // Copied, because the replacer and the indentation are evaluated after it and may run script.
    CVVal value(Arg(ex, call, 1));
    JsonContext context;
    if (Count(call) >= 2)
        context.SetReplacer(Arg(ex, call, 2));
    if (Count(call) >= 3)
        context.SetIndentation(Arg(ex, call, 3));
    CNorqString text;
    // The watch has to exist before the value is written; RaiseIfNestingCut() asks it afterwards
    // whether the writing was cut short by the nesting limit, before the text becomes the result.
    CNestingWatch watch;
    if (value.IsObject())
        WriteJson(text, value, false, &context, ex);
    else
        text = value.GetString(ex);
    ex->RaiseIfNestingCut(watch, "JSON.stringify");
    SetString(call, text);
}

void JsonParse(CCorvelExecuter* ex, TreeNode* call) {
    if (Count(call) == 0)
        return;
    // Read in place: the reader runs no script while it reads the text,
    // and the token rules read a copy of their own.
    const CNorqString& text = Arg(ex, call, 1).GetString(ex);
    CVVal value;
    // Text that cannot be read gives undefined here, while Object.fromJSON leaves the call without
    // a new result in the same case.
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
    // The switch is shared by the whole program, not kept per executer. The earlier setting is
    // returned so that a script can put it back when it is done.
    g_corvelSwitches.jsonObjectOrdered = Arg(ex, call, 1).ToBool();
    SetBool(call, previous);
}

// Object.fromStorage(path [, typed = true [, options]]): the value at the
// path under the session path. The options are for native store objects,
// which have no bindings yet; they are read and not used.
void ObjectFromStorage(CCorvelExecuter* ex, TreeNode* call) {
    QVSKeyList path;
    // Without a usable path the call ends before anything is loaded and sets no result.
    if (Count(call) == 0 || !ScriptStorePath(Arg(ex, call, 1), ex, path))
        return;
    // Members are loaded typed unless the script passes a second argument that converts to false.
    const bool typed = Count(call) >= 2 ? Arg(ex, call, 2).ToBool() : true;
    // Evaluated for the effects the expression may have; its value is dropped.
    if (Count(call) >= 3)
        Arg(ex, call, 3);
    CVVal value;
    CNestingWatch watch;
    LoadScriptValue(path, value, false, typed, ex);
    ex->RaiseIfNestingCut(watch, "fromStorage");
    call->SetResult(value);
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
    // The list is returned as JSON text, not as an array; a script has to parse it to get at the
    // names.
    SetString(call, "[\"BETATEST\",\"QVS_OBJECTS\",\"RTF_TEMPLATE\",\"QVSTECHVAL\",\"TEXTDB\","
                    "\"OBSOLETE_FN\",\"XML_TEMPLATES\",\"PROCESS_SCRIPT\",\"ARCH_X86\"]");
}

// ---------------------------------------------------------------------
// Object helpers

void ObjectType(CCorvelExecuter* ex, TreeNode* call) {
    Symt* t = TableArg(ex, call, 1);
    // A value without a table gives the text "0", not the number, so the result is a string in
    // both cases.
    SetString(call, t ? AtomToKey(t->GetClassKey()) : CNorqString("0"));
}

void ObjectId(CCorvelExecuter* ex, TreeNode* call) {
    Symt* t = Arg(ex, call, 1).GetTrackedObject();
    // 0 stands for "no tracked object". The identity is handed out as a signed number, and
    // ObjectFromId() casts it back to unsigned, so one above 0x7FFFFFFF shows up negative in
    // script and still finds its object.
    SetInt(call, t ? static_cast<int32_t>(t->ObjectId()) : 0);
}

// The first member value, in the collector's tables, that holds the
// tracked object of the identity.
void ObjectFromId(CCorvelExecuter* ex, TreeNode* call) {
    const uint32_t id = static_cast<uint32_t>(Arg(ex, call, 1).ToInt());
    // The tables are searched for a member that holds the object because the result has to be a
    // value, and the look-up by identity gives just the table. The cost grows with the members of
    // all tracked tables.
    if (Symt* target = Symt::FindByObjectId(id))
        for (Symt* t : TrackedTables::Snapshot())
            for (const Symt::Entry& e : t->Entries())
                if (e.value->GetObject() == target) {
                    call->SetResult(*e.value);
                    return;
                }
    // Reached when no object has the identity and also when the object exists but no member of a
    // tracked table holds it; script sees undefined for both.
    CVVal none;
    none.SetUndefined();
    call->SetResult(none);
}

void CopyObject(CCorvelExecuter* ex, TreeNode* call) {
    if (Count(call) == 0)
        return;
    // A table is copied deeply (shared parts stay shared, cycles are
    // kept), any other value is assigned.
    const CVVal& source = Arg(ex, call, 1);
    CVVal copy;
    CNestingWatch watch;
    // Function values also answer GetObject(), yet they are assigned and not copied deeply, hence
    // the second test.
    if (source.GetObject() && !source.IsFunction())
        CopyObjectDeep(source, copy);
    else
        copy = source;
    ex->RaiseIfNestingCut(watch, "copyobject");
    if (Count(call) >= 2) {
        // The second argument is not evaluated: its node supplies the name of the variable that
        // receives the copy in the current scope. ValueKey() derives the key from the name and the
        // copied value together, so it has to run after the copy is complete. In this form the
        // call itself gets no result.
        const int32_t name = call->GetChild(2)->GetNameKey();
        ex->CurrentScope()->SetOwnProperty(CCorvelExecuter::ValueKey(name, copy), copy,
                                           Symt::kTake);
        return;
    }
    call->SetResult(copy);
}

void ObjectSet(CCorvelExecuter* ex, TreeNode* call) {
    Symt* t = TableArg(ex, call, 1);
    if (!t)
        return;
    const int32_t key = KeyArg(ex, call, 2);
    CVVal value(Arg(ex, call, 3));
    t->SetOwnProperty(key, value, Symt::kTake);
}

void ObjectGet(CCorvelExecuter* ex, TreeNode* call) {
    // The value is held in a local copy while the key argument is evaluated, so the table does not
    // depend on the argument's node alone during that time. The other helpers with a local named
    // holder do the same.
    CVVal holder(Arg(ex, call, 1));
    Symt* t = holder.GetObject();
    if (!t)
        return;
    CVVal* member = t->FindOwnProperty(KeyArg(ex, call, 2), 0);
    CVVal value;
    if (member)
        value = *member;
    else
        value.SetUndefined();
    call->SetResult(value);
}

// delete name: the variable leaves the current scope, or failing that the
// global scope; delete a.b.c: the member leaves its table.
void Delete(CCorvelExecuter* ex, TreeNode* call) {
    // The argument is looked at as a node and never evaluated: what counts is the name it spells,
    // not the value behind it. Anything but an identifier is ignored.
    TreeNode* target = call->GetChild(1);
    if (!target || target->GetOp() != NodeOp::Identifier)
        return;
    if (target->ChildCount() == 0) {
        const int32_t name = target->GetNameKey();
        // The global scope is tried just when the current scope had no such variable, so a local
        // variable that hides a global one is deleted first and the global one stays.
        if (!ex->CurrentScope()->Remove(name))
            if (Symt* global = ex->GlobalTable())
                global->Remove(name);
        return;
    }
    // PathAccess() takes a pointer to a value for its other uses as well; for a delete it is given
    // an undefined one.
    CVVal none;
    none.SetUndefined();
    ex->ObjectRuntime().PathAccess(target, &none, Symt::kDelete, false);
}

void ObjectSwap(CCorvelExecuter* ex, TreeNode* call) {
    CVVal holder(Arg(ex, call, 1));
    Symt* t = holder.GetObject();
    if (!t)
        return;
    const int32_t a = KeyArg(ex, call, 2), b = KeyArg(ex, call, 3);
    CVVal* va = t->FindEntry(a);
    CVVal* vb = t->FindEntry(b);
    // The values are copied out before anything is removed, because va and vb point into the
    // table. After the Remove() calls the two pointers serve just as flags for "was there" and
    // must not be followed.
    CVVal first, second;
    if (va)
        first = *va;
    if (vb)
        second = *vb;
    // Both members go first, then those that existed come back under the other key. If a holds 5
    // and b is missing, the table ends with b = 5 and no a, so swapping with an absent member
    // renames the present one.
    t->Remove(a);
    t->Remove(b);
    if (vb)
        t->SetOwnProperty(a, second, Symt::kTake);
    if (va)
        t->SetOwnProperty(b, first, Symt::kTake);
}

void ObjectMemberExist(CCorvelExecuter* ex, TreeNode* call) {
    CVVal holder(Arg(ex, call, 1));
    Symt* t = holder.GetObject();
    if (!t)
        return;
    // Tests for the entry itself, so a member whose value is undefined still counts as existing.
    SetBool(call, t->FindEntry(KeyArg(ex, call, 2)) != nullptr);
}

void ObjectSize(CCorvelExecuter* ex, TreeNode* call) {
    Symt* t = TableArg(ex, call, 1);
    // 0 is the answer for an empty table and for a value without a table alike; objectvalid tells
    // the two apart.
    SetInt(call, t ? static_cast<int32_t>(t->EntryCount()) : 0);
}

void ObjectErase(CCorvelExecuter* ex, TreeNode* call) {
    if (Count(call) == 1) {
        TreeNode* name = call->GetChild(1);
        // With one argument a plain variable name is removed from the current scope, and unlike
        // Delete() the global scope is not tried. A path such as a.b has child nodes and is
        // ignored here; members are erased with the form of two arguments.
        if (name->GetOp() == NodeOp::Identifier && name->ChildCount() == 0)
            ex->CurrentScope()->Remove(name->GetNameKey());
    } else if (Count(call) == 2) {
        CVVal holder(Arg(ex, call, 1));
        if (Symt* t = holder.GetObject())
            t->Remove(KeyArg(ex, call, 2));
    }
}

void ObjectValid(CCorvelExecuter* ex, TreeNode* call) {
    SetInt(call, TableArg(ex, call, 1) ? 1 : 0);
}

// Non-empty with an index as its smallest key.
bool IsIndexed(const Symt* t) {
    // Entries are in key order and named members have keys below zero, so they come before the
    // indexes. The first entry alone decides: a single named member makes the table not indexed,
    // and so does being empty.
    return t && !t->Entries().empty() && t->Entries().front().key >= 0;
}

// The entry at a position: the index of an array, else the ordinal
// position in key order.
const Symt::Entry* EntryAt(const Symt* t, int32_t position) {
    if (IsIndexed(t)) {
        // The position is compared with the index, not counted: in an array with the indexes 0, 2
        // and 5, position 2 finds the second entry and position 1 finds nothing.
        for (const Symt::Entry& e : t->Entries())
            if (t->PropertyKey(e) == position)
                return &e;
        return nullptr;
    }
    // The sign is tested before the cast, since a negative position would turn into a huge
    // unsigned number.
    if (position < 0 || static_cast<size_t>(position) >= t->EntryCount())
        return nullptr;
    return &t->Entries()[static_cast<size_t>(position)];
}

void ObjectAt(CCorvelExecuter* ex, TreeNode* call) {
    CVVal holder(Arg(ex, call, 1));
    Symt* t = holder.GetObject();
    if (!t)
        return;
    const Symt::Entry* e = EntryAt(t, KeyArg(ex, call, 2));
    // A position without an entry gives the number 0, so a script cannot tell it from a stored 0;
    // objectkeyat answers the empty text there.
    call->SetResult(e ? *e->value : CVVal(0));
}

void ObjectKeyAt(CCorvelExecuter* ex, TreeNode* call) {
    CVVal holder(Arg(ex, call, 1));
    Symt* t = holder.GetObject();
    if (!t)
        return;
    const Symt::Entry* e = EntryAt(t, Arg(ex, call, 2).ToInt());
    if (!e)
        SetString(call, CNorqString());
    else if (e->key >= 0)
        SetInt(call, t->PropertyKey(*e));
    else
        SetString(call, AtomToKey(t->PropertyKey(*e)));
}

void ObjectIsArray(CCorvelExecuter* ex, TreeNode* call) {
    SetInt(call, IsIndexed(TableArg(ex, call, 1)) ? 1 : 0);
}

void ObjectClearArray(CCorvelExecuter* ex, TreeNode* call) {
    Symt* t = TableArg(ex, call, 1);
    // IsIndexed() accepts null, so no separate test is needed. A table with named members is left
    // as it is.
    if (IsIndexed(t))
        t->Clear();
}

void ObjectReindexArray(CCorvelExecuter* ex, TreeNode* call) {
    if (Symt* t = TableArg(ex, call, 1))
        t->ReIndex();
}

void ObjectSplitString(CCorvelExecuter* ex, TreeNode* call) {
    CVVal holder(Arg(ex, call, 1));
    Symt* t = holder.GetObject();
    if (!t)
        return;
    const CNorqString text = Arg(ex, call, 2).GetString(ex);
    const CNorqString separator = Arg(ex, call, 3).GetString(ex);
    // A table that is not like an array is not filled; the call then returns the size the table
    // already had. The largest int32_t as limit means the number of parts is not restricted.
    if (t->IsArrayLike())
        t->Split(text, separator, std::numeric_limits<int32_t>::max());
    // Placed after the text was copied into its local, because this overwrites the value on that
    // argument's node.
    call->GetChild(2)->SetResult(CVVal(0));
    SetInt(call, static_cast<int32_t>(t->EntryCount()));
}

// ---------------------------------------------------------------------
// Evaluation

void EvalWith(CCorvelExecuter* ex, TreeNode* call, const CNorqString& text, int flags) {
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (!engine)
        return;
    CVVal result;
    // If the evaluation fails, the call's result is left alone instead of being set to an empty
    // value.
    if (engine->EvalText(ex, result, text.data(), text.size(), flags))
        call->SetResult(result);
}

void Eval(CCorvelExecuter* ex, TreeNode* call) {
    EvalWith(ex, call, Arg(ex, call, 1).GetString(ex), CCorvelEngine::kEvalPlain);
}

void EvalRestricted(CCorvelExecuter* ex, TreeNode* call) {
    EvalWith(ex, call, Arg(ex, call, 1).GetString(ex), CCorvelEngine::kEvalExpression);
}

// The text as a text template: every "$" followed by an expression gets
// the expression's value.
void StringExecute(CCorvelExecuter* ex, TreeNode* call) {
    if (Count(call) == 0) {
        SetString(call, CNorqString());
        return;
    }
    // The text is wrapped as a template literal of the script language, with ACTIVE_STRING_END as
    // its opening and closing marker, and then evaluated like an expression.
    const CNorqString text =
        "<<ACTIVE_STRING_END " + Arg(ex, call, 1).GetString(ex) + "ACTIVE_STRING_END";
    CCorvelEngine* engine = CCorvelEngine::Get();
    CVVal result;
    if (!engine ||
        !engine->EvalText(ex, result, text.data(), text.size(), CCorvelEngine::kEvalExpression))
        return;
    const CNorqString& evaluated = result.GetString(ex);
    // Drops the first character, the blank that follows the opening marker above. The test for
    // empty is needed because substr(1) throws on an empty text.
    SetString(call, evaluated.empty() ? CNorqString() : CNorqString(evaluated.substr(1)));
}

// ---------------------------------------------------------------------
// Shared objects, configuration and thread caches

void Global(CCorvelExecuter*, TreeNode* call) {
    // Key 0 is the object shared by all sessions; Session() uses the executer's session key with
    // the same table. "_global_thread" is registered with this body too and gives the same object.
    if (CVVal* v = GetGlobalObject(0))
        call->SetResult(*v);
}

void Session(CCorvelExecuter* ex, TreeNode* call) {
    if (CVVal* v = GetGlobalObject(ex->SessionKey()))
        call->SetResult(*v);
}

void EnumFunctions(CCorvelExecuter* ex, TreeNode* call) {
    // The result is taken before the change, so the script receives the earlier setting. The
    // executer stores the opposite sense: enumfunctions(false) sets the legacy flag, and the next
    // call without an argument returns false.
    SetBool(call, !ex->LegacyFlag());
    if (Count(call) > 0)
        ex->SetLegacyFlag(!Arg(ex, call, 1).ToBool());
}

void CorvelInit(CCorvelExecuter*, TreeNode*) {
    if (CCorvelEngine* engine = CCorvelEngine::Get())
        engine->ReadConfiguration();
}

void CreateCache(CCorvelExecuter*, TreeNode*) {
    CreateThreadCache();
}

void DeleteCache(CCorvelExecuter*, TreeNode*) {
    DeleteThreadCache();
}

} // namespace

// The registrations (name, returns a value, argument count, lower-cased).
namespace {
// The engine keeps pointers to the registered functions in its look-up tables, so the entries live
// in static storage. Name and argument count together form the look-up key; a second entry with
// the same pair is logged by RegisterUserFunctions() and skipped. Aliases such as "_get" and
// "objectget" are separate entries with one body. Names are given in their final spelling, and
// "eval" and "scripteval" are marked restricted because the engine's list names them.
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
    {"Object.fromStorage", true, -1, false, ObjectFromStorage},
    // Object helpers.
    {"getobjecttype", true, 1, true, ObjectType},
    {"objecttype", true, 1, true, ObjectType},
    {"getobjectid", true, 1, true, ObjectId},
    {"objectid", true, 1, true, ObjectId},
    {"getobjectfromid", true, 1, true, ObjectFromId},
    {"objectfromid", true, 1, true, ObjectFromId},
    {"copyobject", true, -1, true, CopyObject},
    {"_set", false, 3, true, ObjectSet},
    {"objectset", false, 3, true, ObjectSet},
    {"_get", true, 2, true, ObjectGet},
    {"objectget", true, 2, true, ObjectGet},
    {"delete", false, 1, true, Delete},
    {"objectswap", false, 3, true, ObjectSwap},
    {"objectmemberexist", true, 2, true, ObjectMemberExist},
    {"objectsize", true, 1, true, ObjectSize},
    {"objecterase", false, -1, true, ObjectErase},
    {"objectvalid", true, 1, true, ObjectValid},
    {"objectat", true, 2, true, ObjectAt},
    {"objectkeyat", true, 2, true, ObjectKeyAt},
    {"objectisarray", true, 1, true, ObjectIsArray},
    {"objectcleararray", false, 1, true, ObjectClearArray},
    {"objectreindexarray", false, 1, true, ObjectReindexArray},
    {"objectsplitstring", true, 3, true, ObjectSplitString},
    // Evaluation.
    {"eval", true, 1, true, Eval},
    {"scripteval", true, 1, true, Eval},
    {"eval_restricted", true, 1, true, EvalRestricted},
    {"stringExecute", true, -1, false, StringExecute},
    // Shared objects, configuration, thread caches.
    {"_global", true, 0, true, Global},
    {"_global_thread", true, 0, true, Global},
    {"_session", true, 0, true, Session},
    {"enumfunctions", true, -1, true, EnumFunctions},
    {"corvelinit", false, 0, true, CorvelInit},
    {"createthreadcache", false, 0, true, CreateCache},
    {"deletethreadcache", false, 0, true, DeleteCache},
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
