/*
 * Builds a session's working copy of a product: Init clones the object and data definitions into
 * the CONFIG and CFGDATA containers, keeps pointers to both and points the session aliases at
 * them. GetOrCreate finds a configuration in the store or builds, expands and stores a new one,
 * then calls RunMetaScript, which runs scripts, conditions and automatic selection for a new one
 * only. The root pointers serve searches over the whole tree, the current pointers the states and
 * resets of the node being edited. A copied or loaded configuration must rebind these pointers
 * before it renews its proxies.
 */
#include "configurator/data/configuration.h"
#include "configurator/data/configuration_helpers.h"

#include "configurator/data/condition.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_operators.h"
#include "configurator/objectmodel/qv_range.h"
#include "foundation/app_services.h"
#include "foundation/debug_trace.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/qv_context.h"
#include "foundation/store.h"
#include "script/cvval.h"
#include "script/engine.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

using namespace cfgconf;

const char* const StatusInit = "CFG-STATUS-PROCESS-INIT";
// These are the bits of the process-wide effect mask; SetValueState also uses DisableBit as the
// flag of a single value.
constexpr uint32_t HideBit = 0x4000000;
constexpr uint32_t DisableBit = 0x400000;

// Compares without regard to case. The lengths are compared first, so the loop can index both
// texts by one counter; the casts to unsigned char are needed because tolower is undefined for
// negative char values.
bool IEquals(const CNorqString& a, const char* b) {
    const std::string other(b);
    if (a.size() != other.size())
        return false;
    for (size_t i = 0; i < other.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(other[i])))
            return false;
    return true;
}

// The script's result is dropped, and without an engine or a name nothing runs, so a configuration
// can be started even where no scripts are available.
void RunSessionScript(const CNorqString& session, const CNorqString& name) {
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (!engine || name.empty())
        return;
    QVB::CVVal result;
    engine->ExecScript(result, nullptr, session, name);
}

} // namespace

void RegisterConfigurationClass() {
    CQVObjectFactory::RegisterClass(QVOBJ_CONFIGURATION, &CreateAs<CQVConfiguration>,
                                    &CopyAs<CQVConfiguration>);
}

// ---------------------------------------------------------------------------
// Construction

CQVConfiguration::CQVConfiguration() {
    // Both holders exist from the start, even if Init later finds no definition; the root and
    // current pointers stay null until Init or RebindRoots sets them.
    SetAttribute("CFGDATA", GetObjectFactory().Create(QVOBJ_CONTAINER));
    SetAttribute("CONFIG", GetObjectFactory().Create(QVOBJ_CONTAINER));
}

CQVConfiguration::CQVConfiguration(const CNorqString& ident, const CNorqString& session,
                                   const CNorqString& relpath)
    : CQVConfiguration() {
    // The ID comes first because RebindRoots builds its paths from it. Init's result is not passed
    // on, so a caller has to test both CurrentObject and CurrentData, as GetOrCreate does.
    SetID(ident.c_str());
    Init(ident, session, relpath);
}

// The pointers are looked up in the copied containers rather than taken from the other
// configuration. The copy therefore starts with its root pair as the current pair, even if the
// original was down in a child node.
CQVConfiguration::CQVConfiguration(const CQVConfiguration& other) : CQVContainer(other) {
    RebindRoots();
    RenewProxies();
}

CQVConfiguration::~CQVConfiguration() {
    m_unusedA.clear();
    m_unusedB.clear();
}

void CQVConfiguration::RenewProxies() {
    if (m_rootData) {
        SetProxy(m_rootData, "ROOT", m_rootData);
        SetProxy(this, "ROOTDATA", m_rootData);
    }
    if (m_rootObject) {
        SetProxy(m_rootObject, "ROOT", m_rootObject);
        SetProxy(this, "ROOTOBJ", m_rootObject);
    }
    // Child links pair an object with its data node, so they are renewed only when both roots were
    // found.
    if (m_rootObject && m_rootData)
        RelinkChildNodes(m_rootObject, m_rootData);
}

