// The cfg built-ins that steer what the configurator shows and accepts: visibility and
// enabling of attributes and of single values, completeness, the states that conditions set,
// and the extra data of values. The marks of attributes live on the configuration object
// (VISIBLE, DISABLE, GUISTATE), those of values in the flag bits of the data node's range
// elements.
#include "configurator/ui/cfg_functions.h"

#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_range.h"
#include "configurator/ui/cfg_conventions.h"
#include "foundation/store.h"
#include "script/functions/builtin_frame.h"
#include "script/functions/function_args.h"

namespace QVB {

namespace {

using namespace cfgui;

// Scripts use this code to show, hide, enable and complete parts of the current configuration.
// Attribute calls end at the configuration object, or at its entry in the store; value calls find
// the data node's range, look up the element by its text and change or test one flag bit.
// MarkValues and MarkEnabled do this work for whole groups of built-ins, which differ only in the
// bit, the direction and whether all values are meant. A missing session object, range or value
// gives false, 0 or empty text.
constexpr uint32_t kHiddenBit = CVariant::FLAG_HIDDEN;            // hidden
// The two disabled marks are separate bits, so a script that enables a value does not lift what a
// condition has disabled. cfgIsAttributeValueEnabled tests one or the other, never both.
constexpr uint32_t kScriptDisabledBit = CVariant::FLAG_ATTRIBUTE; // disabled by a script
constexpr uint32_t kConditionDisabledBit = CVariant::FLAG_DISABLED;

// The configuration object that an optional object path names: the current one for an absent
// or empty path, else the one the current configuration finds.
CCFGObject* AddressedObject(CCorvelExecuter* executer, TreeNode* call, size_t n) {
    const CNorqString session = Session(executer);
    // The argument is evaluated only if the call has it. Absent and empty both lead to the
    // session's current object.
    const CNorqString path = ArgCount(call) >= n ? fnargs::Text(executer, call, n) : CNorqString();
    if (path.empty())
        return SessionObject(session);
    CQVConfiguration* configuration = SessionConfiguration(session);
    // Null when the session has no configuration; callers have to test the result.
    return configuration ? configuration->FindObject(path.c_str()) : nullptr;
}

bool OptionalBool(CCorvelExecuter* executer, TreeNode* call, size_t n) {
    // An absent argument reads as false.
    return ArgCount(call) >= n && executer->EvalArg(call, n).ToBool();
}

// VISIBLE of the attribute on the current configuration object. Without one the store is
// not written at all (a write would make store nodes where no configuration is).
bool SetAttributeVisible(CCorvelExecuter* executer, TreeNode* call, bool on) {
    const CNorqString path = PathArg(executer, call, 1);
    const CNorqString session = Session(executer);
    // The object test stands first on purpose: if it fails, the store call is not made. The result
    // is then false, as it is when the store refuses the write.
    return SessionObject(session) &&
           GetGlobalStore().SetBool(SessionItemPath(session, kObjectItem, path, "VISIBLE"), on);
}

QVB_USER_FN(cfgAttributeHide) {
    SetBooleanResult(callNode, SetAttributeVisible(executer, callNode, false));
}

QVB_USER_FN(cfgAttributeShow) {
    SetBooleanResult(callNode, SetAttributeVisible(executer, callNode, true));
}

QVB_USER_FN(cfgIsAttributeVisible) {
    const CNorqString path = PathArg(executer, callNode, 1);
    // The optional second argument may name another object; without it the current one is asked.
    CCFGObject* object = AddressedObject(executer, callNode, 2);
    SetFlagResult(callNode, object && object->IsAttributeVisible(path.c_str()));
}

QVB_USER_FN(cfgIsNodeVisibleAnywhere) {
    const CNorqString id = fnargs::Text(executer, callNode, 1);
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    // The whole configuration is searched, not just the current object; the object found serves
    // only as a yes or no.
    SetBooleanResult(callNode, configuration && configuration->FindVisibleObject(id));
}

QVB_USER_FN(cfgIsComplete) {
    // Without an argument an empty path goes to the configuration's check.
    const CNorqString path = ArgCount(callNode) >= 1 ? PathArg(executer, callNode, 1)
                                                     : CNorqString();
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    SetBooleanResult(callNode, configuration && configuration->IsComplete(path.c_str()));
}

QVB_USER_FN(cfgGetCompleteStatus) {
    CCFGObject* object = AddressedObject(executer, callNode, 1);
    // 0 is also a status that can be set, so it does not show whether an object was there.
    SetIntegerResult(callNode, object ? object->GetCompleteStatus() : 0);
}

QVB_USER_FN(cfgSetCompleteStatus) {
    // A missing status becomes -1, which the range test below refuses.
    const int32_t status =
        ArgCount(callNode) >= 1 ? fnargs::Integer(executer->EvalArg(callNode, 1)) : -1;
    CCFGObject* object = AddressedObject(executer, callNode, 2);
    // Accepted are 0, 1 and 2. With 3, for example, the object keeps its old status and the answer
    // is false.
    const bool valid = object && status >= 0 && status <= 2;
    if (valid)
        object->SetCompleteStatus(status);
    SetFlagResult(callNode, valid);
}

QVB_USER_FN(cfgAttributeEnable) {
    const CNorqString path = PathArg(executer, callNode, 1);
    CCFGObject* object = SessionObject(Session(executer));
    // The object keeps a disabled mark, so enabling means clearing it.
    SetFlagResult(callNode, object && object->SetAttributeDisabled(path.c_str(), false));
}

QVB_USER_FN(cfgAttributeDisable) {
    const CNorqString path = PathArg(executer, callNode, 1);
    CCFGObject* object = SessionObject(Session(executer));
    SetFlagResult(callNode, object && object->SetAttributeDisabled(path.c_str(), true));
}

// The optional second argument chooses which mark is read: true asks for the GUI state, false or
// absent for the attribute's own disabled mark. Without a current object the attribute counts as
// disabled.
QVB_USER_FN(cfgIsAttributeEnabled) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const bool byCondition = OptionalBool(executer, callNode, 2);
    CCFGObject* object = SessionObject(Session(executer));
    const bool disabled = !object || (byCondition ? object->IsGuiDisabled(path.c_str())
                                                  : object->IsAttributeDisabled(path.c_str()));
    SetFlagResult(callNode, !disabled);
}

// Sets or clears a bit of one value's range element (all: of every element); false without
// the range or, for one value, when the range lacks it.
bool MarkValues(CCorvelExecuter* executer, TreeNode* call, uint32_t bit, bool on, bool all) {
    const CNorqString path = PathArg(executer, call, 1);
    CQVRange* range = SessionDataRange(Session(executer), path);
    if (!range)
        return false;
    // This branch must not read argument 2, because the ShowAll and HideAll calls have only the
    // path. An empty range still gives true here, unlike in MarkEnabled.
    if (all) {
        for (int i = 0; i < range->GetSize(); ++i)
            range->At(i).SetFlags(bit, on);
        return true;
    }
    // A negative index means the range does not hold the value; it must not reach At.
    const int index = range->FindValue(fnargs::Text(executer, call, 2));
    if (index < 0)
        return false;
    range->At(index).SetFlags(bit, on);
    return true;
}

QVB_USER_FN(cfgAttributeValueHide) {
    SetFlagResult(callNode, MarkValues(executer, callNode, kHiddenBit, true, false));
}

QVB_USER_FN(cfgAttributeValueShow) {
    SetFlagResult(callNode, MarkValues(executer, callNode, kHiddenBit, false, false));
}

QVB_USER_FN(cfgAttributeValueHideAll) {
    SetFlagResult(callNode, MarkValues(executer, callNode, kHiddenBit, true, true));
}

QVB_USER_FN(cfgAttributeValueShowAll) {
    SetFlagResult(callNode, MarkValues(executer, callNode, kHiddenBit, false, true));
}

// Whether a value is visible depends on the kind of range. In a list, the value's own hidden bit
// decides; in an interval, the attribute's visibility does.
QVB_USER_FN(cfgIsAttributeValueVisible) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const CNorqString text = fnargs::Text(executer, callNode, 2);
    const CNorqString session = Session(executer);
    CQVRange* range = SessionDataRange(session, path);
    if (!range) {
        SetFlagResult(callNode, false);
        return;
    }
    // An interval is handled before any lookup of the value. The text is not looked at, so a
    // number outside the interval gets the same answer as one inside.
    if (range->IsInterval()) {
        CCFGObject* object = SessionObject(session);
        SetFlagResult(callNode, object && object->IsAttributeVisible(path.c_str()));
        return;
    }
    const int index = range->FindValue(text);
    // A value that is not in the list counts as not visible.
    SetFlagResult(callNode, index >= 0 && !range->At(index).HasFlags(kHiddenBit));
}

