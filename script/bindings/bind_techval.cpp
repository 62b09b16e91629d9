// TechVal: script values in and out of one CQVTechvalue.
#include "script/bindings/bind_techval.h"

#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/executer.h"
#include "script/object_runtime.h"
#include "script/script_store.h"
#include "script/symt.h"
#include "script/tree_node.h"

namespace QVB {

namespace {

// Wraps one technical value for scripts and lets native code read such a value or make a new
// object. The value lives in m_tech, and the holder of the base class points at it. Calls to set
// build a new value and swap it in through Install, which keeps the two in step, whereas setValue
// and setSelectedUnit change the value in place and need no new holder. Native readers go from the
// table to its binding and on to the holder.
IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    // Without a creating node (native creation) no binding is made; an
    // empty argument list, new TechVal(), makes the default value.
    return InitObjectBinding(executer, node, table, new Bind_CQVSTechVal());
}

double ArgNumber(ArgSymt& args, int32_t index) {
    return Arg(args, index).ToNumber(false);
}

// The value of a native-bound TechVal object, for the data-store writer.
const ITechValue* TechValueOf(Symt* table) {
    // Null covers a table without binding as well as one bound to another class. The pointer stays
    // the object's own and goes stale when set installs another value.
    ClassRegistry* registry = ClassRegistry::Get();
    IObjectBind* binding = registry ? registry->FindBinding(table) : nullptr;
    return binding ? ValueAs<CQVTechvalue>(binding->GetValue()) : nullptr;
}

} // namespace

// Starts with a default value, so m_tech is not null even before CreateInstance runs.
Bind_CQVSTechVal::Bind_CQVSTechVal() : m_tech(std::make_unique<CQVTechvalue>()) {}

void Bind_CQVSTechVal::Install(std::unique_ptr<CQVTechvalue> value) {
    // The holder goes before the value it points at.
    ObjectBind::SetValue(new QVBValue<CQVTechvalue>(value.get(), false), false);
    // This frees the old value, which nothing refers to any more. The move keeps the new value's
    // address, so the holder made above stays right.
    m_tech = std::move(value);
}

bool Bind_CQVSTechVal::CreateInstance(bool refill) {
    if (refill) {
        // Native code installed a holder of its own: its value becomes ours,
        // and the holder again refers to the object's own value.
        const CQVTechvalue* given = ValueAs<CQVTechvalue>(GetValue());
        // Comparing addresses tells a foreign holder from the object's own. The copy is complete
        // before Install replaces the holder that given was read from.
        if (given && given != m_tech.get())
            Install(std::make_unique<CQVTechvalue>(*given));
        return true;
    }
    CVVal holder;
    // Installs the first holder, so the native value is in place before a method can be called.
    Set(CreationArguments(holder));

    using T = Bind_CQVSTechVal;
    AddMethod("set", -1, MakeArgsFunctor(this, &T::Set));
    AddMethod("setValue", -1, MakeArgsFunctor(this, &T::SetValueArgs));
    AddMethod("setSelectedUnit", 1, MakeFunctor(this, &T::SetSelectedUnit));
    AddMethod("get", -1, MakeArgsFunctor(this, &T::Get));
    AddMethod("getValue", 1, MakeFunctor(this, &T::GetPropertyText));
    AddMethod("getCurrentUnitSystem", 0, MakeFunctor(this, &T::GetCurrentUnitSystem));
    AddMethod("getSelectedUnitID", 0, MakeFunctor(this, &T::GetSelectedUnitID));
    AddMethod("getProfileID", 0, MakeFunctor(this, &T::GetProfileID));
    return true;
}

void Bind_CQVSTechVal::Set(ArgSymt& args) {
    std::unique_ptr<CQVTechvalue> value;
    switch (args.Length()) {
    case 1: // dimension: 0 in its default unit
        value = std::make_unique<CQVTechvalue>(0.0, ArgText(args, 0), CNorqString());
        break;
    case 2: { // value, unit: the dimension the unit belongs to
        const CNorqString unit = ArgText(args, 1);
        value = std::make_unique<CQVTechvalue>();
        // The unit determines the operator, then the unit is selected, and only then is the number
        // set, because SetValueInUnit is given no unit and relies on the selected one.
        value->SetOperator(CQVTechvalue::CreateTechvalueOperator(unit));
        value->SetSelectedUnit(unit.c_str());
        value->SetValueInUnit(ArgNumber(args, 0));
        break;
    }
    case 3: // value, unit, dimension
        // The constructor wants the dimension before the unit, while scripts pass the unit first;
        // hence argument 2 ahead of argument 1.
        value =
            std::make_unique<CQVTechvalue>(ArgNumber(args, 0), ArgText(args, 2), ArgText(args, 1));
        break;
    // Taken for no arguments and also for more than three.
    default:
        value = std::make_unique<CQVTechvalue>();
        break;
    }
    Install(std::move(value));
}

void Bind_CQVSTechVal::SetValueArgs(ArgSymt& args) {
    // One argument is a number, two are a property name and its text; other counts change nothing.
    if (args.Length() == 1)
        m_tech->SetValueInUnit(ArgNumber(args, 0));
    else if (args.Length() == 2)
        m_tech->SetProperty(ArgText(args, 0), ArgText(args, 1));
}

int Bind_CQVSTechVal::SetSelectedUnit(const CNorqString& unit) {
    m_tech->SetSelectedUnit(unit.c_str());
    return 1;
}

double Bind_CQVSTechVal::Get(ArgSymt& args) {
    // Keep this in one statement: a text returned by value lives just until its end, so a stored
    // c_str() would dangle.
    return m_tech->GetValueInUnit(args.Length() > 0 ? ArgText(args, 0).c_str() : "");
}

CNorqString Bind_CQVSTechVal::GetPropertyText(const CNorqString& name) {
    CNorqString text;
    if (!m_tech->GetProperty(name, text))
        text.clear();
    return text;
}

CNorqString Bind_CQVSTechVal::GetCurrentUnitSystem() {
    return CNorqString();
}

CNorqString Bind_CQVSTechVal::GetSelectedUnitID() {
    return m_tech->GetSelectedUnit();
}

CNorqString Bind_CQVSTechVal::GetProfileID() {
    return m_tech->GetDimension();
}

bool NewTechValObject(CCorvelExecuter* executer, double number, const CNorqString& unit,
                      const CNorqString& dimension, CVVal& out) {
    // Resolved on the first call and kept for later ones.
    static const int32_t techValAtom = KeyToAtom("TechVal");
    ClassRegistry* registry = ClassRegistry::Get();
    if (!executer || !registry || !registry->IsRegistered(techValAtom))
        return false;
    CVVal n(number), u(unit), d(dimension);
    // The list points at the three locals, which must outlive NewObject. Their order is that of
    // the script constructor, so the three-argument case of Set applies.
    Node_ArgList list(&n, &u, &d);
    QVBObjRT runtime(executer, nullptr);
    runtime.NewObject(techValAtom, &list, out);
    return out.IsObject();
}

void RegisterTechValClass(ClassRegistry& registry) {
    registry.RegisterClass("TechVal", Factory);
    // The two pointers serve opposite directions: one reads the value of an existing object, the
    // other makes an object from stored parts.
    g_nativeStoreBindings.techValue = TechValueOf;
    g_nativeStoreBindings.newTechValue = NewTechValObject;
}

} // namespace QVB
