// Technical values and vectors, and their unit-conversion operator.

#include "database/tech_value.h"

#include "database/data_server.h"
#include "database/qv_format.h"
#include "database/unit_server.h"
#include "foundation/number_text.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <cstring>

namespace {

// Process-wide switch that decides whose unit wins. When it is on, a non-empty preset unit on the
// operator overrides the unit selected on the value; when it is off, the preset only fills in for
// an empty selection. It is atomic, so it can be toggled while other threads read it.
std::atomic<bool> s_unitOpPreference{false};

bool Is(const CNorqString& s, const char* word) {
    return s == word;
}

// A number converted by the operator's "BASEUNIT" that another operator kind may answer.
CNorqString OperatorBaseUnit(IQVOperator* op) {
    CNorqString text;
    // With no operator the text stays empty, which callers then treat as "no unit".
    if (op)
        op->GetValueAsString("BASEUNIT", text, static_cast<IFormat*>(nullptr), nullptr);
    return text;
}

// A value counts as null either when it has no type at all or when a typed value carries the null
// flag, so both forms must be tested.
bool IsNullVariant(const CVariant& v) {
    return v.GetType() == CVariant::TYPE_NONE || v.HasFlags(CVariant::FLAG_NULL);
}

// Runs another operator's conversion with "DESTUNIT" set to the unit in the context's value
// map, attaching a temporary map (and a temporary context) when there is none.
bool EvaluateWithDestUnit(IQVOperator* op, const CVariant& value, CVariant& out,
                          IQVContext* context, IQVObject* attribute, const CNorqString& unit) {
    CContextInfo temporary;
    IQVContext* ctx = context ? context : &temporary;
    CQVContextValueMap temporaryMap;
    CQVContextValueMap* map = ctx->GetValueMap();
    const bool attached = map == nullptr;
    // The destination unit travels through the context's map, so a context without one borrows the
    // local map for the length of this call.
    if (attached) {
        map = &temporaryMap;
        ctx->SetValueMap(map);
    }
    (*map)["DESTUNIT"] = unit;
    const bool ok = op->Evaluate(value, out, ctx, attribute);
    // The borrowed map lives on this stack frame and must be detached before returning, or the
    // caller's context would keep a dangling pointer. A map that belonged to the context stays
    // attached and loses only the DESTUNIT entry.
    if (attached)
        ctx->SetValueMap(nullptr);
    else
        map->erase("DESTUNIT");
    return ok;
}

// ChangeUnitProfileUnit's test: the value's operator converts in the named profile.
bool HasProfile(const COpTechvalue* op, const char* profile) {
    // A null profile name is compared as an empty string, and a missing operator matches no
    // profile.
    return op && op->GetId() == (profile ? profile : "");
}

// Creates the object through the data server and keeps it only if it really is a technical
// operator; an object of another kind is deleted here. Callers must be ready for null, and
// otherwise receive a new object that they pass on to SetOperator or return.
COpTechvalue* NewOperatorForProfile(const CNorqString& profile) {
    IQVObject* object = GetQVDataServer()->CreateObject(QVOBJ_OP_TECHVALUE, profile);
    if (auto* op = dynamic_cast<COpTechvalue*>(object))
        return op;
    delete object;
    return nullptr;
}

} // namespace

void EnableUnitOpPreference(bool on) {
    s_unitOpPreference.store(on);
}

bool IsUnitOpPreference() {
    return s_unitOpPreference.load();
}

// ---------------------------------------------------------------------------
// Unit-conversion operator

COpTechvalue::COpTechvalue(const COpTechvalue& other)
    : IQVOperator(other), IIterable(), m_id(other.m_id), m_dimension(other.m_dimension),
      m_unit(other.m_unit), m_storePath(other.m_storePath) {}

// The copy is allocated with new and handed to the caller.
IQVObject* COpTechvalue::Clone() const {
    return new COpTechvalue(*this);
}

// Looked up from the current profile id on each call rather than cached, so it follows a change of
// "ID" at once. This is the unit in which technical values and vectors store their numbers.
CNorqString COpTechvalue::GetBaseUnit() {
    return GetUnitProfileServer().GetProfileUnit(m_id);
}

namespace {

// The unit list of a dimension, loaded on first use; null when the dimension has none.
const CQVSUnitProfileServer::CUnitList* LoadedUnitList(const CNorqString& dimension) {
    CQVSUnitProfileServer& profiles = GetUnitProfileServer();
    // The ids themselves are not used; the call is made so that the list is loaded before
    // FindUnitList searches for it.
    std::vector<CNorqString> ids;
    profiles.GetProfileUnitIds(dimension, ids);
    return profiles.FindUnitList(dimension);
}

} // namespace

// The path argument is ignored, and the iterator is created even when the dimension has no list.
// The caller owns it.
IIterator* COpTechvalue::CreateIterator(const char*) {
    return new CUnitProfileIt(this, LoadedUnitList(m_id));
}

int COpTechvalue::GetCount() {
    const CQVSUnitProfileServer::CUnitList* list = LoadedUnitList(m_id);
    return list ? static_cast<int>(list->size()) : 0;
}

// Resolves an indexed path to an iterator placed on that unit and hands the remaining path back.
// "UNITS.3.ID" gives the head "UNITS", the index 3 and the rest "ID"; indexes start at 0. The
// caller owns the result, and null means the path is not an indexed one or the index is past the
// list.
IIterator* COpTechvalue::UnitAt(const CNorqString& path, CNorqString& rest) {
    CNorqString head, tail;
    SplitObjectPath(path.c_str(), head, tail);
    // Requiring a leading digit keeps word paths such as "UNITS.SIZE" from being read as index 0.
    if (!Is(head, "UNITS") || tail.empty() || tail[0] < '0' || tail[0] > '9')
        return nullptr;
    CNorqString index;
    SplitObjectPath(tail.c_str(), index, rest);
    // An index past the list fails the move.
    const long n = std::strtol(index.c_str(), nullptr, 10);
    auto it = std::unique_ptr<IIterator>(CreateIterator(""));
    // First() puts the iterator on index 0 and fails on an empty list, so Skip is needed only for
    // later positions. On failure the unique_ptr frees the iterator.
    if (!it->First() || (n > 0 && !it->Skip(static_cast<int>(n))))
        return nullptr;
    return it.release();
}