int CQVConfiguration::OnLoaded(int) {
    RebindRoots();
    // A session name loaded under SESSION_ is moved to SESSION, the name that Session() reads.
    const CNorqString session = Text("SESSION_");
    if (!session.empty()) {
        SetValue("SESSION", CVariant(session), nullptr);
        RemoveAttribute("SESSION_");
    }
    RenewProxies();
    return 0;
}

// With the ID P1 the lookups are CONFIG.P1 and CFGDATA.P1. A missing entry or one of another type
// leaves its pointers null, and any position in a child node is given up for the root.
bool CQVConfiguration::RebindRoots() {
    CVariant object, data;
    GetValue(("CONFIG." + GetID()).c_str(), object, nullptr);
    GetValue(("CFGDATA." + GetID()).c_str(), data, nullptr);
    m_rootObject = m_currentObject = dynamic_cast<CCFGObject*>(object.GetObject());
    m_rootData = m_currentData = dynamic_cast<CCFGData*>(data.GetObject());
    return m_rootObject && m_rootData;
}

CNorqString CQVConfiguration::Text(const char* path) {
    return TextOf(this, path);
}

// ---------------------------------------------------------------------------
// The configuration in the store

CQVConfiguration* CQVConfiguration::GetOrCreate(const CNorqString& session,
                                                const CNorqString& ident) {
    if (ident.empty())
        return nullptr;
    CQVSStore& store = GetGlobalStore();
    const CNorqString path = JoinStoragePath(session, "CONFIGURATIONS") + "." + ident;
    IQVSObject* node = nullptr;
    auto* configuration =
        store.GetNode(path, node) ? dynamic_cast<CQVConfiguration*>(node) : nullptr;
    bool created = false;
    // A node of another type, or one whose ID differs from the requested ident, is not reused; a
    // new configuration takes its place at the same path.
    if (!configuration || configuration->GetID() != ident) {
        auto fresh = std::make_unique<CQVConfiguration>(ident, session, "CONFIGURATIONS");
        if (!fresh->CurrentObject() || !fresh->CurrentData())
            return nullptr;
        // Child nodes are built before the object is stored, so the store receives an expanded
        // tree.
        fresh->InstantiateAll();
        configuration = fresh.get();
        if (!store.SetObject(path, fresh.get(), false))
            return nullptr;
        // Ownership is given up only after the store has accepted the object; on the failing
        // returns above, the unique_ptr still deletes it.
        fresh.release();
        created = true;
    }
    // A mask of 0 means not yet set, so the catalogue text is read until a mask has been set.
    // Without a known word in it, hiding is the default.
    if (GetConditionEffectMask() == 0) {
        CNorqString text;
        store.GetString("CATALOG.CONFIG.CONDITIONEFFECTFLAG", text);
        if (!ParseConditionEffects(text))
            SetConditionEffectMask(HideBit);
    }
    // The alias moves before RunMetaScript, because the Init call in there reads CFG_THIS.ID to
    // find out which configuration is current.
    store.SetAlias(JoinStoragePath(session, "CFG_THIS"), ("CONFIGURATIONS." + ident).c_str(),
                   false, false);
    configuration->RunMetaScript(created);
    return configuration;
}

