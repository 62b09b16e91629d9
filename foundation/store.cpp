/*
 * Puts typed access by path on top of the general storage map: each setter and getter turns its
 * path argument into a key list and hands it to the map's own search and write functions. Objects,
 * variants, tech values and aliases get extra handling here, since they carry ownership, units or
 * a target text. The free functions taking a node do the work for a map at any level, and the
 * store's methods of like purpose call them with the store itself. The unit changes walk a whole
 * sub-tree and convert its values in place. A handler keeps hold of one node and can tell whether
 * its path still leads there.
 */
#include "foundation/store.h"

#include "foundation/app_services.h"
#include "foundation/key_hash.h"
#include "foundation/log_file.h"
#include "foundation/printf_format.h"
#include "foundation/qv_object.h"
#include "foundation/variant_value.h"

#include <cstring>
#include <string>

namespace {

// Works on a copy, so the caller's path stays as it was. The name is interned whole as one key, so
// it adds exactly one level.
QVSKeyList Child(const QVSKeyList& path, const char* name) {
    QVSKeyList keys(path);
    keys.PushBack(GetKeyRegistry()->Intern(name));
    return keys;
}

// Formats one number with a format from data: a format without conversions is literal text, a
// format with exactly one conversion that fits the number is used, anything else gives the
// default form.
CNorqString FormatNumber(const char* format, const PrintfArg& arg, const char* defaultFormat) {
    std::vector<PrintfConversion> conversions;
    CNorqString out;
    if (ScanPrintfFormat(format, conversions)) {
        // A format such as "none" prints as it stands and the number does not appear.
        if (conversions.empty()) {
            AppendPrintfLiteral(out, format);
            return out;
        }
        // A conversion that does not fit the argument, say "%s" for an integer, is refused here
        // and the default form below is used.
        if (FormatPrintfChecked(format, std::span<const PrintfArg>(&arg, 1), out))
            return out;
    }
    FormatPrintfChecked(defaultFormat, std::span<const PrintfArg>(&arg, 1), out);
    return out;
}

// Depth-first walk over the values below (and at) an entry, in key order.
template <class Visit> void WalkValues(IQVGeneralValue* value, Visit& visit) {
    // Inner nodes are only passed through; the visitor sees the values at the ends. It runs while
    // the entries are being iterated, so it may change a value but must not add or remove entries.
    if (QVGeneralStorageMap* node = QVSNodeOf(value)) {
        for (const auto& [key, child] : node->GetEntries())
            WalkValues(child.get(), visit);
        return;
    }
    visit(value);
}

} // namespace

// The first store built becomes the alias root; stores built while there is one leave it alone.
CQVSStore::CQVSStore() {
    if (!GetAliasRoot())
        SetAliasRoot(this);
}

// Only the store that is the root clears it, so the end of a secondary store does not disturb
// alias look-up, and no pointer to a destroyed store stays behind.
CQVSStore::~CQVSStore() {
    if (GetAliasRoot() == this)
        SetAliasRoot(nullptr);
}

CQVSStore& GetGlobalStore() {
    // The object mirror is built first, so that it outlives the store at exit.
    static QVSObjectInterfaceMap& mirror = GetObjectInterfaceMap();
    (void)mirror;
    // Built on the first call, so another static initialiser that calls this early still gets a
    // finished store.
    static CQVSStore store;
    return store;
}

// Built by a static initialiser, before the program's main code runs.
[[maybe_unused]] static CQVSStore& s_globalStore = GetGlobalStore();

// A null text is stored as an empty string and not refused.
bool CQVSStore::SetString(const QVSPathArg& path, const char* text) {
    return SetValue(path.Keys(), CNorqString(text ? text : ""));
}

bool CQVSStore::SetString(const QVSPathArg& path, const CNorqString& text) {
    return SetValue(path.Keys(), text);
}

bool CQVSStore::SetValueText(const QVSPathArg& path, const char* text) {
    // The base class is named explicitly because this class has overloads of the same name that
    // also take a key list; a plain call could come back to them.
    return QVGeneralStorageMap::SetValueText(path.Keys(), CNorqString(text ? text : ""));
}

bool CQVSStore::SetValueText(const QVSPathArg& path, const CNorqString& text) {
    return QVGeneralStorageMap::SetValueText(path.Keys(), text);
}

