// The configurator's events of the special-function dispatcher: a session's
// stored configuration as the dispatcher drives it ("CFG" after a click or
// a posted value, the child-node actions, the page buttons).
#include "configurator/ui/cfg_actions.h"

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/configuration.h"
#include "configurator/data/data_server.h"
#include "configurator/ui/cfg_conventions.h"
#include "foundation/qv_context.h"
#include "server/special_functions.h"

namespace {

class ConfigurationActions : public IQVConfigurationActions {
public:
    CQVConfiguration* target = nullptr;

    bool HasCurrentObjectAndData() override {
        return target->CurrentObject() && target->CurrentData();
    }
    bool UpdateConfiguration(const CNorqString& sessionPath,
                             const CNorqString& attributePath) override {
        CCFGObject* object = target->CurrentObject();
        CCFGData* data = target->CurrentData();
        if (!object || !data)
            return false;
        CVariant initial;
        if (object->GetValue("BINIT", initial, nullptr) && initial.ToBool())
            object->SetValue("BINIT", CVariant(false), nullptr);
        else
            object->SetValue("STATUS", CVariant("CFG-STATUS-PROCESS-IN-PROCESS"), nullptr);
        CContextInfo context(CNorqString(), sessionPath);
        context.SetPath(sessionPath);
        context.GetObjectRef(cfgui::kDataItem) = data;
        context.GetObjectRef(cfgui::kObjectItem) = object;
        target->ApplyConditions(&context);
        target->AutoSelect(&context, 0);
        // The conditions may have moved the current pair.
        object = target->CurrentObject();
        data = target->CurrentData();
        if (!object || !data)
            return true;
        object->UpdateMaxViewLevel(attributePath.c_str(), data);
        object->UpdateBOM(data);
        return true;
    }
    int NewChildNode(const CNorqString& attribute, int index) override {
        return static_cast<int>(target->NewChildNode(attribute.c_str(), index));
    }
    void RebuildCurrentBom() override {
        if (target->CurrentObject() && target->CurrentData())
            target->CurrentObject()->UpdateBOM(target->CurrentData());
    }
    void MarkChildProvisional(const CNorqString& attribute, int index) override {
        if (CCFGObject* child = target->GetChildObject(attribute.c_str(), index))
            child->SetValue("PROVISIONAL", CVariant(true), nullptr);
    }
    bool EditChildNode(const CNorqString& attribute, int index) override {
        return target->EditChildNode(attribute.c_str(), index);
    }
    bool CopyChildNode(const CNorqString& attribute, int index) override {
        return target->CopyChildNode(attribute.c_str(), index);
    }
    bool DeleteChildNode(const CNorqString& attribute, int index) override {
        return target->DeleteChildNode(attribute.c_str(), index);
    }
    bool EndEdit(bool check) override { return target->CompleteChildNode(check); }
    bool CancelEdit() override { return target->CancelChildNode(); }
    bool Reset() override { return target->ResetCurrentNode(); }
};

} // namespace

namespace cfgui {

void InstallConfigurationActions() {
    // Session work is serialised by the server lock: one adapter, pointed at
    // the configuration of the event being served, is enough.
    GetSpecialFunctionHooks().configurationOf = [](IQVSObject* object) -> IQVConfigurationActions* {
        static thread_local ConfigurationActions actions;
        auto* configuration = dynamic_cast<CQVConfiguration*>(object);
        if (!configuration)
            return nullptr;
        actions.target = configuration;
        return &actions;
    };
    // "INSTCURRENCY" makes the session's currency operator from the data
    // server's description object; the session keeps a clone of its own.
    GetSpecialFunctionHooks().cloneDescriptionObject = [](int type,
                                                          const CNorqString& id) -> IQVObject* {
        CDataServer* server = GetCatalogDataServer();
        IQVObject* shared = server ? server->GetDescriptionObject(type, id) : nullptr;
        return shared ? shared->Clone() : nullptr;
    };
}

} // namespace cfgui