bool CQVConfiguration::Init(const CNorqString& ident, const CNorqString& session,
                            const CNorqString& relpath) {
    CQVSStore& store = GetGlobalStore();
    // With relpath CONFIGURATIONS and ident P1 this gives CONFIGURATIONS.P1.CONFIG.P1. The targets
    // carry no session prefix; only the alias names are joined with the session.
    const CNorqString objectTarget = relpath + "." + ident + ".CONFIG." + ident;
    const CNorqString dataTarget = relpath + "." + ident + ".CFGDATA." + ident;
    // With both halves present nothing is cloned again. The aliases go back to the root paths only
    // if another configuration is current or the aliased node's ROOT has another ID, so repeated
    // calls leave an alias to a child node alone.
    if (m_currentObject && m_currentData) {
        CNorqString current, root;
        store.GetString(JoinStoragePath(session, "CFG_THIS.ID"), current);
        store.GetString(JoinStoragePath(session, "CONFIGURATIONS_THIS.ROOT.ID"), root);
        if ((!current.empty() && current != ident) || root != ident)
            WriteAliases(dataTarget, objectTarget);
        return true;
    }
    LogPrintf(GetLogFile(), "\tInit Configuration (%s)...\n", ident.c_str());
    NotificationOff off;
    CDataServer* server = DataServer();
    auto holder = [this](const char* name) {
        auto* container = dynamic_cast<CQVContainer*>(FindChild(name) ? FindChild(name)->GetObject()
                                                                      : nullptr);
        // The type id is compared as well because the cast alone would also accept classes derived
        // from the container; such an attribute is replaced by a new plain container.
        if (!container || container->GetTypeId() != QVOBJ_CONTAINER) {
            container = static_cast<CQVContainer*>(GetObjectFactory().Create(QVOBJ_CONTAINER));
            SetAttribute(name, container);
        }
        return container;
    };
    bool ok = true;
    auto* object = CopyOf<CCFGObject>(server ? server->GetCfgObject(ident) : nullptr, this);
    if (object) {
        // The clone is filed under its own ID, while the alias targets and RebindRoots look under
        // the configuration's ident, so the two must be the same for the paths to resolve.
        const CNorqString id = object->GetID();
        holder("CONFIG")->SetAttribute(id, object);
        m_rootObject = m_currentObject = object;
        SetProxy(object, "ROOT", object);
        object->SetValue("STATUS", CVariant(StatusInit), nullptr);
        object->SetValue("VISITED", CVariant(true), nullptr);
        SetProxy(this, "ROOTOBJ", object);
    } else {
        LogPrintf(GetLogFile(), "\tError: Init Configuration (%s) CFGObject not found\n",
                  ident.c_str());
        // The method goes on to the data half, so one run logs both definitions if both are
        // missing.
        ok = false;
    }
    auto* data = CopyOf<CCFGData>(server ? server->GetCfgData(ident) : nullptr, this);
    if (data) {
        const CNorqString id = data->GetID();
        holder("CFGDATA")->SetAttribute(id, data);
        m_rootData = m_currentData = data;
        SetProxy(data, "ROOT", data);
        SetProxy(this, "ROOTDATA", data);
        data->LoadExtraInfo();
    } else {
        LogPrintf(GetLogFile(), "\tError: Init Configuration (%s) CFGData not found\n",
                  ident.c_str());
        ok = false;
    }
    // The session's current pair moves only once both definitions are there: a product that
    // cannot be configured leaves the configuration open so far as it was.
    if (!ok)
        return false;
    store.SetAlias(JoinStoragePath(session, "CONFIGURATIONS_THIS"), objectTarget.c_str(), false,
                   false);
    store.SetAlias(JoinStoragePath(session, "CFGDATA_THIS"), dataTarget.c_str(), false, false);
    store.SetString(JoinStoragePath(session, relpath + ".CURRENTCONFIGID"), ident);
    // RELPATH and SESSION are kept as values because RunMetaScript passes them back to Init later
    // and the alias methods take their session from there.
    SetValue("RELPATH", CVariant(relpath), nullptr);
    SetValue("SESSION", CVariant(session), nullptr);
    LogPrintf(GetLogFile(), "\tInit Configuration (%s) complete\n", ident.c_str());
    return true;
}

long CQVConfiguration::InstantiateAll() {
    // Expansion starts at the current pair: for a new configuration that is the root, after a
    // reset in ResetCurrentNode it is the node being edited.
    return InstChildNodes(m_currentObject, m_currentData);
}

