/*
 * Keeps one node's selection: the checked flags of range elements, the RAW value of each
 * attribute, and a map counting the selected texts. Selecting and deselecting find the attribute
 * by path, change flags and RAW, then move the count; Notify moves it too when a single-valued
 * attribute reports a change. Value conditions flag the elements whose condition is false and drop
 * them from the selection. Automatic selection works through the attributes in passes, applying
 * those conditions after each hit when the condition switch is on, and then descends into the
 * child nodes.
 */
#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"

#include "configurator/data/cfg_load_event.h"
#include "configurator/data/condition.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_operators.h"
#include "configurator/objectmodel/qv_range.h"
#include "foundation/log_file.h"

namespace {

constexpr uint16_t AttributeDisabled = 0x0004;
constexpr uint32_t CheckedAndValue = CVariant::FLAG_CHECKED | CVariant::FLAG_HAS_VALUE;
constexpr int MaxAutoSelectPasses = 25;

// Type 1 marks an attribute whose range holds child data nodes instead of selectable values, so
// counting, conditions and automatic selection of values pass it by.
bool IsChildNode(const CVariant& value) {
    return CfgObjTypeOf(value) == 1;
}

// The text a range element counts under: an object element's RAW, a plain element's text.
CNorqString ElementText(const CVariant& element) {
    if (IQVObject* o = element.GetObject()) {
        CNorqString text;
        o->GetValueAsString("RAW", text, static_cast<IFormat*>(nullptr), nullptr);
        return text;
    }
    return element.ToString();
}

// The value an element stands for: an object element's own value.
CVariant ElementValue(const CVariant& element) {
    if (IQVObject* o = element.GetObject())
        return o->GetOwnValue();
    return element;
}

// An unchecked element keeps FLAG_HAS_VALUE: it is still a value of the range, just not a chosen
// one.
void Uncheck(CVariant& element) {
    element.SetFlags(CVariant::FLAG_CHECKED, false);
    element.SetFlags(CVariant::FLAG_HAS_VALUE, true);
}

// The text a value counts under: empty (never counted) when it has no value.
CNorqString CountText(const CVariant& value) {
    return value.HasFlags(CVariant::FLAG_HAS_VALUE) ? value.ToString() : CNorqString();
}

// RAW is read as a variant so that its has-value flag can be tested; an attribute without a value
// gives an empty text, which the counts ignore.
CNorqString RawText(IQVObject* object) {
    CVariant raw;
    object->GetValue("RAW", raw, nullptr);
    return CountText(raw);
}

// Null when there is no server or it is of another type, so callers test the result.
CDataServer* CurrentDataServer() {
    return dynamic_cast<CDataServer*>(GetQVDataServer());
}

} // namespace

CCFGData::CCFGData(const CCFGData& other) : CQVContainer(other), m_counts(other.m_counts) {}

CCFGData::~CCFGData() {
    m_backup.reset();
    m_childIndex.clear();
    m_counts.clear();
}

// ---------------------------------------------------------------------------
// Value counts

bool CCFGData::IsNodeEntry(const CNorqString& name) {
    return name == "ID" || name == "BISINIT" || name == "LSTATE" || name == "OWNERATTR";
}

// An empty text makes no entry and answers 0. A new text starts at 0 in the map, so its first
// increment answers 1.
int CCFGData::IncrementCount(const CNorqString& text) {
    if (text.empty())
        return 0;
    return ++m_counts[text];
}

// Stops at zero and makes no entry for an unknown text. The entry itself stays: after one
// increment and one decrement GetCount answers 0, not the -1 of a text never counted.
int CCFGData::DecrementCount(const CNorqString& text) {
    auto it = m_counts.find(text);
    if (text.empty() || it == m_counts.end() || it->second <= 0)
        return 0;
    return --it->second;
}

int CCFGData::GetCount(const CNorqString& text) const {
    auto it = m_counts.find(text);
    return it == m_counts.end() ? -1 : it->second;
}

int CCFGData::RebuildCounts() {
    int n = 0;
    auto count = [&](const CNorqString& text) {
        if (!text.empty()) {
            IncrementCount(text);
            ++n;
        }
    };
    for (const auto& [name, value] : m_attributes) {
        if (IsNodeEntry(name) || IsChildNode(value))
            continue;
        auto* attribute = dynamic_cast<CQVAttribute*>(value.GetObject());
        // The selection of a multi-valued attribute lives in the checked flags of its range, so
        // its RAW is not read here. Checked elements "A" and "B" give two increments; a
        // single-valued attribute gives at most one, from its RAW.
        if (attribute && attribute->IsMultiValued() && attribute->GetRange()) {
            CQVRange* range = attribute->GetRange();
            for (int i = 0; i < range->GetSize(); ++i)
                if (range->At(i).HasFlags(CVariant::FLAG_CHECKED))
                    count(ElementText(range->At(i)));
        } else if (attribute) {
            count(RawText(attribute));
        } else if (!value.GetObject()) {
            // A plain entry counts its own text. An object that is not an attribute is left out
            // altogether.
            count(CountText(value));
        }
    }
    return n;
}