bool CQVSStore::SetInt(const QVSPathArg& path, int value) {
    return SetValue(path.Keys(), static_cast<int32_t>(value));
}

bool CQVSStore::SetDouble(const QVSPathArg& path, double value) {
    return SetValue(path.Keys(), value);
}

bool CQVSStore::SetBool(const QVSPathArg& path, bool value) {
    return SetValue(path.Keys(), value);
}

bool CQVSStore::SetTechValue(const QVSPathArg& path, const char* unit, const char* dimension,
                             double number) {
    return SetStoreTechValue(*this, path, unit, dimension, number);
}

bool SetStoreTechValue(QVGeneralStorageMap& node, const QVSPathArg& path, const char* unit,
                       const char* dimension, double number) {
    // The factory takes number, dimension, unit, while this function takes unit, dimension,
    // number. A null unit or dimension is passed on as empty text.
    QVSTechValue value(
        GetTechValueFactory().Create(number, dimension ? dimension : "", unit ? unit : ""));
    return node.SetValue(path.Keys(), value);
}

// With cloneObject the store gets a copy and the caller keeps the original. Without it the object
// itself is handed over, but only on success: after a false result it still belongs to the caller.
bool CQVSStore::SetObject(const QVSPathArg& path, IQVSObject* object, bool cloneObject) {
    if (!object)
        return false;
    // This runs before the cloning, so the units of the caller's own object change too, not just
    // those of the stored copy.
    if (m_changeUnitSystemInObjects)
        object->UpdateUnitFromProfile(GetApp()->IsUnitSystemSI() ? "SI" : "US");
    IQVSObject* stored = cloneObject ? object->Clone() : object;
    if (SetValue(path.Keys(), stored))
        return true;
    // The refused copy has no other owner; an object that was passed in is left to the caller.
    if (cloneObject)
        delete stored;
    return false;
}

bool CQVSStore::SetVariant(const QVSPathArg& path, const CVariant& value) {
    // Tested before the type, so a null variant of whatever type is stored as an empty string.
    if (value.HasFlags(CVariant::FLAG_NULL))
        return SetString(path, "");
    switch (QVSTypeOfVariant(value.GetType())) {
    case QVS_BOOL:
        return SetBool(path, value.ToBool());
    case QVS_INT:
        return SetInt(path, value.ToInt());
    case QVS_DOUBLE:
        return SetDouble(path, value.ToDouble());
    case QVS_STRING:
        return SetString(path, value.GetText());
    case QVS_OBJECT:
        // An object inside a variant is spread out into entries below the path, not stored as an
        // object. StoreObjectTree calls back here for its children, so nested objects are written
        // level by level.
        return StoreObjectTree(path, value.GetObject());
    default:
        return false;
    }
}

// Writes the type number under TYPE and then what the type calls for. A container at A with the
// integer child B = 5 gives A.TYPE and A.B = 5. The result covers the object and its TYPE entry
// only; children that cannot be stored are passed over.
bool CQVSStore::StoreObjectTree(const QVSPathArg& path, IQVObject* object) {
    if (!object)
        return false;
    const QVSKeyList& keys = path.Keys();
    const int type = object->GetTypeId();
    if (!SetValue(Child(keys, "TYPE"), static_cast<int32_t>(type)))
        return false;
    switch (type) {
    case QVOBJ_CONTAINER: {
        const int count = object->GetChildCount();
        for (int i = 0; i < count; ++i) {
            CNorqString name;
            CVariant child;
            if (object->GetChildAt(i, name, &child))
                SetVariant(Child(keys, name.c_str()), child);
        }
        break;
    }
    case QVOBJ_ATTRIBUTE:
        for (const char* name : {"VALUE", "RAW"}) {
            CVariant child;
            // Only parts that are objects themselves are written; a plain number or text under
            // these names is left out.
            if (object->GetValue(name, child) && child.GetType() == CVariant::TYPE_OBJECT)
                SetVariant(Child(keys, name), child);
        }
        break;
    case QVOBJ_TECHVALUE: {
        CNorqString profile;
        // The profile name serves twice: it selects the unit at the factory and is stored as the
        // dimension of the tech value.
        object->GetValueAsString("PROFILEID", profile);
        CVariant raw;
        object->GetValue("RAW", raw);
        const CNorqString unit = GetTechValueFactory().GetProfileUnit(profile.c_str());
        SetTechValue(keys, unit.c_str(), profile.c_str(), raw.ToDouble());
        break;
    }
    default:
        break;
    }
    return true;
}