void CQVConfiguration::ReadAliases(CNorqString& data, CNorqString& object) {
    CQVSStore& store = GetGlobalStore();
    const CNorqString session = Session();
    store.GetAlias(JoinStoragePath(session, "CFGDATA_THIS"), data);
    store.GetAlias(JoinStoragePath(session, "CONFIGURATIONS_THIS"), object);
}

void CQVConfiguration::WriteAliases(const CNorqString& data, const CNorqString& object) {
    CQVSStore& store = GetGlobalStore();
    // The session is the configuration's own SESSION value, so the aliases can be written only
    // after Init or OnLoaded has set it.
    CNorqString session = Session();
    store.SetAlias(JoinStoragePath(session, "CFGDATA_THIS"), data.c_str(), false, false);
    store.SetAlias(JoinStoragePath(session, "CONFIGURATIONS_THIS"), object.c_str(), false, false);
}

// ---------------------------------------------------------------------------
// Lookups and searches

CCFGObject* CQVConfiguration::FindObject(const char* path) {
    const std::string text(path ? path : "");
    if (text.empty())
        return m_currentObject;
    const size_t dot = text.find('.');
    IQVObject* from = m_rootObject;
    std::string rest = text;
    // The prefix decides where the search starts: CONFIGURATIONS_THIS.A.B looks for A.B below the
    // current object, plain A.B looks below the root. An empty path or the prefix alone gives the
    // current object itself.
    if (text.substr(0, dot) == "CONFIGURATIONS_THIS") {
        from = m_currentObject;
        rest = dot == std::string::npos ? std::string() : text.substr(dot + 1);
        if (rest.empty())
            return m_currentObject;
    }
    CVariant out;
    if (!from || !from->GetValue(rest.c_str(), out, nullptr))
        return nullptr;
    // A path that leads to a plain value or to an object of another class gives null, just like a
    // path that is not found.
    return dynamic_cast<CCFGObject*>(out.GetObject());
}

CCFGData* CQVConfiguration::FindData(const char* path) {
    const std::string text(path ? path : "");
    if (text.empty())
        return m_currentData;
    const size_t dot = text.find('.');
    IQVObject* from = m_rootData;
    std::string rest = text;
    // Works like FindObject on the data side; only CFGDATA_THIS is taken as a prefix here, and any
    // other first part is looked up below the root data.
    if (text.substr(0, dot) == "CFGDATA_THIS") {
        from = m_currentData;
        rest = dot == std::string::npos ? std::string() : text.substr(dot + 1);
        if (rest.empty())
            return m_currentData;
    }
    CVariant out;
    if (!from || !from->GetValue(rest.c_str(), out, nullptr))
        return nullptr;
    return dynamic_cast<CCFGData*>(out.GetObject());
}

CCFGObject* CQVConfiguration::GetChildObject(const char* attribute, long index) {
    // Looks only at the current object's own range. The index counts from 0, and the bounds are
    // checked before it is narrowed to int.
    CQVRange* range = m_currentObject ? m_currentObject->GetAttributeRange(attribute) : nullptr;
    if (!range || index < 0 || index >= range->GetSize())
        return nullptr;
    return dynamic_cast<CCFGObject*>(range->At(static_cast<int>(index)).GetObject());
}

bool CQVConfiguration::IsAnyRowSelected(CDBRecSet& rs) {
    // This search and the ones below start at the root, whichever node is being edited, and answer
    // false when there is no root.
    return m_rootData && m_rootData->IsAnyRowSelected(rs, -1);
}
bool CQVConfiguration::IsValueSelectedIn(const CNorqString& ident, const char* path,
                                         const CNorqString& text) {
    return m_rootData && m_rootData->IsValueSelectedIn(ident, path, text, -1);
}
bool CQVConfiguration::IsValueSelected(const char* path, const CNorqString& text,
                                       bool rangeAnswer) {
    return m_rootData && m_rootData->IsValueSelected(path, text, -1, rangeAnswer);
}
bool CQVConfiguration::IsValueSelectedAnywhere(const CNorqString& text) {
    return m_rootData && m_rootData->IsValueSelectedAnywhere(text, -1);
}
bool CQVConfiguration::FindVisibleObject(const CNorqString& ident) {
    return m_rootObject && m_rootObject->FindVisibleObject(ident, -1);
}