// Whether a leaf attribute's own value equals the text read as that value's type.
bool OwnValueEquals(IQVObject* attribute, const CNorqString& text, bool strict) {
    // The text is read as the type of the own value before comparing, so "5" equals a stored
    // integer 5, which a comparison of kinds would miss. A text that cannot be read as that type
    // is unequal.
    const CVariant own = attribute->GetOwnValue();
    CVariant given;
    return given.ParseText(text, own.GetType(), strict) && own.Equals(given);
}

// The script-disabled mark of one value (all: of every value): on the range element that
// holds it and, for a leaf attribute, on the attribute's own flags.
bool MarkEnabled(CCorvelExecuter* executer, TreeNode* call, bool disable, bool all) {
    const CNorqString path = PathArg(executer, call, 1);
    // The calls for all values pass no second argument, so it is not read for them.
    const CNorqString text = all ? CNorqString() : fnargs::Text(executer, call, 2);
    // The object is taken from the data side of the session, where the flags of values are kept.
    IQVObject* object = StoreObject(SessionItemPath(Session(executer), kDataItem, path));
    if (!object)
        return false;
    // Stays false until a mark has been set somewhere.
    bool ok = false;
    if (auto* range = dynamic_cast<CQVRange*>(object->GetRange())) {
        if (all) {
            for (int i = 0; i < range->GetSize(); ++i)
                range->At(i).SetFlags(kScriptDisabledBit, disable);
            // Marking all values of an empty range is no success by itself; a leaf attribute can
            // still make it one below.
            ok = range->GetSize() > 0;
        } else if (const int index = range->FindValue(text); index >= 0) {
            range->At(index).SetFlags(kScriptDisabledBit, disable);
            ok = true;
        }
    }
    // A leaf attribute also holds its chosen value, which needs the mark too. If the range has RED
    // and BLUE, and BLUE is chosen, disabling RED marks only the range element. Disabling BLUE
    // marks the element and the attribute, and the attribute's answer then becomes the result. For
    // all values the comparison is skipped.
    if (dynamic_cast<CQVAttribute*>(object) && (all || OwnValueEquals(object, text, false)))
        ok = object->SetFlags(kScriptDisabledBit, disable);
    return ok;
}