int CCFGData::Notify(int event, IQVObject* object) {
    auto* attribute = dynamic_cast<CQVAttribute*>(object);
    // Changing RAW from "A" to "B" takes one off "A" at event 0, while the old text is still
    // readable, and adds one to "B" at event 1. Multi-valued attributes are left out because
    // RebuildCounts counts them by checked elements, not by RAW.
    if (attribute && !attribute->IsMultiValued()) {
        if (event == 0)
            DecrementCount(RawText(attribute));
        else if (event == 1)
            IncrementCount(RawText(attribute));
    }
    return CQVContainer::Notify(event, object);
}

// The counts are rebuilt first, so whatever handles the load event finds them filled in.
int CCFGData::OnLoaded(int) {
    const int n = RebuildCounts();
    RunCfgLoadEvent(kDataLoadedEvent, this);
    return n >= 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Attributes and child nodes

bool CCFGData::IsChildNodeObject(IQVObject* object) {
    return object && IsChildNode(CVariant(object));
}

bool CCFGData::IsChildNodeAttribute(const char* path) {
    CVariant v;
    GetValue(path ? path : "", v, nullptr);
    return IsChildNode(v);
}

// The range is the RANGE entry below the path; when nothing is there, or something other than a
// range, the cast gives null.
CQVRange* CCFGData::GetAttributeRange(const char* path) {
    CVariant v;
    GetValue(CfgEntryPath(path, "RANGE").c_str(), v, nullptr);
    return dynamic_cast<CQVRange*>(v.GetObject());
}

CCFGData* CCFGData::GetChildDataAt(const char* path, int index) {
    CQVRange* range = GetAttributeRange(path);
    if (!range || index < 0 || index >= range->GetSize())
        return nullptr;
    return dynamic_cast<CCFGData*>(range->At(index).GetObject());
}

CCFGData* CCFGData::GetDataAt(const char* path) {
    CVariant v;
    GetValue(path ? path : "", v, nullptr);
    return dynamic_cast<CCFGData*>(v.GetObject());
}

CQVRange* CCFGData::GetOrCreateAttributeRange(const char* path) {
    if (CQVRange* range = GetAttributeRange(path))
        return range;
    IQVObject* range = GetObjectFactory().Create(QVOBJ_RANGE);
    // Until SetValue succeeds the new range belongs to this method, which is why the failure
    // branch deletes it.
    if (!SetValue(CfgEntryPath(path, "RANGE").c_str(), CVariant(range),
                  nullptr)) {
        delete range;
        return nullptr;
    }
    // Read back through the path, so the caller gets the range the attribute really holds.
    return GetAttributeRange(path);
}

// Takes the name of one of the node's own entries. False when the entry is missing, holds a plain
// value or refuses the flag.
bool CCFGData::DisableAttribute(const CNorqString& name, bool on) {
    CVariant* entry = FindChild(name);
    IQVObject* o = entry ? entry->GetObject() : nullptr;
    return o && o->SetFlags(AttributeDisabled, on);
}

// ---------------------------------------------------------------------------
// Selection

bool CCFGData::SelectValue(const char* path, const CNorqString& text) {
    // The extra information comes first because loading it can replace plain range elements with
    // value objects; BISINIT keeps this to one load per node.
    CVariant bisinit;
    if (!GetValue("BISINIT", bisinit, nullptr) || !bisinit.ToBool())
        LoadExtraInfo();
    CVariant value;
    GetValue(path ? path : "", value, nullptr);
    IQVObject* object = value.GetObject();
    if (!object)
        return false;
    bool ok = false;
    if (dynamic_cast<CQVAttribute*>(object)) {
        ok = object->SetValueAsString("RAW", text.c_str(), nullptr);
        object->SetFlags(CVariant::FLAG_CHECKED, true);
    } else if (auto* range = dynamic_cast<CQVRange*>(object->GetRange())) {
        // A text that is not in the range leaves flags, RAW and count as they were.
        const int i = range->FindValue(text);
        if (i < 0)
            return false;
        range->At(i).SetFlags(CheckedAndValue, true);
        ok = object->SetValueAsString("RAW", text.c_str(), nullptr);
    } else {
        ok = object->SetValueAsString("RAW", text.c_str(), nullptr);
    }
    if (ok)
        IncrementCount(text);
    return ok;
}

bool CCFGData::DeselectValue(const char* path, const CNorqString& text) {
    CVariant value;
    GetValue(path ? path : "", value, nullptr);
    IQVObject* object = value.GetObject();
    if (!object)
        return false;
    bool ok = false;
    if (auto* range = dynamic_cast<CQVRange*>(object->GetRange())) {
        const int i = range->FindValue(text);
        if (i < 0)
            return false;
        Uncheck(range->At(i));
        const CVariant element = ElementValue(range->At(i));
        CVariant raw;
        object->GetValue("RAW", raw, nullptr);
        // RAW may itself be an object, in which case its own value is compared. RAW is emptied
        // only when it holds the value being deselected.
        const bool matches = raw.GetObject() ? raw.GetObject()->GetOwnValue().Equals(element)
                                             : raw.Equals(element);
        if (!matches)
            return false;
        ok = object->SetValueAsString("RAW", "", nullptr);
    } else {
        ok = object->SetValueAsString("RAW", "", nullptr);
        object->SetFlags(CVariant::FLAG_CHECKED, false);
    }
    if (ok)
        DecrementCount(text);
    return ok;
}

bool CCFGData::DeselectAttribute(const char* path) {
    CVariant value;
    GetValue(path ? path : "", value, nullptr);
    IQVObject* object = value.GetObject();
    if (!object)
        return false;
    if (auto* range = dynamic_cast<CQVRange*>(object->GetRange())) {
        for (int i = 0; i < range->GetSize(); ++i) {
            CVariant& element = range->At(i);
            // The count must move before Uncheck, which clears the very flag that tells whether
            // the element was selected.
            if (element.HasFlags(CVariant::FLAG_CHECKED))
                DecrementCount(ElementText(element));
            Uncheck(element);
        }
    } else {
        // The text has to be read before RAW is emptied below, or there would be nothing left to
        // decrement.
        DecrementCount(RawText(object));
    }
    return object->SetValueAsString("RAW", "", nullptr);
}

bool CCFGData::SetValueFlags(const char* path, const CNorqString& text, uint32_t mask, bool on) {
    // The type bits share the flag word, so a mask touching them is refused before anything
    // changes.
    if (mask & CVariant::TYPE_MASK)
        return false;
    CVariant value;
    if (!GetValue(path ? path : "", value, nullptr))
        return false;
    IQVObject* object = value.GetObject();
    if (!object)
        return text.empty() || value.ToString() == text;
    bool ok = true;
    // A path that names the range itself puts the flags on every element, then goes on with the
    // attribute owning the range.
    if (auto* whole = dynamic_cast<CQVRange*>(object)) {
        for (int i = 0; i < whole->GetSize(); ++i)
            ok = whole->At(i).SetFlags(mask, on) && ok;
        object = whole->GetOwner(-1);
        if (!object)
            return ok;
    } else if (auto* range = dynamic_cast<CQVRange*>(object->GetRange())) {
        const int i = range->FindValue(text);
        if (i < 0)
            return false;
        ok = range->At(i).SetFlags(mask, on);
    }
    // The attribute takes the flags too when no text is given or its own value is that text. With
    // RED chosen, flagging BLUE changes the BLUE element alone.
    if (text.empty() || object->GetOwnValue().ToString() == text)
        ok = object->SetFlags(mask, on) && ok;
    return ok;
}

// ---------------------------------------------------------------------------
// Conditions and automatic selection

void CCFGData::ApplyValueConditionsTo(IQVObject* attribute, IQVContext* context, uint32_t mask) {
    auto* range = dynamic_cast<CQVRange*>(attribute->GetRange());
    auto* leaf = dynamic_cast<CQVAttribute*>(attribute);
    const bool multi = leaf && leaf->IsMultiValued();
    for (int i = 0; range && i < range->GetSize(); ++i) {
        CVariant& element = range->At(i);
        IQVObject* valueObject = element.GetObject();
        // Plain elements and values without a condition keep their flags.
        CConditionComplex* condition = valueObject ? valueObject->GetCondition() : nullptr;
        if (!condition)
            continue;
        const bool c = condition->Evaluate(context, 0);
        // Written both ways, so a condition that holds again clears the effect flags left by an
        // earlier run.
        element.SetFlags(mask, !c);
        if (c)
            continue;
        // A multi-valued attribute loses only the check on this element. A single-valued one loses
        // its RAW only if this is the chosen value: with RED chosen and the condition of BLUE
        // false, RED stays.
        if (multi)
            Uncheck(element);
        else if (attribute->GetOwnValue().Equals(valueObject->GetOwnValue()))
            attribute->SetValueAsString("RAW", "", nullptr);
    }
}

bool CCFGData::ApplyValueConditions(IQVContext* context) {
    // Without effect flags no condition is evaluated, so no value is dropped from the selection
    // either.
    const uint32_t mask = GetConditionEffectMask();
    if (mask == 0)
        return true;
    for (auto& [name, value] : m_attributes) {
        IQVObject* attribute = value.GetObject();
        if (!attribute || IsChildNode(value) || attribute->HasFlags(AttributeDisabled))
            continue;
        ApplyValueConditionsTo(attribute, context, mask);
    }
    return true;
}

long CCFGData::AutoSelect(IQVContext* context, int depth) {
    return AutoSelectAt(context, depth, 0);
}

long CCFGData::AutoSelectAt(IQVContext* context, int depth, int level) {
    // Conditions evaluated during the passes find the current node under this name. The node
    // finishes its own passes before the child calls point it elsewhere.
    if (context)
        context->GetObjectRef("CFGDATA_THIS") = this;
    CNorqString previous;
    int passes = 0;
    long total = 0;
    bool lastSelected = false;
    // One selection can leave another attribute with a single value, so passes repeat until one
    // selects nothing. If pass 1 selects A and B, giving "A|B|", and pass 2 gives "A|B|" again,
    // the loop stops with passes at 2 and total at 4; lists that keep changing stop at the pass
    // limit.
    for (;;) {
        CNorqString current;
        bool selected = false;
        for (auto& [name, value] : m_attributes) {
            IQVObject* attribute = value.GetObject();
            if (!attribute || IsChildNode(value) || !attribute->AutoSelectSingle())
                continue;
            selected = true;
            current += name + "|";
            ++total;
            // Applied right after each selection, so attributes later in the same pass already see
            // the narrowed values.
            if (IsConditionSwitchOn())
                ApplyValueConditions(context);
        }
        lastSelected = selected;
        if (!selected)
            break;
        ++passes;
        if (passes >= MaxAutoSelectPasses || current == previous)
            break;
        previous = current;
    }
    // Still set only when the loop ended by repetition or by the limit, not because nothing was
    // left to select.
    if (lastSelected)
        LogPrintf(GetLogFile(),
                  "[CCFGData::AutoSelect : possible cycle detected, iterations: %ld, last "
                  "autoselected attributes: %s]\n",
                  static_cast<long>(passes), previous.c_str());
    // Depth 1 reaches the direct children and stops there. A negative depth never counts down to
    // zero, so the end of the tree or CfgDepthAllowed ends the descent.
    if (depth != 0 && CfgDepthAllowed(level + 1, "the automatic selection")) {
        for (auto& [name, value] : m_attributes) {
            if (!IsChildNode(value))
                continue;
            auto* range = dynamic_cast<CQVRange*>(value.GetObject()->GetRange());
            for (int i = 0; range && i < range->GetSize(); ++i)
                if (auto* child = dynamic_cast<CCFGData*>(range->At(i).GetObject()))
                    total += child->AutoSelectAt(context, depth - 1, level + 1);
        }
    }
    return total;
}

// ---------------------------------------------------------------------------
// Reset

bool CCFGData::ResetFromDefinition() {
    CDataServer* server = CurrentDataServer();
    CCFGData* description = server ? server->GetCfgData(GetID()) : nullptr;
    // A node that is itself the description is refused: clearing its attributes would empty the
    // source of the copy.
    if (!description || description == this)
        return false;
    IQVObject* owner = GetOwner(-1);
    IQVObject* root = nullptr;
    // The target of ROOT and the text of OWNERATTR are saved before ClearAttributes removes their
    // entries. Only the target is kept, so a new proxy is built around it afterwards.
    CVariant* rootEntry = FindChild("ROOT");
    if (auto* proxy = dynamic_cast<CObjProxy*>(rootEntry ? rootEntry->GetObject() : nullptr))
        root = proxy->GetTarget(false);
    CVariant ownerAttr;
    GetValue("OWNERATTR", ownerAttr, nullptr);
    const CNorqString ownerAttrText = ownerAttr.ToString();
    ClearAttributes();
    CopyFrom(*description);
    SetOwner(owner);
    // Must be false before LoadExtraInfo, which returns at once when it is true, as it may be in
    // the copied description.
    AddChild("BISINIT", CVariant(false));
    SetAttribute("ROOT", new CObjProxy(root));
    AddChild("OWNERATTR", CVariant(ownerAttrText));
    LoadExtraInfo();
    // The index holds plain pointers to child nodes from before the reset, so its entries cannot
    // be kept.
    m_childIndex.clear();
    m_counts.clear();
    return true;
}