// ---------------------------------------------------------------------------
// Start sequence, conditions and states

bool CQVConfiguration::RunMetaScript(bool created) {
    const CNorqString session = Session();
    // For a configuration that already has its pair, this only checks the aliases and moves them
    // if needed. Its result is what the method returns; the scripts, conditions and selection
    // below do not change it.
    const bool result = Init(GetID(), session, Text("RELPATH"));
    if (!created)
        return result;
    const CNorqString meta = TextOf(m_rootObject, "META_SCRIPT");
    if (!meta.empty())
        RunSessionScript(session, meta);
    CQVSStore& store = GetGlobalStore();
    const CNorqString eventKey = JoinStoragePath(session, "QVSUBMITEVENT");
    const CNorqString parKey = JoinStoragePath(session, "QVSUBMITEVENTPAR1");
    // The Config script reads its event from the session, so the caller's event and parameter are
    // saved, replaced by INIT and the ID for this run, and put back afterwards.
    CNorqString savedEvent, savedPar;
    store.GetString(eventKey, savedEvent);
    store.GetString(parKey, savedPar);
    store.SetString(eventKey, "INIT");
    store.SetString(parKey, GetID());
    RunSessionScript(session, "Config");
    store.SetString(eventKey, savedEvent);
    store.SetString(parKey, savedPar);

    CContextInfo context(CNorqString(), session);
    // The operands CFGDATA_THIS and CONFIGURATIONS_THIS are bound to the root pair for this
    // context.
    context.GetObjectRef("CFGDATA_THIS") = m_rootData;
    context.GetObjectRef("CONFIGURATIONS_THIS") = m_rootObject;
    // Conditions come before the automatic selection, so that it starts from values whose
    // conditions have already been applied.
    ApplyConditions(&context);
    AutoSelect(&context, 0);
    return result;
}

bool CQVConfiguration::ParseConditionEffects(const CNorqString& text) {
    if (text.empty())
        return false;
    uint32_t mask = 0;
    size_t start = 0;
    // HIDE|DISABLE has 12 characters: the first part ends at 4, the second starts at 5 and ends at
    // 12, start becomes 13 and the loop stops with the mask 0x4400000. A trailing bar gives one
    // empty part, which matches nothing.
    while (start <= text.size()) {
        size_t bar = text.find('|', start);
        if (bar == CNorqString::npos)
            bar = text.size();
        const CNorqString part = text.substr(start, bar - start);
        // Case does not matter, but blanks are not trimmed, so a word with a space beside the bar
        // counts as unknown and is skipped.
        if (IEquals(part, "HIDE") || IEquals(part, "HIDDEN"))
            mask |= HideBit;
        else if (IEquals(part, "DISABLE"))
            mask |= DisableBit;
        start = bar + 1;
    }
    if (mask == 0)
        return false;
    SetConditionEffectMask(mask);
    return true;
}

bool CQVConfiguration::ApplyConditions(IQVContext* context) {
    if (!IsConditionSwitchOn())
        return true;
    // Value conditions run first; if they fail, the visibility conditions are not applied at all.
    // With the switch off, the method succeeds without touching any state.
    if (!m_currentData || !m_currentData->ApplyValueConditions(context))
        return false;
    return m_currentObject && m_currentObject->ApplyVisibilityConditions(context);
}

long CQVConfiguration::AutoSelect(IQVContext* context, int depth) {
    return m_currentData ? m_currentData->AutoSelect(context, depth) : 0;
}