bool COpTechvalue::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                    IQVContext* context) {
    return FormatPathValue(this, path, out, format, context);
}

bool COpTechvalue::GetValue(const char* path, CVariant& out, IQVContext* context) {
    const CNorqString p = path ? path : "";
    // An empty path stands for the operator itself and returns a variant holding this object.
    if (p.empty()) {
        out = CVariant(static_cast<IQVObject*>(this));
        return true;
    }
    if (Is(p, "ID") || Is(p, "UNIT") || Is(p, "STOPATH") || Is(p, "BASEUNIT")) {
        out = CVariant(Is(p, "ID")        ? m_id
                       : Is(p, "UNIT")    ? m_unit
                       : Is(p, "STOPATH") ? m_storePath
                                          : GetBaseUnit());
        return true;
    }
    if (Is(p, "TYPE")) {
        out = CVariant(GetTypeId());
        return true;
    }
    CQVSUnitProfileServer& profiles = GetUnitProfileServer();
    if (Is(p, "UNITS") || Is(p, "UNITIDS")) {
        CNorqString list;
        // Both paths share one call: entries are built with '=' and '|' as separators, and the
        // last argument asks for translated texts for "UNITS" but not for "UNITIDS".
        profiles.GetProfileUnits(list, m_id, context, '=', '|', Is(p, "UNITS"));
        out = CVariant(list);
        // An empty list is still a successful read, but the variant is marked as having no value
        // so that callers can tell it from real text.
        if (list.empty())
            out.SetFlags(CVariant::FLAG_HAS_VALUE, false);
        return true;
    }
    if (Is(p, "SIZE") || Is(p, "UNITS.SIZE")) {
        out = CVariant(static_cast<long>(GetCount()));
        return true;
    }
    CNorqString rest;
    // Whatever is left can only be an indexed unit path; the iterator answers the rest and is
    // freed on return.
    std::unique_ptr<IIterator> unit(UnitAt(p, rest));
    return unit && unit->GetValue(rest.c_str(), out);
}

// Takes the unit, the store path and indexed unit paths. "ID" is refused here and is handled by
// SetValueAsString.
bool COpTechvalue::SetValue(const char* path, const CVariant& value, IQVContext*) {
    const CNorqString p = path ? path : "";
    if (Is(p, "UNIT")) {
        m_unit = value.ToString();
        return true;
    }
    if (Is(p, "STOPATH")) {
        m_storePath = value.ToString();
        return true;
    }
    CNorqString rest;
    std::unique_ptr<IIterator> unit(UnitAt(p, rest));
    return unit && unit->SetValue(rest.c_str(), value);
}

bool COpTechvalue::SetValueAsString(const char* path, const char* text, IQVContext*) {
    const CNorqString p = path ? path : "";
    const CNorqString t = text ? text : "";
    if (Is(p, "ID")) {
        // The id must be assigned before the unit is filled in, because GetBaseUnit looks the unit
        // up under the new id. A unit that is already set is kept.
        m_id = t;
        if (m_unit.empty())
            m_unit = GetBaseUnit();
    } else if (Is(p, "UNIT")) {
        m_unit = t;
    } else if (Is(p, "STOPATH")) {
        m_storePath = t;
    } else {
        CNorqString rest;
        std::unique_ptr<IIterator> unit(UnitAt(p, rest));
        return unit && unit->SetValueAsString(rest.c_str(), text);
    }
    return true;
}

// Replaces the preset unit with the profile's default for the given unit system; a null system is
// passed as an empty name.
void COpTechvalue::UpdateUnitFromProfile(const char* system) {
    m_unit = GetUnitProfileServer().GetDefaultUnit(m_id, system ? system : "");
}

bool COpTechvalue::Evaluate(const CVariant& value, CVariant& out, IQVContext* context, IQVObject*) {
    if (!context)
        out = value;
    return true;
}

// Converts from the given unit into the profile's own unit. An attached dimension object takes
// precedence over the profile server, so its factors decide the result when it is present.
double COpTechvalue::ToProfileUnit(double x, const CNorqString& unit) {
    if (m_dimension)
        return m_dimension->Convert(x, unit, GetBaseUnit());
    return GetUnitProfileServer().ToProfileUnit(x, m_id, unit);
}

// The inverse of ToProfileUnit, with the same choice of source. Both directions must use the same
// one, or a value written and read back in one unit would change.
double COpTechvalue::FromProfileUnit(double x, const CNorqString& unit) {
    if (m_dimension)
        return m_dimension->Convert(x, GetBaseUnit(), unit);
    return GetUnitProfileServer().FromProfileUnit(x, m_id, unit);
}

// Converts to the base unit of the dimension, which need not be the profile unit that GetBaseUnit
// returns. If a profile stores mm while the dimension's base is m, a stored 1500 becomes 1.5 here.
double COpTechvalue::ToBaseUnit(double x, const CNorqString& unit) {
    if (m_dimension)
        return m_dimension->ToBase(x, unit);
    return GetUnitServer().ToBaseUnit(x, unit);
}

double COpTechvalue::FromBaseUnit(double x, const CNorqString& unit) {
    if (m_dimension)
        return m_dimension->FromBase(x, unit);
    return GetUnitServer().FromBaseUnit(x, unit);
}

// ---------------------------------------------------------------------------
// Unit iterator

CUnitInProfile2* CUnitProfileIt::Current() const {
    // Gives null once the position has reached the end, so the accessors below test the result
    // before using it.
    return m_position < Size() ? (*m_units)[m_position].get() : nullptr;
}

bool CUnitProfileIt::First() {
    m_position = 0;
    return Size() > 0;
}

