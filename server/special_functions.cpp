// The special-function dispatcher: callback table, fixed commands, the
// configurator actions and the currency operator.
#include "server/special_functions.h"

#include "configurator/objectmodel/qv_seq_container.h"
#include "database/tech_value.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"
#include "foundation/key_path.h"
#include "foundation/store.h"
#include "foundation/variant_value.h"
#include "script/engine.h"

#include <cctype>
#include <mutex>

namespace {

// The names fixed for the whole program.
const char kCurrencyProfile[] = "P_CURRENCY";
// Stands in when the catalogue names no dimension, as kCurrencyProfile does for the profile id.
// The profile name has a second use that the catalogue can't change: it is also the name under
// which the operator is stored.
const char kCurrencyDimension[] = "CURRENCY";
const char kOperators[] = "OPERATORS";

// Decimal value of the leading digits; 0 without any.
int LeadingNumber(const CNorqString& text) {
    // "12a" gives 12, while "-3" and "" give 0, so a missing index reads as index 0.
    int n = 0;
    for (char c : text) {
        // The bound is tested before multiplying, so n can't overflow: the largest value let
        // through, 100000000, becomes at most 1000000009. Longer input is cut, not refused:
        // "12345678901" gives 123456789. The cast keeps bytes above 127 from reaching isdigit as
        // negative numbers.
        if (!std::isdigit(static_cast<unsigned char>(c)) || n > 100000000)
            break;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

SpecialFunctionHooks& GetSpecialFunctionHooks() {
    // Built on the first call, so a subsystem may install its hooks from its own static
    // initialisation. Callers get the shared object itself, and no lock guards it.
    static SpecialFunctionHooks hooks;
    return hooks;
}

// Each name must keep its three-character prefix, because Execute cuts it off by position and not
// by comparing it.
const char* const VemoSpecialFunctions::kFixedCommands[19] = {
    "QV_ProcessStartupInfo",
    "QV_ProjectlistInit",
    "QV_SetMeasurementSystem",
    "QV_SetLanguage",
    "QV_SelectProductIntoProjectlist",
    "QV_PositionNew",
    "QV_PositionDelete",
    "QV_PositionCopy",
    "QV_PositionModify",
    "QV_SelectionPrint",
    "QV_PositionPrint",
    "QV_ProjectNew",
    "QV_ProjectPrint",
    "QV_ProjectSave",
    "QV_ProjectLoad",
    "QV_ProjectRebuildTexts",
    "QV_ProjectRecalcPrices",
    "QV_ProjectFillSalesAdressList",
    "QV_SaveAdress",
};

// The parameter map is held by reference and must outlive the dispatcher; path and mask are
// copied.
VemoSpecialFunctions::VemoSpecialFunctions(RequestParameterMap& parameters,
                                           const CNorqString& sessionPath,
                                           const CNorqString& mask)
    : m_parameters(parameters), m_path(sessionPath), m_mask(mask) {
    // The hook is asked once, here. A handler factory installed later doesn't reach a dispatcher
    // that already exists.
    if (GetSpecialFunctionHooks().makeProjectListHandler)
        m_projectList = GetSpecialFunctionHooks().makeProjectListHandler();
    m_callbacks = {
        {"CFG", &VemoSpecialFunctions::Cfg},
        {"CFG_ACTION_NEW", &VemoSpecialFunctions::CfgActionNew},
        {"CFG_ACTION_EDIT", &VemoSpecialFunctions::CfgActionEdit},
        {"CFG_ACTION_COPY", &VemoSpecialFunctions::CfgActionCopy},
        {"CFG_ACTION_DELETE", &VemoSpecialFunctions::CfgActionDelete},
        {"CFG_OK", &VemoSpecialFunctions::CfgOk},
        {"CFG_OK_FORCED", &VemoSpecialFunctions::CfgOkForced},
        {"CFG_CANCEL", &VemoSpecialFunctions::CfgCancel},
        {"CFG_RESET", &VemoSpecialFunctions::CfgReset},
        {"INSTCURRENCY", &VemoSpecialFunctions::InstCurrency},
    };
    // Comes last because the handler is given this object: by now the callback table is filled and
    // Execute can be used.
    if (m_projectList)
        m_projectList->Init(m_parameters, m_path, m_mask, this);
}

VemoSpecialFunctions::~VemoSpecialFunctions() {
    // The handler was given a pointer to this object, so it goes first, while the other members
    // still exist.
    m_projectList.reset();
}

bool VemoSpecialFunctions::Execute(const CNorqString& name) {
    // A callback's result is passed on unchanged, so the caller can't tell a failed action from an
    // unknown name.
    auto it = m_callbacks.find(name);
    if (it != m_callbacks.end())
        return (this->*(it->second))();
    for (const char* command : kFixedCommands) {
        if (name == command) {
            // Skipping three characters turns "QV_ProjectSave" into "ProjectSave".
            if (m_projectList)
                m_projectList->Run(CNorqString(command + 3));
            return true;
        }
    }
    return false;
}

// The outcome of the read is dropped; callers test for empty text instead.
CNorqString VemoSpecialFunctions::SessionText(const char* key) {
    CNorqString text;
    GetGlobalStore().GetString(JoinStoragePath(m_path, key), text);
    return text;
}

// Returns null in four cases: no hook, no node at the path, an empty node, or an object that the
// hook doesn't take for a configuration. The caller doesn't own the result.
IQVConfigurationActions* VemoSpecialFunctions::ConfigurationAt(const CNorqString& path) {
    const auto& configurationOf = GetSpecialFunctionHooks().configurationOf;
    IQVSObject* object = nullptr;
    if (!configurationOf || !GetGlobalStore().GetNode(path, object) || !object)
        return nullptr;
    return configurationOf(object);
}

IQVConfigurationActions* VemoSpecialFunctions::ResolveConfigurationTarget(CNorqString& par2,
                                                                          int& par3) {
    // With "17" in PAR1 the target is entry 17 of the session's CONFIGURATIONS; with no PAR1 it is
    // CFG_THIS. A given id that finds nothing does not fall back to CFG_THIS.
    const CNorqString par1 = SessionText("QVSUBMITEVENTPAR1");
    IQVConfigurationActions* target =
        par1.empty() ? ConfigurationAt(JoinStoragePath(m_path, "CFG_THIS"))
                     : ConfigurationAt(JoinStoragePath(JoinStoragePath(m_path, "CONFIGURATIONS"), par1));
    if (!target)
        return nullptr;
    // Read only once a target is found; otherwise the caller's par2 and par3 keep their initial
    // values.
    par2 = SessionText("QVSUBMITEVENTPAR2");
    par3 = LeadingNumber(SessionText("QVSUBMITEVENTPAR3"));
    return target;
}

IQVConfigurationActions* VemoSpecialFunctions::GetCurrentConfiguration() {
    // Differs from ResolveConfigurationTarget in its fallback: without PAR1 it takes the id stored
    // in the session, not CFG_THIS. The commands that end, cancel or reset an edit use this one.
    CNorqString id = SessionText("QVSUBMITEVENTPAR1");
    if (id.empty())
        id = SessionText("CONFIGURATIONS.CURRENTCONFIGID");
    if (id.empty())
        return nullptr;
    return ConfigurationAt(JoinStoragePath(JoinStoragePath(m_path, "CONFIGURATIONS"), id));
}

bool VemoSpecialFunctions::Cfg() {
    CNorqString par2;
    int par3 = 0;
    IQVConfigurationActions* c = ResolveConfigurationTarget(par2, par3);
    if (!c || !c->HasCurrentObjectAndData())
        return false;
    // The result is not used: "CFG" answers true as soon as the target has a current object and
    // data.
    c->UpdateConfiguration(m_path, par2);
    return true;
}

bool VemoSpecialFunctions::CfgActionNew() {
    CNorqString par2;
    int par3 = 0;
    IQVConfigurationActions* c = ResolveConfigurationTarget(par2, par3);
    if (!c)
        return false;
    // PAR3 is only the input for the creation. From here on the returned index names the child,
    // and it may differ from par3.
    const int index = c->NewChildNode(par2, par3);
    if (index < 0)
        return false;
    if (c->HasCurrentObjectAndData())
        c->RebuildCurrentBom();
    // The mark is set before editing starts, so EditChildNode already finds the child provisional.
    c->MarkChildProvisional(par2, index);
    return c->EditChildNode(par2, index);
}

bool VemoSpecialFunctions::CfgActionEdit() {
    CNorqString par2;
    int par3 = 0;
    IQVConfigurationActions* c = ResolveConfigurationTarget(par2, par3);
    // With PAR3 empty, this edits child 0; copy and delete read their index the same way.
    return c && c->EditChildNode(par2, par3);
}

bool VemoSpecialFunctions::CfgActionCopy() {
    CNorqString par2;
    int par3 = 0;
    IQVConfigurationActions* c = ResolveConfigurationTarget(par2, par3);
    return c && c->CopyChildNode(par2, par3);
}

bool VemoSpecialFunctions::CfgActionDelete() {
    CNorqString par2;
    int par3 = 0;
    IQVConfigurationActions* c = ResolveConfigurationTarget(par2, par3);
    return c && c->DeleteChildNode(par2, par3);
}

bool VemoSpecialFunctions::CfgOk() {
    IQVConfigurationActions* c = GetCurrentConfiguration();
    // The flag asks EndEdit to check; CfgOkForced passes false and differs in nothing else.
    return c && c->EndEdit(true);
}

bool VemoSpecialFunctions::CfgOkForced() {
    IQVConfigurationActions* c = GetCurrentConfiguration();
    return c && c->EndEdit(false);
}

bool VemoSpecialFunctions::CfgCancel() {
    IQVConfigurationActions* c = GetCurrentConfiguration();
    return c && c->CancelEdit();
}

bool VemoSpecialFunctions::CfgReset() {
    IQVConfigurationActions* c = GetCurrentConfiguration();
    // Kept in a variable because the parameters below are cleared even when there is no
    // configuration or the reset fails.
    const bool result = c && c->Reset();
    CQVSStore& store = GetGlobalStore();
    // PAR2 and PAR3 are emptied so that a later command doesn't pick up the old attribute and
    // index. PAR1 stays.
    store.SetString(JoinStoragePath(m_path, "QVSUBMITEVENTPAR2"), "");
    store.SetString(JoinStoragePath(m_path, "QVSUBMITEVENTPAR3"), "");
    return result;
}

bool VemoSpecialFunctions::InstCurrency() {
    CQVSStore& store = GetGlobalStore();
    CNorqString profile, dimension;
    // These two paths start at the root of the store, not at the session path.
    store.GetString("CATALOG.CURRENCYPROFILE.ID", profile);
    store.GetString("CATALOG.CURRENCYPROFILE.DIMENSION.ID", dimension);
    if (profile.empty())
        profile = kCurrencyProfile;
    if (dimension.empty())
        dimension = kCurrencyDimension;
    const auto& clone = GetSpecialFunctionHooks().cloneDescriptionObject;
    // The clone belongs to this method until the store accepts it.
    IQVObject* object = clone ? clone(QVOBJ_OP_TECHVALUE, profile) : nullptr;
    auto* op = dynamic_cast<COpTechvalue*>(object);
    if (!op) {
        // Frees a clone of some other type; for a null clone the delete does nothing. The command
        // still counts as done.
        delete object;
        return true;
    }
    // The path is given relative to the session and with the fixed name, even if the catalogue
    // supplied another profile id. It must match the target built below.
    op->SetValue("STOPATH", CVariant(CNorqString(kOperators) + "." + kCurrencyProfile), nullptr);
    // The operator does not own its dimension: the containers live for the
    // whole run, one per dimension id.
    static std::mutex containersLock;
    static std::map<CNorqString, std::unique_ptr<IQVObject>> containers;
    IQVDimension* dim = nullptr;
    {
        std::lock_guard<std::mutex> hold(containersLock);
        // The reference is used only under the lock. If no container could be created the slot
        // stays null, and the next call for this dimension tries again.
        auto& slot = containers[dimension];
        if (!slot)
            slot.reset(GetUnitServer().CreateUnitContainer(dimension));
        dim = dynamic_cast<IQVDimension*>(slot.get());
    }
    // The pointer stays valid outside the lock because containers are never removed. It is null
    // when the container is not a dimension.
    op->SetDimension(dim);
    const CNorqString target =
        JoinStoragePath(JoinStoragePath(m_path, kOperators), kCurrencyProfile);
    // If the store refuses the operator, it still belongs to this method and is deleted here.
    if (!store.SetObject(target, op, false))
        delete op;
    return true;
}

CNorqString VemoSpecialFunctions::BuildPositionDescriptionRtf(const CNorqString& positionPath) {
    CQVSStore& store = GetGlobalStore();
    CNorqString area;
    store.GetString(JoinStoragePath(positionPath, "PRODUCT.POSDATA.PRODUCT_AREA"), area);
    const char* script = area == "CFG_SELECTION"  ? "BUILD_CFG_RTF"
                         : area == "FP_SELECTION" ? "BUILD_FP_RTF"
                                                  : nullptr;
    CNorqString result;
    if (!script)
        return result;
    // The alias must be in place before the script runs: it makes this position readable under the
    // session's DLG_DATA. It is left standing afterwards.
    store.SetAlias(JoinStoragePath(m_path, "DLG_DATA"), positionPath.c_str(), false, true);
    // The description of the position before must not stand in for this one
    // when the script is missing or sets nothing.
    const CNorqString descriptionPath = JoinStoragePath(m_path, "TEMP.RTF.PROD_DESC");
    store.Delete(descriptionPath);
    // The script hands over its text through the store path and not through value. Without an
    // engine the path has just been deleted.
    if (CCorvelEngine* engine = CCorvelEngine::Get()) {
        QVB::CVVal value;
        engine->ExecScript(value, &m_parameters, m_path, script);
    }
    store.GetString(descriptionPath, result);
    return result;
}

CNorqString GetProductAreaCaption(const CNorqString& positionPath) {
    CNorqString area;
    // Here PRODUCT_AREA is read directly below the given path, whereas BuildPositionDescriptionRtf
    // looks under PRODUCT.POSDATA, so the two expect paths of different depth.
    GetGlobalStore().GetString(JoinStoragePath(positionPath, "PRODUCT_AREA"), area);
    if (area != "CFG_SELECTION")
        return CNorqString();
    CNorqString caption;
    GetApp()->Translate(caption, "IDC_PRODUCT_CFG_SELECTION", 0);
    return caption;
}