bool CQVSStore::SetJsType(const QVSPathArg& path, int jsType) {
    return QVGeneralStorageMap::SetJsType(path.Keys(), jsType);
}

bool CQVSStore::GetString(const QVSPathArg& path, CNorqString& out) {
    return GetString(path, out, "");
}

bool CQVSStore::GetString(const QVSPathArg& path, CNorqString& out, const char* option) {
    if (GetValueText(path.Keys(), out, option))
        return true;
    // The caller never sees text left over from an earlier read after a failure.
    out.clear();
    return false;
}

bool CQVSStore::GetFormatted(const QVSPathArg& path, CNorqString& out, const char* format,
                             const char* zeroFormat) {
    // FindPath works on the list it is given, so it gets a copy of the keys.
    QVSKeyList keys(path.Keys());
    IQVGeneralValue* value = FindPath(keys, nullptr, true, false);
    // A missing entry takes the same way as a type that has no text form here: empty output and
    // false.
    const int type = value ? value->GetType() : QVS_UNKNOWN;
    const bool hasZeroFormat = zeroFormat && *zeroFormat;
    const bool hasFormat = format && *format;
    switch (type) {
    // These types bring their own text; both formats are ignored for them.
    case QVS_TECHVAL:
    case QVS_BOOL:
    case QVS_STRING:
        return value->ToText(out);
    case QVS_INT: {
        const int32_t v = *static_cast<const int32_t*>(value->GetData());
        // The zero format comes first, then the format, then "%d". With format "%d mm" and zero
        // format "-", 7 gives "7 mm" and 0 gives "-", which has no conversion and so is literal
        // text.
        const char* use = v == 0 && hasZeroFormat ? zeroFormat : hasFormat ? format : "%d";
        out = FormatNumber(use, PrintfArg::Int(v), "%d");
        return true;
    }
    case QVS_DOUBLE: {
        const double v = *static_cast<const double*>(value->GetData());
        // The stored number decides, not its printed form: 0.001 with "%.1f" gives "0.0" and does
        // not use the zero format.
        const char* use = v == 0.0 && hasZeroFormat ? zeroFormat : hasFormat ? format : "%.15g";
        out = FormatNumber(use, PrintfArg::Double(v), "%.15g");
        return true;
    }
    default:
        out.clear();
        return false;
    }
}

bool CQVSStore::GetInt(const QVSPathArg& path, int& out) {
    int32_t v = 0;
    const bool ok = GetValue(path.Keys(), v);
    // The output is set in either case, to 0 on failure, so only the result tells a stored 0 from
    // a missing value.
    out = ok ? v : 0;
    return ok;
}

bool CQVSStore::GetDouble(const QVSPathArg& path, double& out) {
    double v = 0.0;
    const bool ok = GetValue(path.Keys(), v);
    out = ok ? v : 0.0;
    return ok;
}

bool CQVSStore::GetBool(const QVSPathArg& path, bool& out) {
    bool v = false;
    const bool ok = GetValue(path.Keys(), v);
    out = ok && v;
    return ok;
}

bool CQVSStore::GetTechValueParts(const QVSPathArg& path, double& number, CNorqString& unit,
                                  CNorqString& dimension) {
    return GetStoreTechValueParts(*this, path, number, unit, dimension);
}

bool GetStoreTechValueParts(QVGeneralStorageMap& node, const QVSPathArg& path, double& number,
                            CNorqString& unit, CNorqString& dimension) {
    QVSKeyList keys(path.Keys());
    IQVGeneralValue* value = node.FindPath(keys, nullptr, true, false);
    // On failure the number is 0, while unit and dimension keep what the caller had in them.
    number = 0.0;
    if (!value || value->GetType() != QVS_TECHVAL)
        return false;
    // The cast relies on the type test just above.
    const QVSTechValue& tech = static_cast<QVGeneralValue<QVSTechValue>*>(value)->Value();
    number = tech->GetValueInUnit();
    unit = tech->GetSelectedUnit();
    dimension = tech->GetDimension();
    return true;
}