// The position stops at the list's size, so repeated calls at the end do not run further and Prev
// can still step back to the last unit.
bool CUnitProfileIt::Next() {
    if (m_position < Size())
        ++m_position;
    return m_position < Size();
}

// Moves relative to the current position, in either direction, and leaves it untouched when the
// target is outside the list. At position 2 of 5 units, Skip(-2) goes to 0, while Skip(3) would
// reach 5 and is refused.
bool CUnitProfileIt::Skip(int n) {
    const long to = static_cast<long>(m_position) + n;
    if (to < 0 || to >= static_cast<long>(Size()))
        return false;
    m_position = static_cast<size_t>(to);
    return true;
}

// Also works from the end position: with 3 units and position 3 it moves to 2, the last unit.
bool CUnitProfileIt::Prev() {
    if (m_position == 0 || m_position > Size())
        return false;
    --m_position;
    return true;
}

bool CUnitProfileIt::Last() {
    if (Size() == 0)
        return false;
    m_position = Size() - 1;
    return true;
}

bool CUnitProfileIt::IsEnd() {
    return m_position >= Size();
}

bool CUnitProfileIt::GetValue(const char* path, CVariant& out) {
    CUnitInProfile2* unit = Current();
    if (!unit)
        return false;
    const CNorqString p = path ? path : "";
    if (Is(p, "ID")) {
        out = CVariant(unit->unitId);
        return true;
    }
    if (Is(p, "CVTFAK") || Is(p, "CVTCONST")) {
        // The dimension object's factors, else the unit server's; factor 1 and offset 0 when
        // neither knows the unit.
        double factor = 1.0, offset = 0.0;
        IQVDimension* dimension = m_op ? m_op->GetDimension() : nullptr;
        // The dimension object is asked first, and the unit server only when there is no such
        // object or it does not know the unit.
        if (!dimension || !dimension->GetFactors(unit->unitId, factor, offset))
            GetUnitServer().GetConversion(unit->unitId, factor, offset);
        out = CVariant(Is(p, "CVTFAK") ? factor : offset);
        return true;
    }
    // Paths other than the id and the two conversion numbers belong to the unit object itself.
    return unit->GetValue(path, out, nullptr);
}

// Conversion numbers can be written only to the operator's dimension object. Without one the write
// is refused, although reading the same path still answers from the unit server.
bool CUnitProfileIt::SetValue(const char* path, const CVariant& value) {
    CUnitInProfile2* unit = Current();
    if (!unit)
        return false;
    const CNorqString p = path ? path : "";
    if (Is(p, "CVTFAK") || Is(p, "CVTCONST")) {
        IQVDimension* dimension = m_op ? m_op->GetDimension() : nullptr;
        if (!dimension)
            return false;
        return Is(p, "CVTFAK") ? dimension->SetFactor(unit->unitId, value.ToDouble())
                               : dimension->SetOffset(unit->unitId, value.ToDouble());
    }
    return unit->SetValue(path, value, nullptr);
}

bool CUnitProfileIt::SetValueAsString(const char* path, const char* text) {
    CUnitInProfile2* unit = Current();
    if (!unit)
        return false;
    const CNorqString p = path ? path : "";
    if (Is(p, "CVTFAK") || Is(p, "CVTCONST")) {
        // The text is passed on unparsed, under a path made of the unit id and the property, for
        // example "mm.CVTFAK" for the unit "mm". This needs the dimension to be an IQVObject as
        // well, hence the cast.
        auto* dimension = m_op ? dynamic_cast<IQVObject*>(m_op->GetDimension()) : nullptr;
        return dimension &&
               dimension->SetValueAsString((unit->unitId + "." + p).c_str(), text, nullptr);
    }
    return unit->SetValueAsString(path, text, nullptr);
}

CNorqString CUnitProfileIt::GetValueAsString(const char* path, IFormat* format) {
    CNorqString text;
    CUnitInProfile2* unit = Current();
    if (!unit)
        return text;
    const CNorqString p = path ? path : "";
    // These three are answered by this iterator's GetValue and then formatted, because the
    // conversion numbers come from the dimension or the unit server and not from the unit object.
    if (Is(p, "ID") || Is(p, "CVTFAK") || Is(p, "CVTCONST")) {
        CVariant v;
        GetValue(path, v);
        return FormatVariant(v, format);
    }
    unit->GetValueAsString(path, text, format, nullptr);
    return text;
}

CNorqString COpTechvalue::FormatValue(double value, const CNorqString& unit, IFormat* format) {
    // The value arrives in the profile unit and is converted before formatting, so callers pass
    // their stored number directly.
    const double x = FromProfileUnit(value, unit);
    // DefaultFormat serves as a marker compared by address: it asks for the format the profile
    // keeps for this unit. If there is none, or the caller passed null, the number is written as
    // plain text.
    if (format == &DefaultFormat)
        format = GetUnitProfileServer().GetUnitFormat(m_id, unit);
    if (!format)
        return DoubleToText(x);
    CNorqString out;
    format->Format(out, CVariant(x));
    return out;
}

// ---------------------------------------------------------------------------
// Technical value

CQVTechvalue::CQVTechvalue() {
    // Gives the still unset value the type double, which the text setters later hand to ParseText
    // as the type to parse into.
    m_value.SetType(CVariant::TYPE_DOUBLE);
}

CQVTechvalue::CQVTechvalue(const CQVTechvalue& other)
    : CQVAttribute(other), ITechValue(other), m_selectedUnit(other.m_selectedUnit),
      m_displayText(other.m_displayText) {}

CQVTechvalue::CQVTechvalue(double number, const CNorqString& profile, const CNorqString& unit) {
    // The operator must be in place before the unit and the number are handled, since both the
    // base unit and the conversion come from it. If none can be created, the number is stored
    // unconverted.
    SetOperator(NewOperatorForProfile(profile));
    m_selectedUnit = unit;
    // With no unit given, the number is taken to be in the operator's base unit.
    if (m_selectedUnit.empty() && GetOperator())
        m_selectedUnit = OperatorBaseUnit(GetOperator());
    Store(ToBaseValue(number, m_selectedUnit));
}

