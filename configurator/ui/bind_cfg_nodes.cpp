// The script classes CCFGData and CCFGObject: new CCFGData(source),
// new CCFGObject(source).
//
// The source is a store path below the script's session (a non-empty
// text), a node handle (a whole number the session was given for a live
// node), or anything else for the session's current node (CFGDATA_THIS,
// CONFIGURATIONS_THIS). The object attaches only to a node of its class; a
// node that the store deletes later leaves it unattached.
#include "configurator/ui/cfg_binding_support.h"
#include "configurator/ui/cfg_bindings.h"

#include "configurator/data/cfg_bom.h"
#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_load_event.h"
#include "configurator/data/cfg_object.h"
#include "configurator/objectmodel/qv_object_watch.h"
#include "configurator/objectmodel/qv_range.h"
#include "configurator/objectmodel/qv_seq_container.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/engine.h"
#include "script/executer.h"
#include "script/garbage_collector.h"
#include "script/object_runtime.h"

#include <cmath>
#include <mutex>

namespace QVB {

namespace {

// What the two classes share: the attachment and the value methods.
template <class T> class Bind_CfgNode : public ObjectBind {
public:
    bool CreateInstance(bool refill) override {
        if (refill)
            return true;
        CVVal holder;
        ArgSymt& args = CreationArguments(holder);
        if (args.Length() != 1)
            return false;
        const CNorqString session = m_executer ? m_executer->GetSessionPath() : CNorqString();
        m_node = CQVWeakRef(FindSource(session, Arg(args, 0)));
        using B = Bind_CfgNode<T>;
        AddMethod("getID", 0, MakeFunctor(this, &B::GetID));
        AddMethod("getValue", 1, MakeFunctor(this, &B::GetValue));
        AddMethod("getValueAsString", 2, MakeFunctor(this, &B::GetValueAsString));
        AddMethod("setValueAsString", 2, MakeFunctor(this, &B::SetValueAsString));
        AddClassMethods();
        return true;
    }

protected:
    virtual void AddClassMethods() = 0;
    // The session's current node of the class.
    virtual T* CurrentNode(const CNorqString& session) const = 0;
    T* Node() const { return m_node.As<T>(); }

private:
    T* FindSource(const CNorqString& session, const CVVal& source) {
        if (source.IsString() && !source.GetString().empty())
            return StoredObject<T>(session, source.GetString());
        if (source.IsNumber()) {
            // Only a whole number can be a handle; any other number names nothing.
            const double n = source.ToNumber(false);
            if (!(std::floor(n) == n) || n < 1 || n > 9.0e15)
                return nullptr;
            return dynamic_cast<T*>(FindObjectByHandle(session, static_cast<int64_t>(n)));
        }
        return CurrentNode(session);
    }

    CNorqString GetID() {
        T* node = Node();
        return node ? node->GetID() : CNorqString();
    }
    CVVal GetValue(const CNorqString& path) { return CfgValueAt(Node(), path); }
    CNorqString GetValueAsString(const CNorqString& path, const CNorqString& format) {
        return CfgTextAt(Node(), path, format);
    }
    bool SetValueAsString(const CNorqString& path, const CNorqString& text) {
        return CfgSetTextAt(Node(), path, text);
    }

    CQVWeakRef m_node;
};

class Bind_CCFGData final : public Bind_CfgNode<CCFGData> {
protected:
    CCFGData* CurrentNode(const CNorqString& session) const override {
        return cfgui::SessionData(session);
    }
    void AddClassMethods() override {
        AddMethod("setExInfoInRange", 4, MakeFunctor(this, &Bind_CCFGData::SetExInfoInRange));
    }

private:
    // The extra information "key" of one allowed value of the attribute
    // (the value's index in the range, or its text) is set to data; when
    // the value is the attribute's chosen one, the attribute's own
    // EXINFO.key is set as well.
    bool SetExInfoInRange(const CNorqString& attribute, const CVVal& value,
                          const CNorqString& key, const CNorqString& data) {
        CCFGData* node = Node();
        if (!node)
            return false;
        CNorqString raw;
        node->GetValueAsString((attribute + ".RAW").c_str(), raw,
                               static_cast<IFormat*>(nullptr), nullptr);
        if (raw == value.GetString())
            node->SetValueAsString((attribute + ".EXINFO." + key).c_str(), data.c_str(),
                                   nullptr);
        CVariant rangeValue;
        if (!node->GetValue((attribute + ".RANGE").c_str(), rangeValue, nullptr))
            return false;
        auto* range = dynamic_cast<CQVRange*>(rangeValue.GetObject());
        if (!range)
            return false;
        int index = -1;
        if (value.IsNumber()) {
            const int n = value.ToInt();
            index = n >= 0 && n < range->GetSize() ? n : -1;
        } else if (value.IsString()) {
            index = range->FindValue(value.GetString());
        } else {
            return false;
        }
        if (index < 0 || index >= range->GetSize())
            return false;
        IQVObject* element = range->At(index).GetObject();
        return element &&
               element->SetValueAsString(("EXINFO." + key).c_str(), data.c_str(), nullptr);
    }
};

class Bind_CCFGObject final : public Bind_CfgNode<CCFGObject> {
protected:
    CCFGObject* CurrentNode(const CNorqString& session) const override {
        return cfgui::SessionObject(session);
    }
    void AddClassMethods() override {
        using B = Bind_CCFGObject;
        AddMethod("setBOMValueAsString", 3, MakeFunctor(this, &B::SetBOMValueAsString));
        AddMethod("getBOMIdList", 0, MakeFunctor(this, &B::GetBOMIdList));
    }

private:
    // The item container of the object's bill of materials, or null.
    CQVSeqContainer* BomItems() {
        CCFGObject* node = Node();
        auto* bom = node ? dynamic_cast<IQVCFGBom*>(node->GetBOM()) : nullptr;
        return bom ? bom->GetItems() : nullptr;
    }
    bool SetBOMValueAsString(const CNorqString& id, const CNorqString& attribute,
                             const CNorqString& text) {
        CQVSeqContainer* items = BomItems();
        return items &&
               items->SetValueAsString((id + "." + attribute).c_str(), text.c_str(), nullptr);
    }
    // The item names in bill order, joined by ",".
    CNorqString GetBOMIdList() {
        CNorqString list;
        CQVSeqContainer* items = BomItems();
        const int count = items ? items->GetChildCount() : 0;
        for (int i = 0; i < count; ++i) {
            CNorqString name;
            if (items->GetChildAt(i, name, nullptr))
                list += name + ",";
        }
        while (!list.empty() && list.back() == ',')
            list.pop_back();
        return list;
    }
};

IObjectBind* DataFactory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_CCFGData());
}