bool CQVSStore::GetTechValue(const QVSPathArg& path, ITechValue& target) {
    double number = 0.0;
    CNorqString unit, dimension;
    if (!GetTechValueParts(path, number, unit, dimension))
        return false;
    // The unit is selected first because the number was read in that unit and is to be taken in
    // it. On failure the target is not touched.
    target.SetSelectedUnit(unit.c_str());
    target.SetValueInUnit(number);
    return true;
}

bool CQVSStore::GetNode(const QVSPathArg& path, IQVSObject*& object) {
    QVSKeyList keys(path.Keys());
    // The output is overwritten even on failure, then with null.
    object = QVSObjectOf(FindPath(keys, nullptr, true, false));
    return object != nullptr;
}

bool CQVSStore::SetObjectAttribute(const QVSPathArg& path, const CVariant& value) {
    IQVSObject* object = nullptr;
    CNorqString rest;
    // The path is split in two: the object found along it, and the remaining text, which names the
    // attribute inside that object.
    if (!FindObjectOnPath(path.Keys(), object, rest))
        return false;
    return object->SetValue(rest.c_str(), value);
}

bool CQVSStore::GetObjectAttribute(const QVSPathArg& path, CVariant& out) {
    IQVSObject* object = nullptr;
    CNorqString rest;
    if (!FindObjectOnPath(path.Keys(), object, rest))
        return false;
    CNorqString attribute;
    // Index brackets become dots for the object's own look-up: "LIST[2].NAME" turns into
    // "LIST.2.NAME".
    for (char c : rest) {
        if (c == '[')
            attribute += '.';
        else if (c != ']')
            attribute += c;
    }
    return object->GetValue(attribute.c_str(), out);
}

bool CQVSStore::SetAlias(const QVSPathArg& path, const char* target, bool relativeTarget,
                         bool absolute) {
    return SetStoreAlias(*this, path, target, relativeTarget, absolute);
}

bool SetStoreAlias(QVGeneralStorageMap& node, const QVSPathArg& path, const char* target,
                   bool relativeTarget, bool absolute) {
    CNorqString text(target ? target : "");
    // The target is given as a full path and must lie under the alias's parent, since the prefix
    // is cut by length and not compared. For an alias at A.B.LINK and the target A.B.X the cut is
    // 4 and "X" is stored. A top-level alias has no dot, so its target stays whole.
    if (relativeTarget) {
        const CNorqString aliasPath = path.Text();
        const size_t dot = aliasPath.rfind('.');
        const size_t cut = dot == std::string::npos ? 0 : dot + 1;
        // The size test keeps substr from throwing when the target is shorter than the prefix; the
        // text is then empty.
        text = cut < text.size() ? CNorqString(text.substr(cut)) : CNorqString();
    }
    auto* alias = new QVGeneralValue<CQVSAlias>(CQVSAlias(text.c_str(), absolute));
    if (node.SetValuePtr(path.Keys(), alias, false))
        return true;
    // The map takes over the alias only when the write succeeds.
    delete alias;
    return false;
}

bool CQVSStore::GetAlias(const QVSPathArg& path, CNorqString& target) {
    return GetStoreAlias(*this, path, target);
}

bool GetStoreAlias(QVGeneralStorageMap& node, const QVSPathArg& path, CNorqString& target) {
    QVSKeyList keys(path.Keys());
    IQVGeneralValue* value = node.FindPath(keys, nullptr, false, true);
    // The size is checked after the search, on the list FindPath worked on: the alias counts as
    // the one asked for only when exactly one key is left.
    if (!value || value->GetType() != QVS_ALIAS || keys.size() != 1)
        return false;
    target = static_cast<QVGeneralValue<CQVSAlias>*>(value)->Value().GetText();
    return true;
}

bool CQVSStore::GetKeyNameAt(const QVSPathArg& path, int position, CNorqString& name) {
    return GetStoreKeyNameAt(*this, path, position, name);
}

bool GetStoreKeyNameAt(QVGeneralStorageMap& node, const QVSPathArg& path, int position,
                       CNorqString& name) {
    int32_t key = 0;
    // The position is first turned into a key and the key then into its name; on failure the name
    // is left unchanged.
    if (!node.GetKeyAt(path.Keys(), position, key))
        return false;
    name = GetKeyRegistry()->GetName(key);
    return true;
}