// Null both when there is no operator and when it is of another kind, so callers that must tell
// these apart also look at GetOperator.
COpTechvalue* CQVTechvalue::GetTechOperator() const {
    return dynamic_cast<COpTechvalue*>(GetOperator());
}

bool CQVTechvalue::IsNull() const {
    return IsNullVariant(m_value);
}

// Replaces the whole variant, so a null value becomes a real number. The number must already be in
// the profile unit, and the display text is left for the caller to clear or set.
void CQVTechvalue::Store(double x) {
    m_value = CVariant(x);
}

// Picks the unit that the "VALUE" path converts with. With preset "mm" and selection "m", the
// result is "m" when the preference is off and "mm" when it is on; with an empty selection it is
// "mm" either way. It can be empty when neither is set.
CNorqString CQVTechvalue::GetEffectiveUnit() const {
    COpTechvalue* op = GetTechOperator();
    if (op && !op->GetPresetUnit().empty() && (IsUnitOpPreference() || m_selectedUnit.empty()))
        return op->GetPresetUnit();
    return m_selectedUnit;
}

CNorqString CQVTechvalue::ProfileId() const {
    COpTechvalue* op = GetTechOperator();
    return op ? op->GetId() : CNorqString();
}

// Without a technical operator there is nothing to convert with, and the number passes through
// unchanged.
double CQVTechvalue::ToBaseValue(double x, const CNorqString& unit) {
    COpTechvalue* op = GetTechOperator();
    return op ? op->ToProfileUnit(x, unit) : x;
}

CNorqString CQVTechvalue::UnitList(IQVContext* context, bool translate) const {
    CNorqString list;
    GetUnitProfileServer().GetProfileUnits(list, ProfileId(), context, '=', '|', translate);
    return list;
}

bool CQVTechvalue::GetValue(const char* path, CVariant& out, IQVContext* context) {
    const CNorqString p = path ? path : "";
    COpTechvalue* op = GetTechOperator();
    IQVOperator* anyOp = GetOperator();
    if (Is(p, "TYPE")) {
        out = CVariant(GetTypeId());
        return true;
    }
    if (Is(p, "VALUE")) {
        // Null is returned as it is before any conversion, so that it does not turn into a number.
        if (IsNull()) {
            out = m_value;
            return true;
        }
        if (op) {
            out = CVariant(op->FromProfileUnit(Stored(), GetEffectiveUnit()));
            return true;
        }
        // An operator of another kind does its own conversion and learns the target unit through
        // the context's DESTUNIT entry.
        if (anyOp)
            return EvaluateWithDestUnit(anyOp, m_value, out, context, this, GetEffectiveUnit());
        out = m_value;
        return true;
    }
    if (Is(p, "BASE")) {
        if (!op)
            return false;
        // The stored number is in the profile unit, so that unit is named as the source of the
        // conversion to the dimension's base.
        out = CVariant(op->ToBaseUnit(Stored(), op->GetBaseUnit()));
        return true;
    }
    if (Is(p, "UNIT")) {
        if ((IsUnitOpPreference() || m_selectedUnit.empty()) && anyOp) {
            if (op && !op->GetPresetUnit().empty()) {
                out = CVariant(op->GetPresetUnit());
                return true;
            }
            // This read changes the object: with no preset unit to report, the operator's base
            // unit is remembered as the selected unit and is used by later conversions.
            m_selectedUnit = OperatorBaseUnit(anyOp);
        }
        out = CVariant(m_selectedUnit);
        return true;
    }
    // "UNIT.RANGE" has to be tested before the general "UNIT." prefix below, which would otherwise
    // look it up as a property of the unit.
    if (Is(p, "UNIT.RANGE") || Is(p, "UNITS") || Is(p, "UNITIDS")) {
        out = CVariant(UnitList(context, !Is(p, "UNITIDS")));
        return true;
    }
    if (p.Find("UNIT.") == 0) {
        CUnitInProfile2* unit =
            GetUnitProfileServer().FindUnitInProfile(ProfileId(), GetEffectiveUnit());
        // Skips the five characters of "UNIT.", so "UNIT.VALUE" asks the unit for "VALUE".
        return unit && unit->GetValue(p.c_str() + 5, out, context);
    }
    return AttributeGetValue(path, out, context);
}

bool CQVTechvalue::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                    IQVContext* context) {
    const CNorqString p = path ? path : "";
    if (Is(p, "VALUE") || Is(p, "TRANS_A")) {
        // A null value has no number to format, so the remembered display text is returned, which
        // may be empty.
        if (IsNull()) {
            out = m_displayText;
            return true;
        }
        // Without a technical operator the request falls through to the general handling below.
        if (COpTechvalue* op = GetTechOperator()) {
            out = op->FormatValue(Stored(), GetEffectiveUnit(), format);
            return true;
        }
    }
    if (Is(p, "UNIT.RANGE") || Is(p, "UNITS") || Is(p, "UNITIDS")) {
        out = UnitList(context, !Is(p, "UNITIDS"));
        return true;
    }
    // The qualified call goes past the attribute's own text handling to the base object for paths
    // that GetValue answers.
    if (Is(p, "TYPE") || Is(p, "VALUE") || Is(p, "BASE") || Is(p, "UNIT") || p.Find("UNIT.") == 0)
        return CQVObjectBase::GetValueAsString(path, out, format, context);
    return AttributeGetValueAsString(path, out, format, context);
}