IObjectBind* ObjectFactory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_CCFGObject());
}

// A load event: the node, made a script object of its class through the
// session's handle of it, is the one global the event script is given.
void RunLoadEvent(const CfgLoadEvent& event, CQVContainer* node, const CNorqString& session) {
    CCorvelEngine* engine = CCorvelEngine::Get();
    ClassRegistry* registry = ClassRegistry::Get();
    const int32_t classAtom = KeyToAtom(event.className);
    if (!engine || !registry || !registry->IsRegistered(classAtom) ||
        !engine->ScriptExists(event.scriptName))
        return;
    // The script object is made and the script run under the engine's lock, as every script
    // run is (a load may happen outside any script).
    std::lock_guard<std::recursive_mutex> hold(engine->EngineLock());
    CVVal globals;
    globals.NewObject(GetAtoms().array);
    GcRootGuard keepGlobals(&globals);
    {
        CCorvelExecuter maker(nullptr, session, nullptr, CNorqString());
        CVVal handle(static_cast<double>(GetObjectHandle(session, node)));
        Node_ArgList arguments(&handle);
        CVVal bound;
        QVBObjRT(&maker, nullptr).NewObject(classAtom, &arguments, bound);
        if (!bound.IsObject())
            return;
        globals.GetObject()->Insert(KeyToAtom(event.bindName), bound, 0);
    }
    CVVal ignored;
    engine->ExecScript(ignored, nullptr, session, event.scriptName, globals.GetObject());
}

} // namespace

void RegisterCfgNodeClasses(ClassRegistry& registry) {
    registry.RegisterClass("CCFGData", DataFactory);
    registry.RegisterClass("CCFGObject", ObjectFactory);
    SetCfgLoadEventRunner(&RunLoadEvent);
}

} // namespace QVB