int64_t CQVSStore::GetNextIndex(const QVSPathArg& path, CNorqString& text) {
    QVSKeyList keys(path.Keys());
    int64_t next = 0;
    // An empty path means the store itself, which needs no search.
    QVGeneralStorageMap* node =
        keys.empty() ? this : QVSNodeOf(FindPath(keys, nullptr, true, true));
    // The entries are ordered by key, so the last one has the highest. Keys 0, 1 and 5 give 6:
    // gaps are not filled. A missing or empty node gives 0. The sum is made in 64 bits, as the
    // highest 32-bit key plus one would overflow.
    if (node && node->size() > 0)
        next = int64_t(node->GetEntries().rbegin()->first) + 1;
    // Past the last 32-bit index the text is the true next number: a path built from it is
    // refused, so that no write lands on the last entry.
    text = next > INT32_MAX ? CNorqString(std::to_string(next))
                            : GetKeyRegistry()->GetName(static_cast<int32_t>(next));
    return next;
}

bool CQVSStore::ChangeUnitSystem(const QVSPathArg& path, const char* system) {
    QVSKeyList keys(path.Keys());
    IQVGeneralValue* entry = FindPath(keys, nullptr, false, true);
    if (!entry) {
        Log() << "CQVSStore::ChangeUnitSystem(): Error: " << path.Text() << " not found.\n";
        return false;
    }
    // Tech values and objects are converted where they stand and other values are skipped, so the
    // result is true even if nothing below the entry has a unit.
    auto visit = [system](IQVGeneralValue* value) {
        if (value->GetType() == QVS_TECHVAL)
            static_cast<QVGeneralValue<QVSTechValue>*>(value)->Value()->UpdateUnitFromProfile(
                system);
        else if (IQVSObject* object = QVSObjectOf(value))
            object->UpdateUnitFromProfile(system);
    };
    WalkValues(entry, visit);
    return true;
}

bool CQVSStore::ChangeUnitProfileUnit(const QVSPathArg& path, const char* dimension,
                                      const char* unit) {
    QVSKeyList keys(path.Keys());
    IQVGeneralValue* entry = FindPath(keys, nullptr, false, true);
    if (!entry) {
        Log() << "CQVSStore::ChangeUnitProfileUnit(): Error: " << path.Text() << " not found.\n";
        return false;
    }
    // Held as a string so that the comparison below is by text. A null dimension matches tech
    // values whose dimension is empty.
    const std::string wanted(dimension ? dimension : "");
    auto visit = [&wanted, dimension, unit](IQVGeneralValue* value) {
        if (value->GetType() == QVS_TECHVAL) {
            ITechValue& tech = *static_cast<QVGeneralValue<QVSTechValue>*>(value)->Value();
            if (tech.GetDimension() == wanted)
                tech.SetSelectedUnit(unit);
        } else if (IQVSObject* object = QVSObjectOf(value)) {
            // Objects get the call without a dimension test here, as they may hold several values
            // of their own.
            object->ChangeUnitProfileUnit(dimension, unit);
        }
    };
    WalkValues(entry, visit);
    return true;
}

bool CQVSStoreHandler::Open(const char* path, bool create) {
    m_path = path ? path : "";
    // The earlier node is let go before the search, so after a failed Open the handler is empty
    // and does not still point to the old node.
    m_shared.Release();
    m_node = nullptr;
    // A handler without a store of its own works on the global one; IsValid makes the same choice,
    // so both look in the same place.
    CQVSStore& store = m_store ? *m_store : GetGlobalStore();
    if (store.GetNode(m_shared, create, QVSKeyList(m_path.c_str())))
        m_node = m_shared.Get();
    return m_node != nullptr;
}

bool CQVSStoreHandler::IsValid() {
    CQVSStore& store = m_store ? *m_store : GetGlobalStore();
    // Holding a node is not enough: if the entry at the path was replaced since Open, the path
    // leads to another node and the handler is no longer valid.
    return m_node && store.IsSameNode(m_node, QVSKeyList(m_path.c_str()));
}

int CQVSStoreHandler::GetUseCount() {
    return m_shared.GetUseCount();
}