QVB_USER_FN(cfgAttributeValueEnable) {
    SetBooleanResult(callNode, MarkEnabled(executer, callNode, false, false));
}

QVB_USER_FN(cfgAttributeValueDisable) {
    SetBooleanResult(callNode, MarkEnabled(executer, callNode, true, false));
}

QVB_USER_FN(cfgAttributeValueEnableAll) {
    SetBooleanResult(callNode, MarkEnabled(executer, callNode, false, true));
}

QVB_USER_FN(cfgAttributeValueDisableAll) {
    SetBooleanResult(callNode, MarkEnabled(executer, callNode, true, true));
}

// The optional third argument selects the condition's mark in place of the script's. A value that
// cannot be found, or an attribute without a range, counts as not enabled.
QVB_USER_FN(cfgIsAttributeValueEnabled) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const CNorqString text = fnargs::Text(executer, callNode, 2);
    const bool byCondition = OptionalBool(executer, callNode, 3);
    IQVObject* object = StoreObject(SessionItemPath(Session(executer), kDataItem, path));
    auto* range = object ? dynamic_cast<CQVRange*>(object->GetRange()) : nullptr;
    // -1 stands for a missing range as well as a missing value, so the one test below covers both
    // and At is not reached.
    const int index = range ? range->FindValue(text) : -1;
    SetBooleanResult(callNode,
                     index >= 0 && !range->At(index).HasFlags(byCondition ? kConditionDisabledBit
                                                                          : kScriptDisabledBit));
}