bool CQVTechvalue::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    const CNorqString p = path ? path : "";
    COpTechvalue* op = GetTechOperator();
    if (Is(p, "VALUE")) {
        // The null variant is stored as given, keeping its type and flags.
        if (IsNullVariant(value))
            m_value = value;
        else if (op)
            Store(op->ToProfileUnit(value.ToDouble(), GetEffectiveUnit()));
        return true;
    }
    if (Is(p, "BASE")) {
        if (!op)
            return false;
        // The reverse of reading "BASE": from the dimension's base unit into the profile unit.
        Store(op->FromBaseUnit(value.ToDouble(), op->GetBaseUnit()));
        return true;
    }
    if (Is(p, "UNIT")) {
        // While the preference is on, the operator's preset would hide a new selection, so the
        // unit is written to the operator too.
        if (IsUnitOpPreference() && GetOperator())
            GetOperator()->SetValueAsString("UNIT", value.ToString().c_str(), context);
        SetSelectedUnit(value.ToString().c_str());
        return true;
    }
    if (Is(p, "PROFILEID")) {
        COpTechvalue* fresh = NewOperatorForProfile(value.ToString());
        // The new operator is created before anything is changed, so an unknown profile leaves the
        // old operator and unit in place.
        if (!fresh)
            return false;
        SetOperator(fresh);
        // The unit is reset because the old one may not exist in the new profile. The stored
        // number is not converted: a 5 stays 5 and now counts in the new profile's base unit.
        m_selectedUnit = fresh->GetBaseUnit();
        return true;
    }
    return AttributeSetValue(path, value, context);
}

bool CQVTechvalue::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    const CNorqString p = path ? path : "";
    const CNorqString t = text ? text : "";
    COpTechvalue* op = GetTechOperator();
    if (Is(p, "VALUE")) {
        if (t.empty()) {
            m_value.ParseText(t, m_value.GetType(), false);
            m_displayText.clear();
            return true;
        }
        // Text equal to the display text leaves the stored number and that text untouched, which
        // avoids parsing and converting it again.
        if (t == m_displayText)
            return true;
        m_displayText.clear();
        if (op)
            Store(op->ToProfileUnit(StringToDouble(t.c_str()), GetEffectiveUnit()));
        else
            m_value.ParseText(t, m_value.GetType(), false);
        return true;
    }
    if (Is(p, "BASE")) {
        m_value.ParseText(t, m_value.GetType(), false);
        m_displayText.clear();
        return SetValue("BASE", CVariant(StringToDouble(t.c_str())), context);
    }
    if (Is(p, "UNIT") || Is(p, "PROFILEID"))
        return SetValue(p.c_str(), CVariant(t), context);
    return AttributeSetValueAsString(path, text, context);
}

int CQVTechvalue::ChangeUnitProfileUnit(const char* profile, const char* unit) {
    if (!HasProfile(GetTechOperator(), profile))
        return 0;
    m_selectedUnit = unit ? unit : "";
    return 1;
}

int CQVTechvalue::OnLoaded(int level) {
    COpTechvalue* op = GetTechOperator();
    // A preset unit that comes with a store path takes over after loading. Clearing the selection
    // is enough, since GetEffectiveUnit then falls back to the preset even with the preference
    // off.
    if (op && !op->GetPresetUnit().empty() && !op->GetStorePath().empty())
        m_selectedUnit.clear();
    return CQVAttribute::OnLoaded(level);
}

void CQVTechvalue::UpdateUnitFromProfile(const char* system) {
    IQVOperator* op = GetOperator();
    // Without an operator there is no profile to take a unit from.
    if (!op)
        return;
    // Under the preference the operator's preset decides the unit, so it has to be updated along
    // with the selection.
    if (IsUnitOpPreference())
        op->UpdateUnitFromProfile(system);
    m_selectedUnit = GetUnitProfileServer().GetDefaultUnit(ProfileId(), system ? system : "");
}

std::unique_ptr<ITechValue> CQVTechvalue::CloneTechValue() const {
    return std::make_unique<CQVTechvalue>(*this);
}

// The display text was entered in the old unit and would no longer fit, so it is dropped. The
// stored number stays the same and simply reads differently.
void CQVTechvalue::SetSelectedUnit(const char* unit) {
    m_selectedUnit = unit ? unit : "";
    m_displayText.clear();
}

CNorqString CQVTechvalue::GetDimension() const {
    return ProfileId();
}

// Reads the text as a number in the selected unit, using the locale's number format, and then
// keeps the text so that GetValueText returns exactly what was entered. Like the other ITechValue
// methods here, it works with the selected unit and does not consult the operator's preset.
void CQVTechvalue::SetValueFromText(const char* text) {
    const double x = ParseDoubleInLocale(text);
    Store(ToBaseValue(x, m_selectedUnit));
    m_displayText = text ? text : "";
}

CNorqString CQVTechvalue::GetValueText(const char* unit) const {
    // Remembered text wins over a calculated one, whatever unit is asked for; setters that change
    // the number or unit clear it when it should be formatted afresh.
    if (!m_displayText.empty())
        return m_displayText;
    COpTechvalue* op = GetTechOperator();
    if (!op)
        return CNorqString();
    return op->FormatValue(Stored(), unit && *unit ? CNorqString(unit) : m_selectedUnit,
                           &DefaultFormat);
}

// A null or empty unit means the selected one. Without a technical operator the stored number is
// returned as it is, whereas GetValueText gives empty text in that case.
double CQVTechvalue::GetValueInUnit(const char* unit) const {
    COpTechvalue* op = GetTechOperator();
    if (!op)
        return Stored();
    return op->FromProfileUnit(Stored(), unit && *unit ? CNorqString(unit) : m_selectedUnit);
}

void CQVTechvalue::SetValueInUnit(double number) {
    Store(ToBaseValue(number, m_selectedUnit));
    m_displayText.clear();
}

bool CQVTechvalue::SetProperty(const CNorqString& name, const CNorqString& text) {
    if (Is(name, "SELECTEDUNIT")) {
        SetSelectedUnit(text.c_str());
    } else if (Is(name, "VALUE")) {
        SetValueFromText(text.c_str());
    } else if (Is(name, "BASEVALUE")) {
        // "BASEVALUE" is stored without conversion and so means the profile unit, unlike the path
        // "BASE", which is converted from the dimension's base unit.
        Store(StringToDouble(text.c_str()));
        m_displayText.clear();
    } else {
        return false;
    }
    return true;
}

