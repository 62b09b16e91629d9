/*
 * Implements the definition side of a configurable product: an object whose whole state, from its
 * bill to its view level, is kept as entries of its attribute map. AddStructureRow turns catalogue
 * rows into attribute nodes and records their order in SEQUENCE; the query methods then read those
 * nodes by dotted path. Nearly all of them go through AttributeEntry and PlainValue, so an entry
 * may be a plain value or an object with a RAW. MaxViewLevel combines the nodes, the user's data
 * and the structure table into MAXVIEW_LEVEL, which the visibility tests compare against. Copying,
 * loading and resetting each relink the bill of materials, because its proxies point at particular
 * child objects.
 */
#include "configurator/data/cfg_object.h"

#include "configurator/data/cfg_bom.h"
#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_load_event.h"
#include "configurator/data/condition.h"
#include "configurator/data/configuration.h"
#include "configurator/data/data_server.h"
#include "configurator/data/record_text.h"
#include "configurator/data/relation.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_operators.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/system_utils.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

// The function-local static makes the registration run once, however often and from wherever this
// is called. That includes calls during static initialisation of another source file, before
// s_cfgRegistered below has been set.
void RegisterCfgClasses() {
    static const bool registered =
        (CQVObjectFactory::RegisterClass(QVOBJ_CFGOBJECT, &CreateAs<CCFGObject>,
                                         &CopyAs<CCFGObject>),
         CQVObjectFactory::RegisterClass(QVOBJ_CFGDATA, &CreateAs<CCFGData>, &CopyAs<CCFGData>),
         RegisterConfigurationClass(), true);
    (void)registered;
}

// Known to the factory from the start in every program that links the configurator.
static const bool s_cfgRegistered = (RegisterCfgClasses(), true);

