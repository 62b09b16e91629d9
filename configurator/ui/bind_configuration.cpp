// The script class Configuration: new Configuration(ident[, reset]).
//
// An empty ident attaches to the session's current configuration
// (CFG_THIS). Any other ident opens the session's configuration of that
// ident, building it on first use; with reset the stored one is deleted
// first, so the configuration starts afresh (objects attached to the old
// one answer as unattached from then on).
//
// The methods work on the configuration's current object and data node,
// which move into child nodes and back with setActive.
#include "configurator/ui/cfg_binding_support.h"
#include "configurator/ui/cfg_bindings.h"

#include "configurator/data/cfg_bom.h"
#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_object_watch.h"
#include "configurator/ui/cfg_gui_builder.h"
#include "configurator/ui/cfg_json_builder.h"
#include "foundation/store.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/executer.h"
#include "script/language_mode.h"
#include "script/symt.h"

namespace QVB {

namespace {

class Bind_CQVConfiguration final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;

private:
    CQVConfiguration* Config() const { return m_configuration.As<CQVConfiguration>(); }
    CCFGObject* Object() const {
        CQVConfiguration* c = Config();
        return c ? c->CurrentObject() : nullptr;
    }
    CCFGData* Data() const {
        CQVConfiguration* c = Config();
        return c ? c->CurrentData() : nullptr;
    }

    CNorqString GetID() {
        CQVConfiguration* c = Config();
        return c ? c->GetID() : CNorqString();
    }
    CVVal GetValue(const CNorqString& path) { return CfgValueAt(Config(), path); }
    CNorqString GetValueAsString(const CNorqString& path, const CNorqString& format) {
        return CfgTextAt(Config(), path, format);
    }
    bool SetValueAsString(const CNorqString& path, const CNorqString& text) {
        return CfgSetTextAt(Config(), path, text);
    }
    // The integer at attribute.name of the current object; missing when
    // unattached or when the object has no such value.
    bool CardValue(const CNorqString& attribute, const char* name, int& out);
    int GetCardMin(const CNorqString& attribute) {
        int n = -1;
        return CardValue(attribute, "CARD_MIN", n) ? n : -1;
    }
    int GetCardMax(const CNorqString& attribute) {
        int n = 0;
        if (!Object())
            return -1;
        return CardValue(attribute, "CARD_MAX", n) ? n : 0;
    }
    CNorqString GetParentAttribute() { return CfgTextAt(Object(), "OWNERATTR", ""); }
    int GetChildIndex();
    bool DeleteChild(const CNorqString& attribute, int index) {
        CQVConfiguration* c = Config();
        return c && c->DeleteChildNode(attribute.c_str(), index);
    }
    bool IsComplete(bool deep) {
        CCFGObject* object = Object();
        return object && object->IsComplete(Data(), deep);
    }
    bool IsAssigned(const CNorqString& path) {
        CCFGData* data = Data();
        return data && data->HasValue(path.c_str());
    }
    bool IsRequired(const CNorqString& attribute) {
        CCFGObject* object = Object();
        return object && object->IsAttributeRequired(attribute.c_str());
    }
    bool IsValid() { return Config() != nullptr; }
    CNorqString GetNextActiveRowID();
    bool SetActive(const CNorqString& attribute, int n);
    int BuildBOM() {
        CCFGObject* object = Object();
        return object ? static_cast<int>(object->UpdateBOM(Data())) : -1;
    }
    int UpdateBOM() {
        CCFGObject* object = Object();
        auto* bom = object ? dynamic_cast<IQVCFGBom*>(object->GetBOM()) : nullptr;
        return bom && bom->Update() ? 1 : 0;
    }
    bool Submit(const CNorqString& name);
    CVVal CreateTable(ArgSymt& args);