// "BASEVALUE" is the stored number rounded to two decimals, so 1.2345 reads as "1.23" and writing
// that text back loses digits. "VALUE" returns the remembered text if there is one. Unknown names
// give false and leave the output alone.
bool CQVTechvalue::GetProperty(const CNorqString& name, CNorqString& out) {
    if (Is(name, "SELECTEDUNIT"))
        out = m_selectedUnit;
    else if (Is(name, "VALUE"))
        out = GetValueText(m_selectedUnit.c_str());
    else if (Is(name, "BASEVALUE"))
        out = CVariant(Stored()).Format("%.2f");
    else if (Is(name, "UNITS") || Is(name, "UNITIDS"))
        out = UnitList(nullptr, Is(name, "UNITS"));
    else
        return false;
    return true;
}

// Fills the list with the stored value expressed in the units of its profile, each followed by the
// unit's symbol. A result of -1 means that there is no technical operator, in which case the list
// is empty, or that the selected unit was not found.
int CQVTechvalue::GetUnitChoices(std::vector<CNorqString>& out) {
    out.clear();
    CNorqString profile;
    GetValueAsString("OPERATOR.ID", profile, static_cast<IFormat*>(nullptr), nullptr);
    std::vector<CNorqString> ids;
    GetUnitProfileServer().GetProfileUnitIds(profile, ids);
    COpTechvalue* op = GetTechOperator();
    if (!op)
        return -1;
    int selected = -1;
    for (size_t i = 0; i < ids.size(); ++i) {
        CUnitInProfile2* unit = GetUnitProfileServer().FindUnitInProfile(profile, ids[i]);
        if (!unit)
            continue;
        CVariant symbol;
        unit->GetValue("VALUE", symbol, nullptr);
        // FormatValue converts the same stored number anew for each unit: 1500 in mm gives one
        // entry for 1500 and one for 1.5 with the symbol of m.
        out.push_back(op->FormatValue(Stored(), ids[i], &DefaultFormat) + " " + symbol.ToString());
        if (ids[i] == m_selectedUnit)
            selected = static_cast<int>(i);
    }
    return selected;
}

void CQVTechvalue::GetUnitLists(std::vector<CNorqString>& texts, std::vector<CNorqString>& ids) {
    texts.clear();
    ids.clear();
    CNorqString profile;
    GetValueAsString("OPERATOR.ID", profile, static_cast<IFormat*>(nullptr), nullptr);
    GetUnitProfileServer().GetProfileUnitIds(profile, ids);
    for (const CNorqString& id : ids) {
        CVariant symbol;
        if (CUnitInProfile2* unit = GetUnitProfileServer().FindUnitInProfile(profile, id))
            unit->GetValue("VALUE", symbol, nullptr);
        // A text is added even when the unit is not found, so that texts and ids stay the same
        // length and share their indexes.
        texts.push_back(symbol.ToString());
    }
}

COpTechvalue* CQVTechvalue::CreateTechvalueOperator(const CNorqString& unit) {
    CQVSUnitProfileServer& profiles = GetUnitProfileServer();
    CNorqString profile;
    // A profile that lists the unit is preferred. Only if there is none is the unit traced to its
    // dimension and that dimension's profile used; null is returned when this fails as well.
    if (!profiles.FindProfileOfUnit(unit, profile)) {
        CNorqString dimension;
        if (!GetUnitServer().GetUnitDimension(unit, dimension))
            return nullptr;
        profile = profiles.GetDimensionProfile(dimension);
        if (profile.empty())
            return nullptr;
    }
    return NewOperatorForProfile(profile);
}

// ---------------------------------------------------------------------------
// Global coordinate map

std::map<CNorqString, CGlobalCoord>& GetGlobalCoordMap() {
    // Created on first use and shared by all vectors in the process, so a change made through one
    // vector affects what the others read. Access is not locked here.
    static std::map<CNorqString, CGlobalCoord> map;
    return map;
}

// Drops all entries and restores the identity mapping, in which each global axis reads the local
// axis of the same name with factor 1.
void InitGlobalCoordMap() {
    auto& map = GetGlobalCoordMap();
    map.clear();
    map["X_"] = {0, 1.0};
    map["Y_"] = {1, 1.0};
    map["Z_"] = {2, 1.0};
}

// ---------------------------------------------------------------------------
// Technical vector

CQVTechvector3D::CQVTechvector3D() : std::array<double, 3>{0.0, 0.0, 0.0} {
    // The static makes this run once, with the first vector constructed. Later vectors must not
    // reset the map, or they would undo changes made to it in between.
    static const bool initialised = (InitGlobalCoordMap(), true);
    (void)initialised;
}

COpTechvalue* CQVTechvector3D::GetTechOperator() const {
    return dynamic_cast<COpTechvalue*>(GetOperator());
}

// A zero alone does not mean empty: an explicitly written 0 has its flag set and counts as a
// value. A number put straight into the array without the flag also counts, as long as it is not
// zero.
bool CQVTechvector3D::IsComponentEmpty(int axis) const {
    if (axis < 0 || axis > 2)
        return false;
    return !(m_setFlags & kSetBits[axis]) && (*this)[static_cast<size_t>(axis)] == 0.0;
}

// Accepts a letter or an index for the stored component and one or two underscores for the
// calculated forms: "Y" and "1" give axis 1 with derived 0, "Y_" gives derived 1 and "Y__" gives
// derived 2. The outputs are left unchanged on failure.
bool CQVTechvector3D::ParseComponent(const CNorqString& head, int& axis, int& derived) const {
    static const char* const kNames[3][2] = {{"X", "0"}, {"Y", "1"}, {"Z", "2"}};
    for (int i = 0; i < 3; ++i) {
        const CNorqString letter = kNames[i][0];
        if (head == letter || head == kNames[i][1]) {
            axis = i;
            derived = 0;
            return true;
        }
        if (head == letter + "_" || head == letter + "__") {
            axis = i;
            derived = head.size() == 2 ? 1 : 2;
            return true;
        }
    }
    return false;
}

