// The data-store built-ins: typed reads and writes of store values relative
// to the running session, technical values, aliases, key enumeration,
// deletion, copying, moving and renumbering, and the sort of an array of
// records kept in the store.
//
// Addresses. Most functions take a key and a path: the path and the key are
// joined with a dot (an empty side left out) and the session path is put in
// front the same way, so getstring('PORT', 'ROOT.CATALOG') reaches
// CATALOG.PORT at the root whatever the session is. The alias, copy and
// move functions take one path joined to the session path. The technical
// values join session path, path and key and drop a trailing run of dots.
#include "database/tech_value.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/number_text.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/executer.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"
#include "script/tree_node.h"

#include <cctype>

namespace QVB {

namespace {

using namespace fnargs;

// The key-and-path address of arguments 1 (key) and 2 (path).
CNorqString KeyPathAddress(CCorvelExecuter* executer, TreeNode* callNode) {
    // The key is evaluated before the path although it ends up behind it: key 'B' and path 'A'
    // give A.B, and SessionPath then puts the session in front. The session path is therefore read
    // after both arguments have been evaluated.
    const CNorqString key = Text(executer, callNode, 1);
    const CNorqString path = Text(executer, callNode, 2);
    return SessionPath(executer, JoinStoragePath(path, key));
}

// The single-path address of argument n.
CNorqString SinglePathAddress(CCorvelExecuter* executer, TreeNode* callNode, size_t n) {
    return SessionPath(executer, Text(executer, callNode, n));
}

// ---------------------------------------------------------------------
// Typed values

QVB_USER_FN(getstring) {
    // Registered with kAnyCount, so the argument count is checked here. With fewer than two
    // arguments nothing is evaluated and the result is not touched.
    const size_t count = ArgCount(callNode);
    if (count < 2)
        return;
    const CNorqString address = KeyPathAddress(executer, callNode);
    CNorqString text;
    // Two arguments read with an empty default, three with the caller's own. With four or more
    // neither branch runs, so the store is not read and the result is the empty text.
    if (count == 2) {
        Store().GetString(address, text, "");
    } else if (count == 3) {
        const CNorqString option = Text(executer, callNode, 3);
        Store().GetString(address, text, option.c_str());
    }
    SetStringResult(callNode, text);
}

// The address is complete before argument 3 is evaluated, so a value expression that changes the
// session cannot redirect the write. The other typed setters keep the same order.
QVB_USER_FN(setstring) {
    const CNorqString address = KeyPathAddress(executer, callNode);
    const CNorqString text = Text(executer, callNode, 3);
    Store().SetValueText(address, text);
}

// The outcome of the read is not looked at: d starts at 0.0, and that is the result whenever the
// store leaves it alone. getint and getbool rely on their start values in the same way.
QVB_USER_FN(getdouble) {
    double d = 0.0;
    Store().GetDouble(KeyPathAddress(executer, callNode), d);
    callNode->SetResult(CVVal(d));
}

QVB_USER_FN(setdouble) {
    const CNorqString address = KeyPathAddress(executer, callNode);
    Store().SetDouble(address, Number(executer->EvalArg(callNode, 3)));
}

QVB_USER_FN(getint) {
    int i = 0;
    Store().GetInt(KeyPathAddress(executer, callNode), i);
    callNode->SetResult(CVVal(i));
}

QVB_USER_FN(setint) {
    const CNorqString address = KeyPathAddress(executer, callNode);
    Store().SetInt(address, Integer(executer->EvalArg(callNode, 3)));
}

QVB_USER_FN(getbool) {
    bool b = false;
    Store().GetBool(KeyPathAddress(executer, callNode), b);
    callNode->SetResult(CVVal::FromBool(b));
}

QVB_USER_FN(setbool) {
    const CNorqString address = KeyPathAddress(executer, callNode);
    // The address was built first, so no other argument is evaluated while this reference is in
    // use.
    const CVVal& v = executer->EvalArg(callNode, 3);
    // A text is on when it spells "true" in any case, such as 'TRUE'; for every other text, and
    // for values that are not strings, Integer decides and anything but zero is on.
    const bool on = v.IsString()
                        ? v.GetString(executer).CompareNoCase("true") == 0 || Integer(v) != 0
                        : Integer(v) != 0;
    Store().SetBool(address, on);
}

// ---------------------------------------------------------------------
// Technical values

// Arguments key, path and dimension; the technical value read from the
// address: zero in the dimension's default unit when nothing is stored.
CQVTechvalue ReadTechValue(const CNorqString& session, const CNorqString& key,
                           const CNorqString& path, const CNorqString& dimension) {
    CQVTechvalue value(0.0, dimension, CNorqString());
    CNorqString address;
    // With session S, path A and an empty key the address is S.A, without a dot at its end.
    BuildStoragePath(session, path, key, address);
    Store().GetTechValue(address, value);
    return value;
}

// The dimension is argument 4 here, behind the unit, but argument 3 in gettechvalselectedunit. The
// value is read in its dimension first and only then converted to the unit asked for.
QVB_USER_FN(gettechval) {
    const CNorqString key = Text(executer, callNode, 1);
    const CNorqString path = Text(executer, callNode, 2);
    const CNorqString unit = Text(executer, callNode, 3);
    const CNorqString dimension = Text(executer, callNode, 4);
    const CQVTechvalue value = ReadTechValue(executer->GetSessionPath(), key, path, dimension);
    callNode->SetResult(CVVal(value.GetValueInUnit(unit.c_str())));
}

QVB_USER_FN(gettechvalselectedunit) {
    const CNorqString key = Text(executer, callNode, 1);
    const CNorqString path = Text(executer, callNode, 2);
    const CNorqString dimension = Text(executer, callNode, 3);
    SetStringResult(
        callNode,
        ReadTechValue(executer->GetSessionPath(), key, path, dimension).GetSelectedUnit());
}

// Works without a store address. The application's unit system picks "SI" or "US", the unit server
// finds the standard unit of the dimension for that system, and a second call turns this unit into
// the text identifier that scripts receive.
QVB_USER_FN(gettechvalstandardunit) {
    const CNorqString dimension = Text(executer, callNode, 1);
    CQVSUnitServer& units = GetUnitServer();
    const char* system = GetApp()->IsUnitSystemSI() ? "SI" : "US";
    SetStringResult(callNode, units.GetTextDBUnitId(units.GetStandardUnit(dimension, system)));
}

// Neither this function nor the next evaluates its arguments or sets a result; a call only leaves
// its line in the log.
QVB_USER_FN(gettechvalselectedunitformat) {
    Log() << "QVB_GetTechvalSelectedUnitFormat::Run() function disabled!\n" << LogFlushIfEnabled;
}

QVB_USER_FN(gettechvalselectedunittranslation) {
    Log() << "QVB_GetTechvalSelectedUnitTranslation::Run() function disabled!\n"
          << LogFlushIfEnabled;
}

QVB_USER_FN(settechval) {
    const CNorqString key = Text(executer, callNode, 1);
    const CNorqString path = Text(executer, callNode, 2);
    const double number = Number(executer->EvalArg(callNode, 3));
    const CNorqString unit = Text(executer, callNode, 4);
    const CNorqString dimension = Text(executer, callNode, 5);
    CNorqString address;
    // Built after all five arguments have been evaluated, so the session path used is the one in
    // force then, whereas setstring and its kind fix the address before they evaluate the value.
    BuildStoragePath(executer->GetSessionPath(), path, key, address);
    Store().SetTechValue(address, unit.c_str(), dimension.c_str(), number);
}

// ---------------------------------------------------------------------
// Aliases

QVB_USER_FN(setalias) {
    // Any argument count is accepted at registration; without both an alias and a target the call
    // does nothing.
    const size_t count = ArgCount(callNode);
    if (count < 2)
        return;
    const CNorqString alias = SinglePathAddress(executer, callNode, 1);
    // Unlike the alias, the target is not joined to the session path: it reaches the store as the
    // script wrote it, together with the absolute flag from the optional third argument.
    const CNorqString target = Text(executer, callNode, 2);
    const bool absolute = EvalBoolArg(executer, callNode, 3, false);
    Store().SetAlias(alias, target.c_str(), false, absolute);
}

QVB_USER_FN(getalias) {
    CNorqString target;
    // Clearing on failure makes the result an empty text whatever the call may have left in
    // target.
    if (!Store().GetAlias(SinglePathAddress(executer, callNode, 1), target))
        target.clear();
    SetStringResult(callNode, target);
}

// Passes the address as a plain string, which is not the operation that delete uses: that one
// takes a key list and follows a last alias to its target.
QVB_USER_FN(deletealias) {
    Store().Delete(SinglePathAddress(executer, callNode, 1));
}

// ---------------------------------------------------------------------
// Structure

QVB_USER_FN(getsize) {
    callNode->SetResult(CVVal(Store().GetCount(KeyPathAddress(executer, callNode))));
}

// Also serves the script name getmapkey. The index goes to the store unchecked by this function,
// and an index the store rejects gives an empty text.
QVB_USER_FN(getkey) {
    const CNorqString address = KeyPathAddress(executer, callNode);
    const int index = Integer(executer->EvalArg(callNode, 3));
    CNorqString name;
    if (!Store().GetKeyNameAt(address, index, name))
        name.clear();
    SetStringResult(callNode, name);
}

QVB_USER_FN(generatekey) {
    CNorqString text;
    Store().GetNextIndex(KeyPathAddress(executer, callNode), text);
    SetStringResult(callNode, text);
}

QVB_USER_FN(delete) {
    // The node operation: a last alias is followed and its target goes.
    QVGeneralStorageMap& root = Store();
    // The reference type and the QVSKeyList together select this Delete rather than the one
    // deletealias calls.
    root.Delete(QVSKeyList(KeyPathAddress(executer, callNode)));
}

// Scripts write the source first and the destination second, but the destination is evaluated
// first, which shows when the argument expressions have side effects. Both addresses are complete
// before the store changes. move follows the same order.
QVB_USER_FN(copy) {
    const CNorqString to = SinglePathAddress(executer, callNode, 2);
    const CNorqString from = SinglePathAddress(executer, callNode, 1);
    Store().Copy(from, to);
}

QVB_USER_FN(move) {
    const CNorqString to = SinglePathAddress(executer, callNode, 2);
    const CNorqString from = SinglePathAddress(executer, callNode, 1);
    Store().Move(from, to);
}

QVB_USER_FN(reindexarray) {
    Store().ReIndexArray(KeyPathAddress(executer, callNode));
}

QVB_USER_FN(checkexist) {
    callNode->SetResult(CVVal::FromBool(Store().Exists(KeyPathAddress(executer, callNode))));
}

// Takes no address, since the switch belongs to the store as a whole. Any number other than zero
// turns it on, -1 included.
QVB_USER_FN(EnableChangeUSInObj) {
    Store().SetChangeUnitSystemInObjects(Number(executer->EvalArg(callNode, 1)) != 0.0);
}

// Only formats text: the store is not read and the session path is not added. A negative index
// counts as 0, so -3 gives the same path as 0.
QVB_USER_FN(arraypath) {
    const CNorqString path = Text(executer, callNode, 1);
    const int index = Integer(executer->EvalArg(callNode, 2));
    SetStringResult(callNode, FormatIndexedPath(path, index < 0 ? 0 : index));
}

// ---------------------------------------------------------------------
// Sorting an array of records

// The text as the contents of a single-quoted script string.
CNorqString QuotedContents(const CNorqString& text) {
    // A backslash goes before each quote and backslash, so it's becomes it\'s. Without this a
    // quote in a path or field name would end the literal early and the rest would run as script
    // code.
    CNorqString out;
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// The sorting itself is done by a small generated script, which loads the array into a script
// object, sorts it with a comparison function chosen here and writes it back.
QVB_USER_FN(sortarray) {
    const CNorqString array = Text(executer, callNode, 1);
    const CNorqString field = Text(executer, callNode, 2);
    // The first record's field decides: a number (or a text led by a digit)
    // sorts numerically, anything else by text without case.
    CNorqString first;
    // Record 0 is addressed with the session path in front, while the generated script is given
    // the array path just as the caller wrote it.
    Store().GetString(JoinStoragePath(FormatIndexedPath(SessionPath(executer, array), 0), field),
                      first, "");
    // The value test alone would miss '0', whose value is zero, so the digit test catches it. A
    // first field of '3 mm' also sorts numerically; an empty one sorts as text. The choice holds
    // for the whole array, whatever later records contain.
    const bool numeric = StringToDouble(first.c_str()) != 0.0 ||
                         (!first.empty() && std::isdigit(static_cast<unsigned char>(first[0])));
    const CNorqString p = QuotedContents(array);
    const CNorqString f = QuotedContents(field);
    CNorqString script = "var arr = Object.fromStorage('" + p + "');\n";
    // Both variants define _cmp_fn, the name the sort call below uses. The numeric one scales the
    // difference by 100, so 1.25 against 1.5 yields -25 and not -0.25.
    if (numeric)
        script += "function _cmp_fn(a,b) {return (parseFloat(a['" + f + "'])-parseFloat(b['" + f +
                  "']))*100; }\n";
    else
        script += "function _cmp_fn(a,b) {return a['" + f + "'].compareNoCase(b['" + f + "']); }\n";
    // A missing or empty array skips the whole block, so nothing is written back to the store.
    script +=
        "if (arr && arr.length > 0) {  arr.sort(_cmp_fn); arr.toStorage('" + p + "', false);}";
    // Without an engine the array stays unsorted and no message is given. The script runs with the
    // calling executer, and its value is dropped because sortarray returns nothing.
    if (CCorvelEngine* engine = CCorvelEngine::Get()) {
        CVVal ignored;
        engine->EvalString(executer, script, ignored, 0);
    }
}

} // namespace

// The function types live in the unnamed namespace above, so they can be registered only from this
// source file. Functions with optional arguments use kAnyCount and check the count themselves; a
// new one must do the same.
void RegisterStoreFunctions() {
    AddBuiltin<QVBUserFn_getstring>("getstring", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_setstring>("setstring", kVoid, 3);
    AddBuiltin<QVBUserFn_getdouble>("getdouble", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_setdouble>("setdouble", kVoid, 3);
    AddBuiltin<QVBUserFn_getint>("getint", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_setint>("setint", kVoid, 3);
    AddBuiltin<QVBUserFn_getbool>("getbool", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_setbool>("setbool", kVoid, 3);
    AddBuiltin<QVBUserFn_gettechval>("gettechval", kReturnsValue, 4);
    AddBuiltin<QVBUserFn_gettechvalstandardunit>("gettechvalstandardunit", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_gettechvalselectedunit>("gettechvalselectedunit", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_gettechvalselectedunitformat>("gettechvalselectedunitformat",
                                                       kReturnsValue, 3);
    AddBuiltin<QVBUserFn_gettechvalselectedunittranslation>("gettechvalselectedunittranslation",
                                                            kReturnsValue, 3);
    // A second script name for gettechvalselectedunit, so a change to that function alters both.
    AddBuiltin<QVBUserFn_gettechvalselectedunit>("gettechvalunit", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_settechval>("settechval", kVoid, 5);
    AddBuiltin<QVBUserFn_setalias>("setalias", kVoid, kAnyCount);
    AddBuiltin<QVBUserFn_getalias>("getalias", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_deletealias>("deletealias", kVoid, 1);
    AddBuiltin<QVBUserFn_getsize>("getsize", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_getkey>("getkey", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_getkey>("getmapkey", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_generatekey>("generatekey", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_delete>("delete", kVoid, 2);
    AddBuiltin<QVBUserFn_copy>("copy", kVoid, 2);
    AddBuiltin<QVBUserFn_move>("move", kVoid, 2);
    AddBuiltin<QVBUserFn_reindexarray>("reindexarray", kVoid, 2);
    AddBuiltin<QVBUserFn_checkexist>("checkexist", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_EnableChangeUSInObj>("EnableChangeUSInObj", kVoid, 1, false);
}

// Not called by RegisterStoreFunctions, so arraypath and sortarray exist for scripts only once
// this has been called as well.
void RegisterStoreArrayFunctions() {
    AddBuiltin<QVBUserFn_arraypath>("arraypath", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_sortarray>("sortarray", kVoid, 2);
}

} // namespace QVB