// The object of a value's range element at the data path; null when the value is missing or
// is a plain one.
IQVObject* ValueObject(CCorvelExecuter* executer, const CNorqString& path,
                       const CNorqString& text) {
    // Only an element that holds an object can carry extra data. The type is tested before the
    // object is taken, and callers get a plain pointer that they use at once and do not free.
    CQVRange* range = SessionDataRange(Session(executer), path);
    const int index = range ? range->FindValue(text) : -1;
    return index >= 0 && range->At(index).GetType() == CVariant::TYPE_OBJECT
               ? range->At(index).GetObject()
               : nullptr;
}

QVB_USER_FN(cfgAttributeValueGetData) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const CNorqString text = fnargs::Text(executer, callNode, 2);
    const CNorqString key = fnargs::Text(executer, callNode, 3);
    CNorqString data;
    // The text stays empty if the value is missing or plain, so a script cannot tell this from an
    // entry that is empty.
    if (IQVObject* value = ValueObject(executer, path, text))
        value->GetValueAsString(key.c_str(), data, static_cast<IFormat*>(nullptr), nullptr);
    SetTextResult(callNode, data);
}

QVB_USER_FN(cfgAttributeValueSetData) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const CNorqString text = fnargs::Text(executer, callNode, 2);
    const CNorqString key = fnargs::Text(executer, callNode, 3);
    const CNorqString data = fnargs::Text(executer, callNode, 4);
    IQVObject* value = ValueObject(executer, path, text);
    // The data is stored as a string whatever it looks like: "12" stays text. A plain value has no
    // object to store it on, and the answer is false.
    SetFlagResult(callNode, value && value->SetValue(key.c_str(),
                                                     CVariant(data, CVariant::TYPE_STRING),
                                                     nullptr));
}

// The path is used as given here: EXINFO paths of values name range elements themselves.
QVB_USER_FN(cfgSetExtraInfo) {
    // The extra information can have two homes: the object of the matching range element and the
    // attribute itself, if it currently holds that value. Both are tried, and one success is
    // enough.
    const CNorqString path = fnargs::Text(executer, callNode, 1);
    const CNorqString text = fnargs::Text(executer, callNode, 2);
    const CNorqString key = fnargs::Text(executer, callNode, 3);
    const CNorqString data = fnargs::Text(executer, callNode, 4);
    // With the key "COLOR" the entry is "EXINFO.COLOR".
    const CNorqString entry = "EXINFO." + key;
    CCFGData* node = SessionData(Session(executer));
    CVariant value;
    IQVObject* attribute = nullptr;
    // The path has to lead to an object, and the cast below also demands a leaf attribute;
    // otherwise nothing is written.
    if (node && node->GetValue(path.c_str(), value, nullptr) &&
        value.GetType() == CVariant::TYPE_OBJECT)
        attribute = dynamic_cast<CQVAttribute*>(value.GetObject());
    if (!attribute) {
        SetBooleanResult(callNode, false);
        return;
    }
    bool ok = false;
    if (auto* range = dynamic_cast<CQVRange*>(attribute->GetRange())) {
        const int index = range->FindValue(text);
        // The checks run from left to right: the index must be valid before At is called, and the
        // element must hold an object before it is asked for one.
        if (index >= 0 && range->At(index).GetType() == CVariant::TYPE_OBJECT &&
            range->At(index).GetObject())
            ok = range->At(index).GetObject()->SetValueAsString(entry.c_str(), data.c_str(),
                                                                nullptr);
    }
    // Here the own value is compared strictly, unlike in MarkEnabled. A mismatch or a failed write
    // leaves the range's result as it was, since this step can only turn the answer to true.
    if (OwnValueEquals(attribute, text, true) &&
        attribute->SetValueAsString(entry.c_str(), data.c_str(), nullptr))
        ok = true;
    SetBooleanResult(callNode, ok);
}

QVB_USER_FN(cfgLoadExtraInfoExt) {
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    // Data is loaded for the current node only; without one the answer is 0.
    CCFGData* data = configuration ? configuration->CurrentData() : nullptr;
    SetIntegerResult(callNode, data ? static_cast<int32_t>(data->LoadExtraInfoExt(false, true))
                                    : 0);
}