double CQVTechvector3D::ComponentValue(int axis, int derived) const {
    auto& map = GetGlobalCoordMap();
    static const char* const kKeys[3] = {"X_", "Y_", "Z_"};
    if (derived == 1) {
        // Indexing the map inserts a missing key, so even this const method can add an entry to
        // the shared map.
        const CGlobalCoord& entry = map[kKeys[axis]];
        const int source = entry.axis >= 0 && entry.axis <= 2 ? entry.axis : 0;
        // If "X_" maps to axis 1 with factor -1, the vector (2, 5, 7) reads -5 for "X_". An axis
        // outside 0 to 2 falls back to 0 above, which keeps the array access in range.
        return (*this)[static_cast<size_t>(source)] * entry.factor;
    }
    if (derived == 2) {
        // Searches in key order and uses the first entry that refers to this axis, dividing the
        // component by its factor. A zero factor gives 0 instead of a division by zero, as does an
        // axis that no entry refers to.
        for (const auto& [key, entry] : map) {
            if (entry.axis != axis)
                continue;
            return entry.factor == 0.0 ? 0.0
                                       : (*this)[static_cast<size_t>(axis)] * (1.0 / entry.factor);
        }
        return 0.0;
    }
    return (*this)[static_cast<size_t>(axis)];
}

// Keeps number and flag in step: emptying writes 0 and clears the bit, which is what
// IsComponentEmpty looks for, while any other write sets the bit even for 0. The axis must be 0 to
// 2, as ParseComponent delivers it. It returns true so that setters can return the call directly.
bool CQVTechvector3D::WriteComponent(int axis, double x, bool empty) {
    (*this)[static_cast<size_t>(axis)] = empty ? 0.0 : x;
    if (empty)
        m_setFlags &= ~kSetBits[axis];
    else
        m_setFlags |= kSetBits[axis];
    return true;
}

CNorqString CQVTechvector3D::UnitOrBase() {
    // The base unit is looked up once and then remembered, so reading "UNIT" can fill in the
    // vector's unit.
    if (m_unit.empty() && GetOperator())
        m_unit = OperatorBaseUnit(GetOperator());
    return m_unit;
}

// Replaces the operator only after the new one exists, so a failure changes nothing. The
// components are not converted and from then on count in the new profile's base unit.
bool CQVTechvector3D::SetProfile(const CNorqString& profile) {
    COpTechvalue* fresh = NewOperatorForProfile(profile);
    if (!fresh)
        return false;
    SetOperator(fresh);
    m_unit = fresh->GetBaseUnit();
    return true;
}

bool CQVTechvector3D::GetValue(const char* path, CVariant& out, IQVContext* context) {
    const CNorqString p = path ? path : "";
    if (Is(p, "TYPE")) {
        out = CVariant(GetTypeId());
        return true;
    }
    if (Is(p, "UNIT")) {
        out = CVariant(UnitOrBase());
        return true;
    }
    if (Is(p, "UNIT.RANGE") || Is(p, "UNITS")) {
        CNorqString list;
        COpTechvalue* op = GetTechOperator();
        GetUnitProfileServer().GetProfileUnits(list, op ? op->GetId() : "", context, '=', '|',
                                               true);
        out = CVariant(list);
        return true;
    }
    if (p.Find("UNIT.") == 0) {
        COpTechvalue* op = GetTechOperator();
        CUnitInProfile2* unit =
            op ? GetUnitProfileServer().FindUnitInProfile(op->GetId(), m_unit) : nullptr;
        return unit && unit->GetValue(p.c_str() + 5, out, context);
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    int axis = 0, derived = 0;
    if (!ParseComponent(head, axis, derived))
        return CQVPreAttribute::GetValue(path, out, context);
    // Calculated components are worked out first, in the profile unit, so the conversions below
    // treat them like stored ones.
    const double x = ComponentValue(axis, derived);
    COpTechvalue* op = GetTechOperator();
    // "RAW" is the number in the profile unit, without conversion and without needing an operator.
    if (Is(rest, "RAW")) {
        out = CVariant(x);
        return true;
    }
    if (Is(rest, "VALUE")) {
        if (op) {
            out = CVariant(op->FromProfileUnit(x, m_unit));
            return true;
        }
        if (GetOperator())
            return EvaluateWithDestUnit(GetOperator(), CVariant(x), out, context, this, m_unit);
        return false;
    }
    if (Is(rest, "BASE") && op) {
        out = CVariant(op->ToBaseUnit(x, op->GetBaseUnit()));
        return true;
    }
    return false;
}

bool CQVTechvector3D::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                       IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    int axis = 0, derived = 0;
    if (ParseComponent(head, axis, derived)) {
        COpTechvalue* op = GetTechOperator();
        // An empty component reads as empty text instead of "0". Calculated components are
        // excluded because they have no set flag of their own and yield a number.
        if (derived == 0 && IsComponentEmpty(axis) &&
            (Is(rest, "RAW") || Is(rest, "VALUE") || Is(rest, "BASE"))) {
            out.clear();
            return true;
        }
        const double x = ComponentValue(axis, derived);
        if (Is(rest, "RAW")) {
            out = DoubleToText(x);
            return true;
        }
        if (Is(rest, "VALUE") && op) {
            out = op->FormatValue(x, m_unit, format);
            return true;
        }
        if (Is(rest, "BASE") && op) {
            out = DoubleToText(op->ToBaseUnit(x, op->GetBaseUnit()));
            return true;
        }
        // Unknown properties are refused; a bare component, or "VALUE" and "BASE" without a
        // technical operator, go on to the base class.
        if (!rest.empty() && !Is(rest, "VALUE") && !Is(rest, "BASE"))
            return false;
        return CQVPreAttribute::GetValueAsString(path, out, format, context);
    }
    // "UNIT", UNIT.RANGE, "UNITS" and UNIT.<rest> are read as the variant's text.
    if (CNorqString(path ? path : "").Find("UNIT") == 0)
        return CQVObjectBase::GetValueAsString(path, out, format, context);
    return CQVPreAttribute::GetValueAsString(path, out, format, context);
}

