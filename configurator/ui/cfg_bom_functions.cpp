// The cfg built-ins for the bill of materials of a configuration object (parts, quantities,
// multipliers, properties, rebuilding and rendering the bill) and for the configuration's type
// code.
#include "configurator/ui/cfg_functions.h"

#include "configurator/data/cfg_bom.h"
#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_range.h"
#include "configurator/ui/cfg_conventions.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "gui/tables/bom_builder.h"
#include "script/functions/builtin_frame.h"
#include "script/functions/function_args.h"

namespace QVB {

namespace {

using namespace cfgui;

// Script built-ins here find the configuration object that is current in the calling session and
// read or change its bill of materials, or build its type code. Those that go through SelectedBill
// take an object path as argument 1, evaluate their other arguments before testing for a bill, and
// answer the number 0 when there is none. cfgSetPartMulti and cfgGetPart start from the data node
// instead, because the selected values and their material numbers are found there. The table at
// the end gives each function its script name and argument count, and CfgBomBuiltins hands that
// table out.
void ReplaceAll(CNorqString& text, const char* what, const char* with) {
    const size_t length = std::char_traits<char>::length(what);
    const size_t withLength = std::char_traits<char>::length(with);
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, or the loop would match at
    // every position and never end.
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += withLength)
        text.replace(at, length, with);
}

// The configuration object that a bill function works on: the current one, or the object
// value at objPath of it. An object value that is no configuration object selects nothing
// (wrong is set); a failed read or a plain value keeps the current object.
CCFGObject* SelectedObject(CCorvelExecuter* executer, const CNorqString& objPath) {
    CCFGObject* current = SessionObject(Session(executer));
    if (!current || objPath.empty())
        return current;
    CVariant value;
    // A caller cannot tell a path that fails to resolve from an empty one: both lead to the
    // current object's bill.
    if (!current->GetValue(objPath.c_str(), value, nullptr) ||
        value.GetType() != CVariant::TYPE_OBJECT)
        return current;
    return dynamic_cast<CCFGObject*>(value.GetObject());
}

// A null object gives a null bill, so a lookup can be passed straight in and callers test only the
// final result.
IQVCFGBom* BillOf(CCFGObject* object) {
    return object ? dynamic_cast<IQVCFGBom*>(object->GetBOM()) : nullptr;
}

// The bill that objPath (argument 1, used as given) selects; null without one.
IQVCFGBom* SelectedBill(CCorvelExecuter* executer, TreeNode* call) {
    return BillOf(SelectedObject(executer, fnargs::Text(executer, call, 1)));
}

// Whether the bill's items have an entry of the part.
bool HasPart(IQVCFGBom* bill, const CNorqString& part) {
    // A bill without an item container counts as having no parts. The part is looked up as the key
    // of the entries.
    CQVSeqContainer* items = bill->GetItems();
    return items && items->Entries().Find(part) != items->Entries().End();
}

// The number is passed on without a range check, so zero and negative quantities reach the bill as
// the script gave them.
double QuantityArg(CCorvelExecuter* executer, TreeNode* call, size_t n) {
    return NumberArgument(executer->EvalArg(call, n));
}

QVB_USER_FN(cfgAddPart) {
    IQVCFGBom* bill = SelectedBill(executer, callNode);
    // The remaining arguments are evaluated before the bill is tested, so side effects of the
    // script's argument expressions happen even when there is no bill.
    const CNorqString part = fnargs::Text(executer, callNode, 2);
    const double quantity = QuantityArg(executer, callNode, 3);
    if (!bill) {
        // A missing bill gives the number 0, while a part that could not be added gives the
        // boolean false; the two results differ in type.
        SetNumberResult(callNode, 0);
        return;
    }
    // An empty part name is refused before AddItem is called. Otherwise the item that AddItem
    // returns decides the result, and null means failure.
    SetBooleanResult(callNode,
                     !part.empty() && bill->AddItem(part, quantity, nullptr, true) != nullptr);
}

QVB_USER_FN(cfgDeletePart) {
    IQVCFGBom* bill = SelectedBill(executer, callNode);
    const CNorqString part = fnargs::Text(executer, callNode, 2);
    if (!bill)
        SetNumberResult(callNode, 0);
    else
        SetBooleanResult(callNode, bill->RemoveItem(part));
}

// Shared body of cfgPlusPart and cfgMinusPart: the sign turns the quantity into a signed change.
// cfgMinusPart with 3 calls AddQuantity with -3, and with -2 it calls it with 2.
void ChangeQuantity(CCorvelExecuter* executer, TreeNode* call, double sign) {
    IQVCFGBom* bill = SelectedBill(executer, call);
    const CNorqString part = fnargs::Text(executer, call, 2);
    const double quantity = QuantityArg(executer, call, 3);
    if (!bill)
        SetNumberResult(call, 0);
    else
        SetBooleanResult(call, bill->AddQuantity(part, sign * quantity));
}

QVB_USER_FN(cfgPlusPart) {
    ChangeQuantity(executer, callNode, 1.0);
}

QVB_USER_FN(cfgMinusPart) {
    ChangeQuantity(executer, callNode, -1.0);
}

QVB_USER_FN(cfgPartExist) {
    IQVCFGBom* bill = SelectedBill(executer, callNode);
    const CNorqString part = fnargs::Text(executer, callNode, 2);
    if (!bill)
        SetNumberResult(callNode, 0);
    else
        SetBooleanResult(callNode, HasPart(bill, part));
}

QVB_USER_FN(cfgSetPartQty) {
    IQVCFGBom* bill = SelectedBill(executer, callNode);
    const CNorqString part = fnargs::Text(executer, callNode, 2);
    const double quantity = QuantityArg(executer, callNode, 3);
    // The result is the number 1 or 0, not a boolean, and a missing bill looks the same as a
    // quantity that the bill refused.
    SetFlagResult(callNode, bill && bill->SetQuantity(part, quantity));
}

QVB_USER_FN(cfgGetPartQty) {
    IQVCFGBom* bill = SelectedBill(executer, callNode);
    const CNorqString part = fnargs::Text(executer, callNode, 2);
    SetNumberResult(callNode, bill ? bill->GetQuantity(part) : 0.0);
}

QVB_USER_FN(cfgSetPartProperty) {
    IQVCFGBom* bill = SelectedBill(executer, callNode);
    const CNorqString part = fnargs::Text(executer, callNode, 2);
    const CNorqString property = fnargs::Text(executer, callNode, 3);
    // The script type decides what is stored: the string "5" stays text, whereas the number 5 is
    // stored as the double 5.0.
    const CVariant value = ValueArgument(executer, executer->EvalArg(callNode, 4));
    SetFlagResult(callNode, bill && bill->SetItemValue(part, property.c_str(), value));
}

QVB_USER_FN(cfgGetPartProperty) {
    IQVCFGBom* bill = SelectedBill(executer, callNode);
    const CNorqString part = fnargs::Text(executer, callNode, 2);
    const CNorqString property = fnargs::Text(executer, callNode, 3);
    CVariant value;
    // A property that cannot be read gives 0, which a script cannot tell from a stored zero. A
    // numeric property gives its number and a text property its text; the false argument keeps an
    // unset number from becoming undefined.
    if (!bill || !bill->GetItemValue(part, property.c_str(), value))
        SetNumberResult(callNode, 0.0);
    else
        SetVariantResult(callNode, value, false);
}

// The multiplier of the value objects whose material number (ADATA1) is the part.
bool SetValueMult(IQVObject* info, const CNorqString& part, double mult) {
    // The material number must equal the part exactly. An object without a readable ADATA1 is left
    // unchanged and reported as false, so the caller can offer every candidate and count only the
    // ones that took the multiplier.
    CNorqString material;
    if (!info || !info->GetValueAsString("ADATA1", material, static_cast<IFormat*>(nullptr),
                                         nullptr) ||
        material != part)
        return false;
    return info->SetValue("MULT", CVariant(mult), nullptr);
}

// Sets the multiplier in two places: on the selected values of the data node whose material is the
// part, and on the part in the bill of the configuration object at the same path. The result is
// true when at least one of them accepted it.
QVB_USER_FN(cfgSetPartMulti) {
    CNorqString objPath = NormalizeCFGPath(fnargs::Text(executer, callNode, 1));
    const CNorqString part = fnargs::Text(executer, callNode, 2);
    const double mult = QuantityArg(executer, callNode, 3);
    // Trailing dots are cut, so "Engine.." addresses Engine, and a path of dots alone becomes
    // empty and addresses the session's data node itself.
    while (!objPath.empty() && objPath.back() == '.')
        objPath.pop_back();
    const CNorqString session = Session(executer);
    auto* data = dynamic_cast<CCFGData*>(StoreObject(SessionItemPath(session, kDataItem, objPath)));
    if (!data) {
        SetNumberResult(callNode, 0);
        return;
    }
    bool ok = false;
    constexpr uint32_t kChecked = CVariant::FLAG_CHECKED;
    constexpr uint32_t kScriptDisabled = CVariant::FLAG_ATTRIBUTE;
    // Only direct children that are attributes are visited; child nodes further down are not
    // searched.
    for (int i = 0; i < data->GetChildCount(); ++i) {
        CNorqString name;
        CVariant entry;
        if (!data->GetChildAt(i, name, &entry) || entry.GetType() != CVariant::TYPE_OBJECT)
            continue;
        auto* attribute = dynamic_cast<CQVAttribute*>(entry.GetObject());
        if (!attribute)
            continue;
        CQVRange* range = attribute->GetRange();
        CVariant multi;
        attribute->GetValue("MULTIVALUED", multi, nullptr);
        // A multivalued attribute can have several selected values, each with its own extra info,
        // so the whole range is walked. Elements that are unchecked or carry FLAG_ATTRIBUTE are
        // passed over.
        if (multi.ToBool() && range) {
            for (int k = 0; k < range->GetSize(); ++k) {
                const CVariant& element = range->At(k);
                if (element.HasFlags(kChecked) && !element.HasFlags(kScriptDisabled) &&
                    element.GetType() == CVariant::TYPE_OBJECT && element.GetObject() &&
                    SetValueMult(element.GetObject()->GetExtraInfo(), part, mult))
                    ok = true;
            }
        } else if (IQVObject* info = attribute->GetExtraInfo()) {
            // The call stands before "|| ok" on purpose: with the operands swapped, the first
            // success would short-circuit and the later attributes would keep their old
            // multiplier.
            ok = SetValueMult(info, part, mult) || ok;
        } else if (range && range->GetSize() == 1 && range->At(0).HasFlags(kChecked) &&
                   range->At(0).GetType() == CVariant::TYPE_OBJECT && range->At(0).GetObject()) {
            ok = SetValueMult(range->At(0).GetObject()->GetExtraInfo(), part, mult) || ok;
        }
    }
    // The same path is now resolved below the object item instead of the data item, because the
    // bill hangs on the configuration object. A missing object or bill does not undo a success
    // from the attributes.
    auto* object =
        dynamic_cast<CCFGObject*>(StoreObject(SessionItemPath(session, kObjectItem, objPath)));
    if (IQVCFGBom* bill = BillOf(object))
        ok = bill->SetMult(part, mult) || ok;
    SetBooleanResult(callNode, ok);
}

QVB_USER_FN(cfgReplacePart) {
    IQVCFGBom* bill = SelectedBill(executer, callNode);
    const CNorqString oldPart = fnargs::Text(executer, callNode, 2);
    const CNorqString newPart = fnargs::Text(executer, callNode, 3);
    if (!bill) {
        SetNumberResult(callNode, 0);
        return;
    }
    // Equal names succeed at once, without checking that the bill has the part.
    if (oldPart == newPart) {
        SetBooleanResult(callNode, true);
        return;
    }
    // Only a part that the bill has is replaced (renaming a missing one would add an item).
    SetBooleanResult(callNode, HasPart(bill, oldPart) && bill->RenameItem(oldPart, newPart, true));
}

QVB_USER_FN(cfgGetPart) {
    const CNorqString path = NormalizeCFGPath(fnargs::Text(executer, callNode, 1));
    const CNorqString text = fnargs::Text(executer, callNode, 2);
    // The range is that of the attribute on the data side: for the path Size it is the one at
    // CFGDATA_THIS.Size.RANGE.
    CQVRange* range = SessionDataRange(Session(executer), path);
    const int index = range ? range->FindValue(text) : -1;
    CNorqString material;
    // Only a range element that is an object can carry a material number. For a missing range, an
    // unknown text or a plain element the result stays the empty text.
    if (index >= 0 && range->At(index).GetType() == CVariant::TYPE_OBJECT &&
        range->At(index).GetObject())
        range->At(index).GetObject()->GetValueAsString("EXINFO.ADATA1", material,
                                                       static_cast<IFormat*>(nullptr), nullptr);
    SetTextResult(callNode, material);
}

QVB_USER_FN(cfgUpdateBom) {
    const CNorqString objPath =
        ArgCount(callNode) >= 1 ? fnargs::Text(executer, callNode, 1) : CNorqString();
    // Without an argument the path is empty, which selects the current object. A missing bill and
    // a failed update both answer false.
    IQVCFGBom* bill = BillOf(SelectedObject(executer, objPath));
    SetBooleanResult(callNode, bill && bill->Update());
}

QVB_USER_FN(cfgClearBom) {
    // Works on the current object's bill only and takes no path. Without a bill it does nothing.
    if (IQVCFGBom* bill = BillOf(SessionObject(Session(executer))))
        bill->Reset();
}

QVB_USER_FN(cfgBuildBom) {
    // The failure result is stored first, so each early return below answers 0.
    SetIntegerResult(callNode, 0);
    const CNorqString path =
        ArgCount(callNode) >= 1 ? fnargs::Text(executer, callNode, 1) : CNorqString();
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    CCFGObject* object = configuration ? configuration->CurrentObject() : nullptr;
    CCFGData* data = configuration ? configuration->CurrentData() : nullptr;
    if (!object || !data)
        return;
    if (!path.empty()) {
        CVariant objectValue, dataValue;
        // Object and data are replaced only as a pair, since UpdateBOM works on one together with
        // the other. If either read fails or gives a plain value, the current pair is kept and
        // built, and the result is still 1.
        if (object->GetValue(path.c_str(), objectValue, nullptr) &&
            data->GetValue(path.c_str(), dataValue, nullptr) &&
            objectValue.GetType() == CVariant::TYPE_OBJECT &&
            dataValue.GetType() == CVariant::TYPE_OBJECT) {
            object = dynamic_cast<CCFGObject*>(objectValue.GetObject());
            data = dynamic_cast<CCFGData*>(dataValue.GetObject());
            // Both reads gave objects, but one is of another class: nothing is built and the 0
            // stands.
            if (!object || !data)
                return;
        }
    }
    object->UpdateBOM(data);
    SetIntegerResult(callNode, 1);
}

QVB_USER_FN(cfgBuildBomTable) {
    const CNorqString first = fnargs::Text(executer, callNode, 1);
    // Argument 2 is evaluated for its side effects only; its value is not used.
    executer->EvalArg(callNode, 2);
    const CNorqString second = fnargs::Text(executer, callNode, 3);
    const CVVal& level = executer->EvalArg(callNode, 4);
    CNorqString table;
    // A level given as a string leaves the table empty. A fractional level is cut, so 2.7 becomes
    // 2.
    if (!level.IsString() && ArgCount(callNode) >= 4)
        BuildBomTable(Session(executer), first, second,
                      static_cast<int>(NumberArgument(level)), table);
    SetTextResult(callNode, table);
}

QVB_USER_FN(cfgUpdateTypeCode) {
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    if (!configuration || !configuration->RootObject()) {
        SetTextResult(callNode, CNorqString());
        return;
    }
    const CNorqString code = configuration->RootObject()->UpdateTypeCode(configuration->RootData());
    // The current object is updated as well unless it is the root, which has just been done. Only
    // the root's code is returned.
    if (configuration->CurrentObject() && configuration->CurrentObject() != configuration->RootObject())
        configuration->CurrentObject()->UpdateTypeCode(configuration->CurrentData());
    SetTextResult(callNode, code);
}

QVB_USER_FN(cfgBuildTypeCode) {
    const size_t count = ArgCount(callNode);
    CNorqString objPath = count >= 1 ? fnargs::Text(executer, callNode, 1) : CNorqString();
    const CNorqString format = count >= 2 ? fnargs::Text(executer, callNode, 2) : CNorqString();
    const CNorqString option = count >= 3 ? fnargs::Text(executer, callNode, 3) : CNorqString();
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    CNorqString code;
    // An empty path means the root object here, not the current one as in the bill functions.
    if (configuration && objPath.empty()) {
        if (configuration->RootObject())
            code = configuration->RootObject()->BuildTypeCode(configuration->RootData(), format,
                                                              option);
    } else if (configuration) {
        // One script path yields two lookups. CFG_THIS.ROOTOBJ.Engine becomes
        // CONFIGURATIONS_THIS.ROOT.Engine for the object and then CFGDATA_THIS.ROOT.Engine for its
        // data. The path is rewritten in place, so FindObject has to run before the second
        // replacement.
        ReplaceAll(objPath, "CFG_THIS.ROOTOBJ", "CONFIGURATIONS_THIS.ROOT");
        CCFGObject* object = configuration->FindObject(objPath.c_str());
        ReplaceAll(objPath, "CONFIGURATIONS_THIS", "CFGDATA_THIS");
        CCFGData* data = configuration->FindData(objPath.c_str());
        if (object && data)
            code = object->BuildTypeCode(data, format, option);
    }
    SetTextResult(callNode, code);
}

// A fixed count equals the highest argument number that the function reads. Functions with
// kAnyCount test ArgCount themselves before they read an optional argument, so a new optional
// argument needs the same test.
const PresentationBuiltin kBuiltins[] = {
    Builtin<QVBUserFn_cfgAddPart>("cfgAddPart", kReturnsValue, 3),
    Builtin<QVBUserFn_cfgDeletePart>("cfgDeletePart", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgPlusPart>("cfgPlusPart", kReturnsValue, 3),
    Builtin<QVBUserFn_cfgMinusPart>("cfgMinusPart", kReturnsValue, 3),
    Builtin<QVBUserFn_cfgPartExist>("cfgPartExist", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgGetPart>("cfgGetPart", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgSetPartQty>("cfgSetPartQty", kReturnsValue, 3),
    Builtin<QVBUserFn_cfgGetPartQty>("cfgGetPartQty", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgSetPartProperty>("cfgSetPartProperty", kReturnsValue, 4),
    Builtin<QVBUserFn_cfgGetPartProperty>("cfgGetPartProperty", kReturnsValue, 3),
    Builtin<QVBUserFn_cfgSetPartMulti>("cfgSetPartMulti", kReturnsValue, 3),
    Builtin<QVBUserFn_cfgReplacePart>("cfgReplacePart", kReturnsValue, 3),
    Builtin<QVBUserFn_cfgBuildBom>("cfgBuildBom", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_cfgBuildBomTable>("cfgBuildBomTable", kReturnsValue, 4),
    Builtin<QVBUserFn_cfgUpdateBom>("cfgUpdateBom", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_cfgClearBom>("cfgClearBom", kVoid, 0),
    Builtin<QVBUserFn_cfgUpdateTypeCode>("cfgUpdateTypeCode", kReturnsValue, 0),
    Builtin<QVBUserFn_cfgBuildTypeCode>("cfgBuildTypeCode", kReturnsValue, kAnyCount),
};

} // namespace

// The span refers to the static table and stays valid for the whole run; the caller must not free
// it.
std::span<const PresentationBuiltin> CfgBomBuiltins() {
    return kBuiltins;
}

} // namespace QVB