bool CQVConfiguration::IsComplete(const char* path) {
    const CNorqString text(path ? path : "");
    CCFGObject* object = m_currentObject;
    CCFGData* data = m_currentData;
    if (text == "ROOT") {
        object = m_rootObject;
        data = m_rootData;
    } else if (!text.empty()) {
        // The same path is resolved on both sides, so the object is checked against the data node
        // that belongs to it; if either side is missing, the answer is false.
        object = m_currentObject ? m_currentObject->GetCFGObject(path) : nullptr;
        data = m_currentData ? m_currentData->GetDataAt(path) : nullptr;
    }
    return object && data && object->IsComplete(data, true);
}

bool CQVConfiguration::SetAttributeState(const char* attribute, const char* action, bool on) {
    if (!m_currentObject)
        return false;
    const CNorqString verb(action ? action : "");
    if (IEquals(verb, "disable") || IEquals(verb, "enable")) {
        // Both verbs set one state: disable with on, or enable with off, gives true; enable with
        // on gives false. The data side follows only after the object has accepted the change.
        const bool state = IEquals(verb, "disable") ? on : !on;
        if (!m_currentObject->SetGuiDisabled(attribute, state))
            return false;
        return m_currentData && m_currentData->DisableAttribute(attribute, state);
    }
    if (IEquals(verb, "tcexclude"))
        return m_currentObject->SetTypeCodeExcluded(attribute, on);
    // An unknown action changes nothing and still counts as success, whereas SetValueState answers
    // false for one.
    return true;
}

bool CQVConfiguration::SetValueState(const char* attribute, const CNorqString& value,
                                     const char* action, bool on) {
    if (!m_currentData)
        return false;
    const CNorqString verb(action ? action : "");
    if (IEquals(verb, "disable"))
        return m_currentData->SetValueFlags(attribute, value, DisableBit, on);
    // Enabling is the same flag with the switch reversed, so enable with on clears DisableBit.
    if (IEquals(verb, "enable"))
        return m_currentData->SetValueFlags(attribute, value, DisableBit, !on);
    return false;
}

bool CQVConfiguration::ResetCurrentNode() {
    if (!m_currentData || !m_currentObject)
        return false;
    bool result = m_currentData->ResetFromDefinition();
    // The object is reset only if the data could be. The steps below run in either case, and the
    // result reports whether both resets succeeded.
    if (result)
        result = m_currentObject->ResetFromDefinition();
    m_currentObject->SetValue("STATUS", CVariant(StatusInit), nullptr);
    m_currentObject->SetValue("VISITED", CVariant(true), nullptr);
    InstantiateAll();
    // The type code is updated from the root, even when the node that was reset lies deeper in the
    // tree.
    if (m_rootObject)
        m_rootObject->UpdateTypeCode(m_rootData);
    return result;
}

namespace cfgconf {

// A null object gives the empty text, so callers can pass a lookup result without testing it
// first.
CNorqString TextOf(IQVObject* object, const char* path) {
    CNorqString out;
    if (object)
        object->GetValueAsString(path, out, static_cast<IFormat*>(nullptr), nullptr);
    return out;
}

bool NumberAt(IQVObject* object, const char* path, long& out) {
    const CNorqString text = TextOf(object, path);
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: 12 gives true, while 12a gives false although out already
    // holds 12. Empty text gives false and leaves out unchanged.
    return end && *end == '\0';
}

// A result of 0 may be a real 0, no text or text that is not a number; use NumberAt where the
// difference matters.
long LongAt(IQVObject* object, const char* path) {
    long value = 0;
    return NumberAt(object, path, value) ? value : 0;
}

CDataServer* DataServer() {
    // Null when the registered server is of another class, which is why Init tests it before
    // asking for definitions.
    return dynamic_cast<CDataServer*>(GetQVDataServer());
}

bool CfgDebug() {
    return GetApp()->GetDebugFlag();
}

void SetProxy(CQVContainer* holder, const char* name, IQVObject* target) {
    // The proxy lets a node carry a ROOT attribute that refers to the node itself without being
    // stored inside itself.
    if (holder)
        holder->SetAttribute(name, new CObjProxy(target));
}

} // namespace cfgconf