// Changes one entry of the shared map, from a rest such as "X_.KOORD" or "X_.FACTOR". Setting
// "X_.KOORD" to "Y" and "X_.FACTOR" to -1 makes every vector read its negated Y component as "X_".
// A key not yet in the map is added.
bool CQVTechvector3D::SetGlobalCoord(const CNorqString& rest, const CVariant& value) {
    CNorqString key, word;
    SplitObjectPath(rest.c_str(), key, word);
    if (key.empty())
        return false;
    auto& map = GetGlobalCoordMap();
    if (Is(word, "KOORD")) {
        int axis = -1;
        const int type = value.GetType();
        // An axis is given as an integer from 0 to 2 or as one of the letters X, Y and Z. Digits
        // in a string are not accepted, nor are floating-point numbers.
        if (type == CVariant::TYPE_INT || type == CVariant::TYPE_LONG) {
            axis = value.ToInt();
        } else if (type == CVariant::TYPE_STRING) {
            const CNorqString& t = value.GetText();
            axis = Is(t, "X") ? 0 : Is(t, "Y") ? 1 : Is(t, "Z") ? 2 : -1;
        }
        // Checked before the map is indexed, so that a refused axis does not leave a new entry
        // behind.
        if (axis < 0 || axis > 2)
            return false;
        map[key].axis = axis;
        return true;
    }
    if (Is(word, "FACTOR")) {
        map[key].factor = value.ToDouble();
        return true;
    }
    return false;
}

bool CQVTechvector3D::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    const CNorqString p = path ? path : "";
    if (Is(p, "UNIT")) {
        m_unit = value.ToString();
        return true;
    }
    if (Is(p, "PROFILEID"))
        return SetProfile(value.ToString());
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (Is(head, "GLOBKOORDMAP"))
        return SetGlobalCoord(rest, value);
    int axis = 0, derived = 0;
    if (!ParseComponent(head, axis, derived))
        return CQVPreAttribute::SetValue(path, value, context);
    // The underscore forms are calculated from the components and the map, so there is nothing to
    // write to.
    if (derived)
        return false;
    // Null empties the component whichever property was addressed, and is tested before the
    // conversion to a number.
    if (IsNullVariant(value))
        return WriteComponent(axis, 0.0, true);
    COpTechvalue* op = GetTechOperator();
    const double x = value.ToDouble();
    // A bare component and "RAW" take the number as already being in the profile unit.
    if (rest.empty() || Is(rest, "RAW"))
        return WriteComponent(axis, x, false);
    if (Is(rest, "VALUE"))
        return WriteComponent(axis, op ? op->ToProfileUnit(x, m_unit) : (*this)[axis], false);
    if (Is(rest, "BASE") && op)
        return WriteComponent(axis, op->FromBaseUnit(x, op->GetBaseUnit()), false);
    return false;
}

bool CQVTechvector3D::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    const CNorqString p = path ? path : "";
    const CNorqString t = text ? text : "";
    if (Is(p, "UNIT") || Is(p, "PROFILEID"))
        return SetValue(path, CVariant(t), context);
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (Is(head, "GLOBKOORDMAP")) {
        CNorqString key, word;
        SplitObjectPath(rest.c_str(), key, word);
        // A factor must arrive as a number, while the axis stays text so that SetGlobalCoord can
        // recognise its letter.
        return SetGlobalCoord(rest, Is(word, "FACTOR") ? CVariant(StringToDouble(t.c_str()))
                                                       : CVariant(t));
    }
    int axis = 0, derived = 0;
    if (!ParseComponent(head, axis, derived))
        return CQVPreAttribute::SetValueAsString(path, text, context);
    if (derived)
        return false;
    // Tested before parsing, so that clearing a field empties the component instead of storing a
    // number for it.
    if (t.empty())
        return WriteComponent(axis, 0.0, true);
    // Text needs an explicit property, although SetValue accepts a number for a bare component.
    if (rest.empty())
        return false;
    // Raw text is read in the locale's number format; the other properties are parsed by
    // StringToDouble and go through SetValue, which does the unit conversion.
    if (Is(rest, "RAW"))
        return WriteComponent(axis, ParseDoubleInLocale(t.c_str()), false);
    return SetValue(path, CVariant(StringToDouble(t.c_str())), context);
}

void CQVTechvector3D::UpdateUnitFromProfile(const char* system) {
    COpTechvalue* op = GetTechOperator();
    // The default unit belongs to a profile, so without a technical operator the current unit is
    // kept.
    if (op)
        m_unit = GetUnitProfileServer().GetDefaultUnit(op->GetId(), system ? system : "");
}

// Works like the method of the same name on the single value: only the unit changes, because the
// components are stored in the profile unit.
int CQVTechvector3D::ChangeUnitProfileUnit(const char* profile, const char* unit) {
    if (!HasProfile(GetTechOperator(), profile))
        return 0;
    m_unit = unit ? unit : "";
    return 1;
}

// ---------------------------------------------------------------------------
// The data store's technical values

namespace {

// Lets callers create technical values through the ITechValueFactory interface without knowing
// CQVTechvalue. Null arguments are turned into empty strings first, and an empty unit then makes
// the constructor use the profile's base unit.
class CTechvalueFactory : public ITechValueFactory {
public:
    std::unique_ptr<ITechValue> Create(double number, const char* dimension,
                                       const char* unit) override {
        return std::make_unique<CQVTechvalue>(number, dimension ? dimension : "", unit ? unit : "");
    }
    CNorqString GetProfileUnit(const char* profileId) override {
        return GetUnitProfileServer().GetProfileUnit(profileId ? profileId : "");
    }
};

} // namespace

void RegisterTechvalueFactory() {
    // The registration holds only a pointer, so the factory is static and outlives this call.
    // Calling the function again registers the same object.
    static CTechvalueFactory factory;
    SetTechValueFactory(&factory);
}