// There are two forms, told apart by the argument count. Three arguments are path, state and
// switch, and set a state on the attribute; four are path, value, state and switch, and set it on
// one value. Fewer than three are refused before any is evaluated.
QVB_USER_FN(cfgSetState) {
    const size_t count = ArgCount(callNode);
    if (count < 3) {
        SetBooleanResult(callNode, false);
        return;
    }
    const CNorqString path = PathArg(executer, callNode, 1);
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    if (count == 3) {
        const CNorqString state = fnargs::Text(executer, callNode, 2);
        const bool on = executer->EvalArg(callNode, 3).ToBool();
        // The attribute form needs a current object, as the marks of attributes live there.
        SetBooleanResult(callNode, configuration && configuration->CurrentObject() &&
                                       configuration->SetAttributeState(path.c_str(),
                                                                        state.c_str(), on));
        return;
    }
    // From here on the value stands second, so state and switch each move one place on. Arguments
    // after the fourth are not read.
    const CNorqString text = fnargs::Text(executer, callNode, 2);
    const CNorqString state = fnargs::Text(executer, callNode, 3);
    const bool on = executer->EvalArg(callNode, 4).ToBool();
    // The value form needs the current data node instead, because its range elements carry the
    // marks.
    SetBooleanResult(callNode, configuration && configuration->CurrentData() &&
                                   configuration->SetValueState(path.c_str(), text,
                                                                state.c_str(), on));
}

// Functions with optional arguments are entered with kAnyCount and test ArgCount themselves. The
// others read exactly the number given here, so a new argument in one of them needs a change in
// its entry too.
const PresentationBuiltin kBuiltins[] = {
    Builtin<QVBUserFn_cfgAttributeHide>("cfgAttributeHide", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgAttributeShow>("cfgAttributeShow", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgIsNodeVisibleAnywhere>("cfgIsNodeVisibleAnywhere", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgIsComplete>("cfgIsComplete", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_cfgGetCompleteStatus>("cfgGetCompleteStatus", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_cfgSetCompleteStatus>("cfgSetCompleteStatus", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_cfgIsAttributeVisible>("cfgIsAttributeVisible", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_cfgAttributeValueHide>("cfgAttributeValueHide", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgAttributeValueShow>("cfgAttributeValueShow", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgAttributeValueGetData>("cfgAttributeValueGetData", kReturnsValue, 3),
    Builtin<QVBUserFn_cfgAttributeValueSetData>("cfgAttributeValueSetData", kReturnsValue, 4),
    Builtin<QVBUserFn_cfgIsAttributeValueVisible>("cfgIsAttributeValueVisible", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgAttributeValueShowAll>("cfgAttributeValueShowAll", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgAttributeValueHideAll>("cfgAttributeValueHideAll", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgAttributeEnable>("cfgAttributeEnable", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgAttributeDisable>("cfgAttributeDisable", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgIsAttributeEnabled>("cfgIsAttributeEnabled", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_cfgAttributeValueEnable>("cfgAttributeValueEnable", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgAttributeValueDisable>("cfgAttributeValueDisable", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgIsAttributeValueEnabled>("cfgIsAttributeValueEnabled", kReturnsValue,
                                                  kAnyCount),
    Builtin<QVBUserFn_cfgAttributeValueEnableAll>("cfgAttributeValueEnableAll", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgAttributeValueDisableAll>("cfgAttributeValueDisableAll", kReturnsValue,
                                                   1),
    Builtin<QVBUserFn_cfgSetExtraInfo>("cfgSetExtraInfo", kReturnsValue, 4),
    Builtin<QVBUserFn_cfgLoadExtraInfoExt>("cfgLoadExtraInfoExt", kReturnsValue, 0),
    Builtin<QVBUserFn_cfgSetState>("cfgSetState", kReturnsValue, kAnyCount),
};

} // namespace

// The span refers to a constant table with static storage, so callers may keep it.
std::span<const PresentationBuiltin> CfgStateBuiltins() {
    return kBuiltins;
}

} // namespace QVB