    CQVWeakRef m_configuration;
};

bool Bind_CQVConfiguration::CreateInstance(bool refill) {
    if (refill)
        return true;
    CVVal holder;
    ArgSymt& args = CreationArguments(holder);
    if (args.Length() != 1 && args.Length() != 2)
        return false;
    const CNorqString session = m_executer ? m_executer->GetSessionPath() : CNorqString();
    const CNorqString ident = ArgText(args, 0);
    CQVConfiguration* configuration = nullptr;
    if (ident.empty()) {
        configuration = cfgui::SessionConfiguration(session);
    } else {
        if (Arg(args, 1).ToBool())
            GetGlobalStore().Delete(JoinStoragePath(session, "CONFIGURATIONS") + "." + ident);
        configuration = cfgui::OpenConfiguration(session, ident);
    }
    m_configuration = CQVWeakRef(configuration);

    using B = Bind_CQVConfiguration;
    AddMethod("getID", 0, MakeFunctor(this, &B::GetID));
    AddMethod("getValue", 1, MakeFunctor(this, &B::GetValue));
    AddMethod("getValueAsString", 2, MakeFunctor(this, &B::GetValueAsString));
    AddMethod("setValueAsString", 2, MakeFunctor(this, &B::SetValueAsString));
    AddMethod("getCardMin", 1, MakeFunctor(this, &B::GetCardMin));
    AddMethod("getCardMax", 1, MakeFunctor(this, &B::GetCardMax));
    AddMethod("getParentAttribute", 0, MakeFunctor(this, &B::GetParentAttribute));
    AddMethod("getChildIndex", 0, MakeFunctor(this, &B::GetChildIndex));
    AddMethod("deleteChild", 2, MakeFunctor(this, &B::DeleteChild));
    AddMethod("isComplete", 1, MakeFunctor(this, &B::IsComplete));
    AddMethod("isAssigned", 1, MakeFunctor(this, &B::IsAssigned));
    AddMethod("isRequired", 1, MakeFunctor(this, &B::IsRequired));
    AddMethod("isValid", 0, MakeFunctor(this, &B::IsValid));
    AddMethod("getNextActiveRowID", 0, MakeFunctor(this, &B::GetNextActiveRowID));
    AddMethod("setActive", 2, MakeFunctor(this, &B::SetActive));
    AddMethod("buildBOM", 0, MakeFunctor(this, &B::BuildBOM));
    AddMethod("updateBOM", 0, MakeFunctor(this, &B::UpdateBOM));
    AddMethod("submit", 1, MakeFunctor(this, &B::Submit));
    AddMethod("createTable", 1, MakeArgsFunctor(this, &B::CreateTable));
    return true;
}

bool Bind_CQVConfiguration::CardValue(const CNorqString& attribute, const char* name, int& out) {
    CCFGObject* object = Object();
    CVariant value;
    if (!object || !object->GetValue((attribute + "." + name).c_str(), value, nullptr) ||
        value.GetType() == CVariant::TYPE_NONE)
        return false;
    out = value.ToInt();
    return true;
}

int Bind_CQVConfiguration::GetChildIndex() {
    CCFGObject* object = Object();
    if (!object)
        return -1;
    auto* owner = dynamic_cast<CCFGObject*>(object->GetOwner(QVOBJ_CFGOBJECT));
    const CNorqString attribute = CfgTextAt(object, "OWNERATTR", "");
    if (!owner || attribute.empty())
        return -1;
    return static_cast<int>(CCFGObject::GetChildIndex(object, attribute.c_str(), owner));
}

// The row the user should answer next in the current object's tab order:
// an attribute row by its name, a child-object row by name, "_" and the
// instance; "" when there is none.
CNorqString Bind_CQVConfiguration::GetNextActiveRowID() {
    CQVConfiguration* c = Config();
    CNorqString id;
    long index = -1;
    if (!c || !c->NextTabRow(id, index) || id.empty())
        return CNorqString();
    if (index < 0)
        return id;
    return id + "_" + CNorqString(std::to_string(index));
}

// "PARENT" (exactly) moves n levels up the owner chain; any other text is
// a child-node attribute whose instance n becomes current.
bool Bind_CQVConfiguration::SetActive(const CNorqString& attribute, int n) {
    CQVConfiguration* c = Config();
    if (!c)
        return false;
    if (attribute == "PARENT")
        return c->SetActiveParent(n);
    return c->SetActiveChild(attribute.c_str(), n);
}

// A submitted form value into the current data node: the current object's
// DDX entry of the name gives the data path, the running script's posted
// variables the text.
bool Bind_CQVConfiguration::Submit(const CNorqString& name) {
    CCFGObject* object = Object();
    CCFGData* data = Data();
    CQVContainer* ddx = object ? object->GetDDX() : nullptr;
    CVariant* entry = ddx && data ? ddx->FindChild(name) : nullptr;
    if (!entry)
        return false;
    CNorqString target;
    if (IQVObject* held = entry->GetObject())
        held->GetValueAsString("", target, static_cast<IFormat*>(nullptr), nullptr);
    else
        target = entry->ToString();
    CCorvelExecuter* executer = CallingExecuter();
    DialogVariables* posted = executer ? *executer->DialogVariablesLink() : nullptr;
    if (!posted)
        return false;
    auto value = posted->find(name);
    if (value == posted->end())
        return false;
    return StorePostedValue(*data, target, value->second);
}

// The text of an options property. A property the object lacks is added
// with the value a missing property reads as (0 in the legacy mode,
// undefined in the ECMA modes), as reading it in a script would.
CNorqString OptionText(Symt* options, const char* name, CCorvelExecuter* executer) {
    const int32_t key = KeyToAtom(name);
    CVVal* value = options->FindEntry(key);
    if (!value) {
        CVVal missing(UndefinedValue());
        value = options->Insert(key, missing, 0);
    }
    return value ? value->GetString(executer) : CNorqString();
}

// The configurator table of the current object as JSON: "" without a
// current object or for an argument that is no object, "{}" for the
// "xt" builder (any case).
CVVal Bind_CQVConfiguration::CreateTable(ArgSymt& args) {
    CVVal result;
    result.SetEmptyString();
    CQVConfiguration* configuration = Config();
    const CVVal* options = args.FindEntry(0);
    if (!configuration || !configuration->CurrentObject() || !configuration->CurrentData() ||
        !options || !options->IsObject() || !options->GetObject())
        return result;
    Symt* table = options->GetObject();
    CCorvelExecuter* executer = CallingExecuter();
    const CNorqString builderName = OptionText(table, "builder", executer);
    if (builderName.CompareNoCase("xt") == 0) {
        result.SetString(CNorqString("{}"));
        return result;
    }
    CFGJSONBuilder builder(configuration);
    builder.Init(executer ? executer->GetSessionPath() : CNorqString(), CNorqString(), nullptr);
    builder.SetTableId(OptionText(table, "tid", executer));
    builder.SetTableStyle(OptionText(table, "class", executer));
    builder.SetColumnModel(OptionText(table, "colmod", executer));
    CNorqString text;
    builder.BuildTable(text);
    result.SetString(text);
    return result;
}

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_CQVConfiguration());
}

} // namespace

void RegisterConfigurationScriptClass(ClassRegistry& registry) {
    registry.RegisterClass("Configuration", Factory);
}

} // namespace QVB