namespace {

// Both states share the one number in GUISTATE, so each needs a bit of its own.
constexpr uint32_t GuiDisabledBit = 0x400000;
constexpr uint32_t TypeCodeExcludedBit = 0x200000;

// Atomic because walks read the limit without taking a lock.
std::atomic<int> s_maxTreeDepth{CfgDefaultMaxTreeDepth};

// The value of an entry: an object's RAW, else the plain value.
CVariant PlainValue(const CVariant& v) {
    if (IQVObject* o = v.GetObject()) {
        CVariant raw;
        o->GetValue("RAW", raw, nullptr);
        return raw;
    }
    return v;
}

// A present but empty text counts as no content, so LevelInView treats an empty VIEW_LEVEL like a
// missing one.
bool HasContent(const CVariant& v) {
    return v.HasFlags(CVariant::FLAG_HAS_VALUE) && !(v.GetType() == CVariant::TYPE_STRING &&
                                                     v.GetText().empty());
}

// Texts of the catalogue ("1", "true") read as BOOL.
bool AsBool(const CVariant& v) {
    if (v.GetType() == CVariant::TYPE_STRING)
        return CVariant(v.GetText(), CVariant::TYPE_BOOL).ToBool();
    return v.ToBool();
}

CNorqString Upper(const CNorqString& text) {
    CNorqString out = text;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII letters.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A structure row whose OBJTYPE is neither 1 nor 2 becomes a plain attribute; the first such
// row of each CFG object is logged.
void LogUnknownObjType(const CNorqString& ident, const CNorqString& attribute) {
    // The set lives as long as the program and is shared by all threads, hence the lock. Loading
    // the same object again logs nothing new.
    static std::mutex lock;
    static std::set<CNorqString> logged;
    std::lock_guard<std::mutex> guard(lock);
    if (logged.insert(ident).second)
        Log() << "CCFGObject::AddStructureRow: " << ident << "." << attribute
              << " has an OBJTYPE other than 1 or 2; taken as a plain attribute";
}

// Null when no data server is set or when it is of another class; callers have to test for it.
CDataServer* CurrentDataServer() {
    return dynamic_cast<CDataServer*>(GetQVDataServer());
}

// Runs a statement on the default database; the rows (0 when it fails).
long SelectOnDefault(const CNorqString& sql, CDBRecSet& rs) {
    CDBServer* server = GetApp()->GetDBServer();
    CDatabase* db = server ? server->GetDefaultDatabase() : nullptr;
    // A missing server or database looks the same as a result without rows, so MaxViewLevel just
    // stays at the level it has reached.
    if (!db)
        return 0;
    return server->Select(db, sql, rs.Inner(), 0);
}

} // namespace

// For example, path "COLOR" and name "RAW" give "COLOR.RAW", while an empty path gives "RAW", the
// object's own entry.
CNorqString CfgEntryPath(const char* path, const char* name) {
    if (IsEmptyPath(path))
        return CNorqString(name);
    return JoinDotted(path, CNorqString(name));
}

int GetCfgMaxTreeDepth() {
    return s_maxTreeDepth;
}

void SetCfgMaxTreeDepth(int depth) {
    // Zero and negative depths select the default of 256, so the limit cannot be switched off this
    // way.
    s_maxTreeDepth = depth > 0 ? depth : CfgDefaultMaxTreeDepth;
}

// The limit itself still passes: with 256, level 256 is allowed and 257 is refused. Levels within
// the limit return before the lock is taken, so ordinary walks do not wait for each other here.
bool CfgDepthAllowed(int level, const char* walk) {
    if (level <= s_maxTreeDepth)
        return true;
    static std::mutex lock;
    static std::set<std::pair<std::string, int>> logged;
    std::lock_guard<std::mutex> guard(lock);
    if (logged.insert({walk ? walk : "", s_maxTreeDepth.load()}).second)
        Log() << "Configurator: " << walk << " stopped below " << s_maxTreeDepth.load()
              << " levels (CATALOG.CONFIG.MAXTREEDEPTH)";
    return false;
}

// ---------------------------------------------------------------------------
// Construction

CCFGObject::CCFGObject() {
    InitEntries();
    AddChild("GUID", CVariant(CreateGuidString()));
}

CCFGObject::CCFGObject(const CQVContainer* prototype) {
    if (prototype)
        CopyFrom(*prototype);
    // Runs after the copy, so the new object gets its own empty DDX, BOM and SEQUENCE in place of
    // what the prototype brought along.
    InitEntries();
}

CCFGObject::CCFGObject(const CCFGObject& other)
    : CQVContainer(other), IIterable(other), m_completeStatus(other.m_completeStatus) {
    // The base class copy has brought the source's GUID along; a new one keeps the two objects
    // distinguishable.
    AddChild("GUID", CVariant(CreateGuidString()));
    // The copied bill's proxies still point at the source's children.
    RelinkBOM(false);
}

CCFGObject::~CCFGObject() {
    Release();
    // The index holds plain pointers and owns nothing, so clearing it deletes no child.
    m_childIndex.clear();
}

// Shared by the default and prototype constructors. The loader depends on SEQUENCE: without it
// rows still become nodes, but their order is not recorded.
void CCFGObject::InitEntries() {
    AddChild("BINIT", CVariant(true));
    AddChild("VISITED", CVariant(false));
    SetAttribute("DDX", GetObjectFactory().Create(QVOBJ_CONTAINER));
    SetAttribute("BOM", GetObjectFactory().Create(QVOBJ_CFGBOM));
    SetAttribute("SEQUENCE", GetObjectFactory().Create(QVOBJ_RANGE));
}

// The backup and the PREV entry pointing at it go together, so that no path leads to a deleted
// clone.
bool CCFGObject::Release() {
    m_backup.reset();
    RemoveAttribute("PREV");
    return true;
}

// The clone comes from the copy constructor, so it has a GUID of its own and holds no backup
// itself. m_backup owns it and PREV only refers to it; a second call deletes the earlier backup.
bool CCFGObject::MakeBackup() {
    IQVObject* clone = Clone();
    auto* object = dynamic_cast<CCFGObject*>(clone);
    if (!object) {
        delete clone;
        return false;
    }
    m_backup.reset(object);
    SetAttribute("PREV", new CObjProxy(object));
    return true;
}

std::unique_ptr<CCFGObject> CCFGObject::TakeBackup() {
    // PREV goes first, since from here on the caller decides how long the clone lives. The move
    // leaves m_backup null, so a second call returns null.
    RemoveAttribute("PREV");
    return std::move(m_backup);
}

int CCFGObject::OnLoaded(int) {
    // The script runs before the relink because it may change the children; the bill's proxies are
    // then set to the children it leaves behind.
    RunCfgLoadEvent(kObjectLoadedEvent, this);
    RelinkBOM(false);
    return 0;
}

// ---------------------------------------------------------------------------
// Entries

CVariant CCFGObject::AttributeEntry(const char* path, const char* name) {
    CVariant out;
    GetValue(CfgEntryPath(path, name).c_str(), out, nullptr);
    return out;
}

long CfgObjTypeOf(const CVariant& value) {
    IQVObject* o = value.GetObject();
    if (!o)
        return 0;
    CVariant type;
    o->GetValue("OBJTYPE", type, nullptr);
    // OBJTYPE may itself be an attribute object, in which case its RAW is the number.
    return PlainValue(type).ToLong();
}

long CCFGObject::GetObjTypeOf(const CVariant& value) {
    return CfgObjTypeOf(value);
}

long CCFGObject::GetObjType(const char* path) {
    return PlainValue(AttributeEntry(path, "OBJTYPE")).ToLong();
}

bool CCFGObject::IsChildNodeObject(IQVObject* object) {
    return object && GetObjTypeOf(CVariant(object)) == 1;
}

CQVRange* CCFGObject::GetAttributeRange(const char* path) {
    return dynamic_cast<CQVRange*>(AttributeEntry(path, "RANGE").GetObject());
}

CCFGObject* CCFGObject::GetChildObjectAt(const char* path, int index) {
    CQVRange* range = GetAttributeRange(path);
    // The index is checked before At is reached, so a position outside the range gives null, as
    // does an element that is not a CFG object.
    if (!range || index < 0 || index >= range->GetSize())
        return nullptr;
    return dynamic_cast<CCFGObject*>(range->At(index).GetObject());
}

CCFGObject* CCFGObject::GetCFGObject(const char* path) {
    CVariant v;
    GetValue(path ? path : "", v, nullptr);
    return dynamic_cast<CCFGObject*>(v.GetObject());
}

// True only when at least one child node was made. A configuration that had nothing to instantiate
// therefore gives false, just like a missing one.
bool CCFGObject::InstantiateChildNodes() {
    auto* configuration = dynamic_cast<IQVChildNodeInstantiator*>(GetOwner(QVOBJ_CONFIGURATION));
    return configuration && configuration->InstantiateAll() > 0;
}

CQVRange* CCFGObject::GetOrCreateAttributeRange(const char* path) {
    if (CQVRange* range = GetAttributeRange(path))
        return range;
    IQVObject* range = GetObjectFactory().Create(QVOBJ_RANGE);
    if (!SetValue(CfgEntryPath(path, "RANGE").c_str(), CVariant(range),
                  nullptr)) {
        // The range was not stored, so it still belongs to this method and has to be deleted here.
        delete range;
        return nullptr;
    }
    // Read back by path, so that the caller gets the range the attribute really holds.
    return GetAttributeRange(path);
}

// ---------------------------------------------------------------------------
// Visibility, levels and states

bool CCFGObject::IsAttributeVisible(const char* path) {
    CVariant v = AttributeEntry(path, "VISIBLE");
    // An object here is the carrier that AddStructureRow makes for a row with a condition;
    // ApplyVisibilityConditions keeps its RAW up to date.
    if (v.GetObject())
        return AsBool(PlainValue(v));
    return v.GetType() != CVariant::TYPE_NONE && AsBool(v);
}

namespace {

// A view level against the object's MAXVIEW_LEVEL: a level below 1 is never shown, a level
// above the maximum not yet; no level passes.
bool LevelInView(const CVariant& level, const CVariant& maxLevel) {
    if (!HasContent(level))
        return true;
    // With a maximum of 3, levels 1 to 3 pass, while 0, -2 and 4 do not.
    const long l = level.ToLong();
    return l >= 1 && l <= PlainValue(maxLevel).ToLong();
}

} // namespace

// Tests the object's own VIEW_LEVEL and VISIBLE, the level first. Unlike a missing level, a
// missing VISIBLE hides the object.
bool CCFGObject::IsVisible() {
    CVariant maxLevel, level;
    GetValue("MAXVIEW_LEVEL", maxLevel, nullptr);
    GetValue("VIEW_LEVEL", level, nullptr);
    if (!LevelInView(PlainValue(level), maxLevel))
        return false;
    CVariant visible;
    return GetValue("VISIBLE", visible, nullptr) && AsBool(PlainValue(visible));
}

bool CCFGObject::IsAttributeInView(const char* path) {
    CVariant maxLevel;
    // The maximum comes from this object, not from the attribute: one MAXVIEW_LEVEL governs all
    // its attributes.
    GetValue("MAXVIEW_LEVEL", maxLevel, nullptr);
    if (!LevelInView(PlainValue(AttributeEntry(path, "VIEW_LEVEL")), maxLevel))
        return false;
    return IsAttributeVisible(path);
}

bool CCFGObject::IsInitialised() {
    return AsBool(PlainValue(AttributeEntry("", "ISINIT")));
}

bool CCFGObject::IsVisited() {
    return AsBool(PlainValue(AttributeEntry("", "VISITED")));
}

// DISABLE is a separate entry from the GUISTATE bit that SetGuiDisabled changes. Setting one does
// not show up when the other is queried, so code that needs both states has to ask for both.
bool CCFGObject::SetAttributeDisabled(const char* path, bool on) {
    return SetValue(CfgEntryPath(path, "DISABLE").c_str(), CVariant(on),
                    nullptr);
}

bool CCFGObject::IsAttributeDisabled(const char* path) {
    return AsBool(PlainValue(AttributeEntry(path, "DISABLE")));
}

// Reads the number, changes one bit and writes it back, so the other states survive. With 0x200000
// stored, switching 0x400000 on gives 0x600000; switching 0x200000 off again leaves 0x400000.
bool CCFGObject::SetGuiStateBit(const char* path, uint32_t bit, bool on) {
    const CVariant state = PlainValue(AttributeEntry(path, "GUISTATE"));
    uint32_t bits = static_cast<uint32_t>(state.ToLong());
    bits = on ? (bits | bit) : (bits & ~bit);
    return SetValue(CfgEntryPath(path, "GUISTATE").c_str(),
                    CVariant(static_cast<long>(bits)), nullptr);
}

bool CCFGObject::HasGuiStateBit(const char* path, uint32_t bit) {
    const CVariant state = PlainValue(AttributeEntry(path, "GUISTATE"));
    return (static_cast<uint32_t>(state.ToLong()) & bit) != 0;
}

bool CCFGObject::SetGuiDisabled(const char* path, bool on) {
    return SetGuiStateBit(path, GuiDisabledBit, on);
}

bool CCFGObject::IsGuiDisabled(const char* path) {
    return HasGuiStateBit(path, GuiDisabledBit);
}

bool CCFGObject::SetTypeCodeExcluded(const char* path, bool on) {
    return SetGuiStateBit(path, TypeCodeExcludedBit, on);
}

bool CCFGObject::IsTypeCodeExcluded(const char* path) {
    return HasGuiStateBit(path, TypeCodeExcludedBit);
}

// Either entry is enough: an attribute with REQUIRED false and CARD_MIN 1 is still required.
bool CCFGObject::IsAttributeRequired(const char* path) {
    if (AsBool(PlainValue(AttributeEntry(path, "REQUIRED"))))
        return true;
    return PlainValue(AttributeEntry(path, "CARD_MIN")).ToInt() >= 1;
}

bool CCFGObject::IsInfoAttribute(const char* path) {
    const CNorqString type = GetControlType(path);
    return type == "INFO_FILE" || type == "INFO_TEXT";
}

CQVContainer* CCFGObject::GetDDX() {
    CVariant* v = FindChild("DDX");
    if (!v) {
        AddChild("DDX", CVariant());
        return nullptr;
    }
    return dynamic_cast<CQVContainer*>(v->GetObject());
}

CNorqString CCFGObject::GetControlType(const char* path) {
    const CVariant v = AttributeEntry(path, "CONTROL_TYPE");
    if (v.GetType() == CVariant::TYPE_NONE)
        return CNorqString();
    return PlainValue(v).ToString();
}

// The first match decides: a multi-valued attribute in the data wins over any control type, then
// come the seven-character types judged by their first five characters, then the exact names in
// the table. "RADIO01" gives "select" by its prefix, whereas "RADIO" alone has five characters, is
// not in the table and gives "unknown".
CNorqString CCFGObject::GetControlClass(const char* path, CCFGData* data) {
    if (data) {
        CVariant value;
        data->GetValue(path ? path : "", value, nullptr);
        if (auto* attribute = dynamic_cast<CQVAttribute*>(value.GetObject()))
            if (attribute->IsMultiValued())
                return "multiselect";
    }
    // Upper-cased first, so the comparisons below do not depend on how the catalogue writes the
    // type.
    const CNorqString type = Upper(GetControlType(path));
    if (type.size() == 7) {
        const CNorqString prefix = type.substr(0, 5);
        if (prefix == "CHECK")
            return "multiselect";
        if (prefix == "RADIO" || prefix == "COMBO" || prefix == "ENHCO" || prefix == "THUMB")
            return "select";
        if (prefix == "TABLE")
            return "edit";
    }
    static const struct {
        const char* type;
        const char* controlClass;
    } table[] = {
        {"BUTTON", "multiselect"},   {"SLIDER", "select"},      {"BOM_CONTROL", "select"},
        {"DRAG_DROP", "select"},     {"DRAG_DROP_MULTI", "select"}, {"SWITCH", "select"},
        {"EDIT", "edit"},            {"TEXTAREA", "edit"},      {"DATEPICKER", "edit"},
        {"COLORPICKER", "edit"},     {"SEL2CO", "edit"},        {"BASKET", "internal"},
        {"USER_DEFINED", "internal"}, {"CONTAINER", "internal"}, {"INFO_FILE", "static"},
        {"INFO_TEXT", "static"},
    };
    for (const auto& row : table)
        if (type == row.type)
            return row.controlClass;
    return "unknown";
}

// ---------------------------------------------------------------------------
// View levels

bool CCFGObject::IsTextAnswerMissing(const char* name, CCFGData* data, CCFGData* classData) {
    // Only typed answers are judged here, since they can be present and yet be an empty text; the
    // other classes are never reported as missing. The data must not be null, while classData may
    // be.
    const CNorqString controlClass = GetControlClass(name, classData);
    if (controlClass != "edit" && controlClass != "internal")
        return false;
    CNorqString raw;
    data->GetValueAsString(CfgEntryPath(name, "RAW").c_str(), raw, static_cast<IFormat*>(nullptr),
                           nullptr);
    return raw.empty();
}

// Climbs the catalogue's levels until one has an unfinished attribute. With levels 1, 2 and 5 and
// a start of 0, it moves to 1, goes on to 2 if level 1 is answered, and returns 2 if a required
// visible attribute there is open; with everything answered it returns 5. Levels below the start
// are not looked at, and the data must not be null.
long CCFGObject::MaxViewLevel(long level, CCFGData* data) {
    // The identifier is placed inside a quoted SQL literal, which an unescaped quote would end
    // early.
    const CNorqString ident = SqlEscapeQuotes(GetID());
    for (;;) {
        // Level 0 is only a starting point: its attributes are not examined, and the walk goes
        // straight to the next level.
        if (level >= 1) {
            CNorqString sql;
            sql.Format("SELECT QVCR_OBJ_IDENT, QVCR_ID_OBJ_TYPE FROM QVTR_CFG_OBJECT_STRUCTURE "
                       "WHERE QVCR_IDENT_CFG_OBJECT='%s' AND QVCR_VIEW_LEVEL='%ld'",
                       ident.c_str(), level);
            CDBRecSet rs;
            const long rows = SelectOnDefault(sql, rs);
            for (rs.MoveFirst(); rows > 0 && !rs.IsEOF(); rs.MoveNext()) {
                const CNorqString name = FieldText(rs.Get(), 0);
                const bool child = atoi(FieldText(rs.Get(), 1).c_str()) == 1;
                CVariant value;
                const bool present = data->GetValue(name.c_str(), value, nullptr);
                // Check boxes, info displays and attributes without an entry in the data do not
                // hold a level back. A child node is not skipped for lack of an entry;
                // IsChildComplete decides about it.
                if (!child) {
                    const CNorqString type = GetControlType(name.c_str());
                    if (type == "CHECK" || type == "INFO_FILE" || type == "INFO_TEXT" ||
                        !present)
                        continue;
                }
                // Optional or invisible attributes are passed over before the completeness test,
                // which for a child can walk a whole subtree.
                if (!IsAttributeRequired(name.c_str()) || !IsAttributeVisible(name.c_str()))
                    continue;
                bool unfinished = false;
                if (child) {
                    // Looks at the child at index 0 of the attribute's range, with the deep test
                    // switched on.
                    unfinished = !IsChildComplete(data, name.c_str(), 0, true);
                } else if (IQVObject* o = value.GetObject()) {
                    unfinished = !o->HasValue("");
                } else {
                    unfinished = !value.HasFlags(CVariant::FLAG_HAS_VALUE);
                }
                // A value can be flagged as present although its text is empty, so plain
                // attributes that passed so far get this second test.
                if (!unfinished && !child)
                    unfinished = IsTextAnswerMissing(name.c_str(), data, data);
                if (unfinished)
                    return level;
            }
        }
        CNorqString sql;
        sql.Format("SELECT MIN(QVCR_VIEW_LEVEL) FROM QVTR_CFG_OBJECT_STRUCTURE WHERE "
                   "QVCR_IDENT_CFG_OBJECT='%s' AND abs(QVCR_VIEW_LEVEL) > %ld",
                   ident.c_str(), level);
        CDBRecSet rs;
        if (SelectOnDefault(sql, rs) < 1)
            return level;
        // An aggregate without GROUP BY yields one row even if no structure row matches. The row
        // count therefore cannot reveal the last level, and the text is tested below.
        rs.MoveFirst();
        const CNorqString text = FieldText(rs.Get(), 0);
        const long next = atol(text.c_str());
        // Levels only go up, so the walk ends after the catalogue's highest level.
        if (text.empty() || next <= level)
            return level;
        level = next;
    }
}

long CCFGObject::UpdateMaxViewLevel(const char* path, CCFGData* data) {
    if (!data)
        return 0;
    // With a path the walk begins at that attribute's own level, so earlier levels are taken as
    // done; an empty path starts from 0.
    const long start =
        IsEmptyPath(path) ? 0 : PlainValue(AttributeEntry(path, "VIEW_LEVEL")).ToLong();
    const long level = MaxViewLevel(start, data);
    AddChild("MAXVIEW_LEVEL", CVariant(level));
    return level;
}

// ---------------------------------------------------------------------------
// Reset, depth and conditions

bool CCFGObject::ResetFromDefinition() {
    CDataServer* server = CurrentDataServer();
    CCFGObject* definition = server ? server->GetCfgObject(GetID()) : nullptr;
    // An object that is itself the definition must stop here, as clearing it would empty the
    // source before the copy.
    if (!definition || definition == this)
        return false;
    IQVObject* root = nullptr;
    if (auto* proxy = dynamic_cast<CObjProxy*>(AttributeEntry("", "ROOT").GetObject()))
        root = proxy->GetTarget(false);
    IQVObject* owner = GetOwner(-1);
    const CNorqString ownerAttr = PlainValue(AttributeEntry("", "OWNERATTR")).ToString();
    // The owner's bill lets go of this object's bill, which goes now; it links the new one
    // below.
    auto* parent = dynamic_cast<CCFGObject*>(owner);
    auto* parentBill = parent ? dynamic_cast<CCFGBom*>(parent->GetBOM()) : nullptr;
    if (parentBill)
        parentBill->UnlinkBill(GetBOM());
    ClearAttributes();
    CopyFrom(*definition);
    SetOwner(owner);
    // The index holds plain pointers to children met before the reset, and the entries those
    // children belonged to have been cleared.
    m_childIndex.clear();
    AddChild("STATUS", CVariant("CFG-STATUS-PROCESS-INIT"));
    AddChild("ISINIT", CVariant(false));
    AddChild("OWNERATTR", CVariant(ownerAttr));
    SetAttribute("ROOT", new CObjProxy(root));
    // The owner's bill links this object's bill in place of its entry for this child.
    if (parentBill)
        parentBill->LinkItem(ownerAttr,
                             static_cast<int>(GetChildIndex(this, ownerAttr.c_str(), parent)),
                             GetBOM());
    return true;
}

// Counts the unbroken chain of CFG objects above this one; an owner of another class ends it. The
// count also stops one past the limit, so with 256 an overlong or circular chain gives 257, a
// level that CfgDepthAllowed refuses.
long CCFGObject::GetDepth() {
    long depth = 0;
    for (IQVObject* o = GetOwner(-1); dynamic_cast<CCFGObject*>(o) && depth <= GetCfgMaxTreeDepth();
         o = o->GetOwner(-1))
        ++depth;
    return depth;
}

// The mask chooses the effects, and both can apply at once. If a condition is false, FLAG_HIDDEN
// stores false in the carrier's RAW and FLAG_DISABLED sets the attribute's GUI bit; if it is true
// again, both are reversed. Just the object's direct attributes are handled, not those of its
// children.
bool CCFGObject::ApplyVisibilityConditions(IQVContext* context) {
    const uint32_t mask = GetConditionEffectMask();
    // The map is not changed here, only the objects in it.
    for (auto& [name, value] : m_attributes) {
        IQVObject* node = value.GetObject();
        if (!node)
            continue;
        CVariant visible;
        node->GetValue("VISIBLE", visible, nullptr);
        IQVObject* carrier = visible.GetObject();
        CConditionComplex* condition = carrier ? carrier->GetCondition() : nullptr;
        // A plain BOOL in VISIBLE has no carrier and so no condition; it keeps its value.
        if (!condition)
            continue;
        const bool c = condition->Evaluate(context, 0);
        if (mask & CVariant::FLAG_HIDDEN)
            carrier->SetValue("RAW", CVariant(c), nullptr);
        if (mask & CVariant::FLAG_DISABLED)
            SetGuiDisabled(name.c_str(), !c);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The structure loader

CQVRange* CCFGObject::GetSequenceRange() {
    CVariant* v = FindChild("SEQUENCE");
    return v ? dynamic_cast<CQVRange*>(v->GetObject()) : nullptr;
}

long CCFGObject::AddStructureRow(CDBRecSet& rs, CDataServer& data) {
    CQVContainer* objItem = data.GetCachedObject("CFGOBJITEM_OBJ");
    CQVContainer* attrItem = data.GetCachedObject("CFGOBJITEM_ATTR");
    CQVRange* sequence = GetSequenceRange();
    const int attributeColumn = rs.GetFieldIndex("ATTRIBUTE");
    const int objTypeColumn = rs.GetFieldIndex("OBJTYPE");
    const int condColumn = rs.GetFieldIndex("CONDID");
    const int autoColumn = rs.GetFieldIndex("AUTOSELECTED");
    const int controlColumn = rs.GetFieldIndex("CONTROL_TYPE");
    const int minColumn = rs.GetFieldIndex("MIN_VALUE");
    const int maxColumn = rs.GetFieldIndex("MAX_VALUE");
    // May be null. The nodes are built all the same, but there is no AUTOSELECT, no EDIT range,
    // and MAXVIEW_LEVEL becomes 0.
    CCFGData* description = data.GetCfgData(GetID());
    long count = 0;
    rs.MoveFirst();
    // The count is raised in the loop header, so a row skipped with continue still counts. Its
    // name is already in SEQUENCE, and the positions there stay in step with the rows.
    for (; !rs.IsEOF(); rs.MoveNext(), ++count) {
        const CNorqString name = FieldText(rs.Get(), attributeColumn);
        if (sequence) {
            // Names already in SEQUENCE are overwritten from the start: with three present and
            // five rows, three are replaced and two appended.
            if (count < sequence->GetSize())
                sequence->At(static_cast<int>(count)) = CVariant(name);
            else
                sequence->Append(CVariant(name));
        }
        const int objType = atoi(FieldText(rs.Get(), objTypeColumn).c_str());
        const bool child = objType == 1;
        if (objType != 1 && objType != 2)
            LogUnknownObjType(GetID(), name);
        CQVContainer* prototype = child ? objItem : attrItem;
        // The copy gives each row a node of its own; without the prototype an empty container
        // takes its place.
        IQVObject* node = prototype
                              ? GetObjectFactory().Copy(prototype, this, QVCOPY_FULL)
                              : GetObjectFactory().Create(QVOBJ_CONTAINER);
        CQVContainer* item = dynamic_cast<CQVContainer*>(node);
        if (!item) {
            // A node that is not a container cannot take the row's entries; nothing has taken it
            // over yet, so it is deleted here.
            delete node;
            continue;
        }
        item->SetID(name.c_str());
        if (description && atoi(FieldText(rs.Get(), autoColumn).c_str()) > 0)
            description->SetValue(JoinDotted(name, CNorqString("AUTOSELECT")).c_str(),
                                  CVariant(true), nullptr);
        const CNorqString condId = FieldText(rs.Get(), condColumn);
        if (CConditionComplex* condition = data.LoadComplexCondition(condId)) {
            IQVObject* visible = GetObjectFactory().Create(QVOBJ_ATTRIBUTE);
            // The attribute counts as visible until ApplyVisibilityConditions evaluates the
            // condition for the first time.
            visible->SetValue("RAW", CVariant(true), nullptr);
            visible->SetCondition(condition);
            item->SetAttribute("VISIBLE", visible);
        } else {
            item->AddChild("VISIBLE", CVariant(true));
        }
        const CNorqString minText = FieldText(rs.Get(), minColumn);
        const CNorqString maxText = FieldText(rs.Get(), maxColumn);
        // A range needs both limits, so a row with only a minimum or only a maximum sets none.
        if (description && FieldText(rs.Get(), controlColumn) == "EDIT" && !minText.empty() &&
            !maxText.empty()) {
            CVariant* entry = description->FindChild(name);
            if (IQVObject* attribute = entry ? entry->GetObject() : nullptr) {
                // An existing range is kept and only gets new limits; a new one is made just when
                // the attribute has none.
                auto* range = dynamic_cast<CQVRange*>(attribute->GetRange());
                if (!range)
                    range = dynamic_cast<CQVRange*>(attribute->SetRange(
                        GetObjectFactory().Create(QVOBJ_RANGE), false, true));
                if (range)
                    range->SetMinMax(CVariant(atof(minText.c_str())),
                                     CVariant(atof(maxText.c_str())), true, true);
            }
        }
        SetAttribute(name, item);
        item->FillFromRecord(rs);
    }
    // Has to follow the loop, because MaxViewLevel reads the control type, required state and
    // visibility from the nodes just added.
    AddChild("MAXVIEW_LEVEL", CVariant(description ? MaxViewLevel(0, description) : 0L));
    return count;
}
