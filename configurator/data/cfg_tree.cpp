// The trees of configurable objects and their data nodes: the child-node indexes, the
// iterator over an object's child-node attributes, the searches (a visible object, a selected
// value) and the completeness check.
//
// A child-node attribute (OBJTYPE 1) keeps its children in its RANGE, in child order. The
// indexes cache which children were met under which ident: a search uses the index once it
// has entries and otherwise walks the attributes, filling it. Every walk is bounded by the
// configured tree depth.

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/record_set.h"
#include "configurator/data/record_text.h"

#include <cstdlib>

namespace {

// The index operations are the same for objects and data nodes.
template <typename Node>
bool AddToIndex(std::map<CNorqString, std::set<Node*>>& index, Node* child) {
    if (!child)
        return false;
    // The key is the child's ID at this moment. Adding the same child twice changes nothing, as
    // the set holds it once, and still returns true.
    index[child->GetID()].insert(child);
    return true;
}

// Looks under the child's current ID, so a child must be removed before its ID changes, or its old
// entry stays behind. The node itself is not deleted, and a set that becomes empty keeps its key.
template <typename Node>
bool RemoveFromIndex(std::map<CNorqString, std::set<Node*>>& index, Node* child) {
    if (!child)
        return false;
    auto it = index.find(child->GetID());
    return it != index.end() && it->second.erase(child) > 0;
}

// The index's nodes: first the set of ident, then the others in key order.
template <typename Node>
std::vector<Node*> IndexNodes(const std::map<CNorqString, std::set<Node*>>& index,
                              const CNorqString& ident) {
    // With A:{a1} and B:{b1, b2}, the ident B gives B's two nodes and then a1. Inside a set the
    // nodes stand in pointer order, not in child order, so callers must not rely on positions.
    std::vector<Node*> nodes;
    auto first = index.find(ident);
    if (first != index.end())
        nodes.assign(first->second.begin(), first->second.end());
    for (const auto& [key, set] : index)
        if (key != ident || first == index.end())
            nodes.insert(nodes.end(), set.begin(), set.end());
    return nodes;
}

// Tests the sets and not the map, because removals leave keys with empty sets. An index emptied
// that way makes the next search walk the attributes again.
template <typename Node> bool IndexEmpty(const std::map<CNorqString, std::set<Node*>>& index) {
    for (const auto& [key, set] : index)
        if (!set.empty())
            return false;
    return true;
}

// The range of an entry that is a child-node container (OBJTYPE 1); null for other entries.
CQVRange* ChildRangeOf(const CVariant& value) {
    // This test has to precede the access below, which uses the value's object without checking it
    // for null.
    if (CfgObjTypeOf(value) != 1)
        return nullptr;
    CVariant range;
    value.GetObject()->GetValue("RANGE", range, nullptr);
    return dynamic_cast<CQVRange*>(range.GetObject());
}

// Every child of the node's child-node attributes, added to its index as met.
template <typename Node> std::vector<Node*> WalkChildren(Node& node) {
    // The result is in child order, unlike that of IndexNodes. Filling the index is a lasting side
    // effect: once one child is found here, later searches of this node read the index and no
    // longer see changes made only to the ranges.
    std::vector<Node*> children;
    for (const auto& [name, value] : node.Children()) {
        CQVRange* range = ChildRangeOf(value);
        for (int i = 0; range && i < range->GetSize(); ++i)
            if (auto* child = dynamic_cast<Node*>(range->At(i).GetObject())) {
                node.AddChildNode(child);
                children.push_back(child);
            }
    }
    return children;
}

} // namespace

// ---------------------------------------------------------------------------
// Child-node indexes

bool CCFGObject::AddChildNode(CCFGObject* child) {
    return AddToIndex(m_childIndex, child);
}

bool CCFGObject::RemoveChildNode(CCFGObject* child) {
    return RemoveFromIndex(m_childIndex, child);
}

// Changes the index only; the range that holds the children is left to the caller. An old child
// that was not indexed is no failure, and a null new child removes the old one and returns false.
bool CCFGObject::ReplaceChildNode(CCFGObject* oldChild, CCFGObject* newChild) {
    RemoveChildNode(oldChild);
    return AddChildNode(newChild);
}

bool CCFGData::AddChildNode(CCFGData* child) {
    return AddToIndex(m_childIndex, child);
}

bool CCFGData::RemoveChildNode(CCFGData* child) {
    return RemoveFromIndex(m_childIndex, child);
}

bool CCFGData::ReplaceChildNode(CCFGData* oldChild, CCFGData* newChild) {
    RemoveChildNode(oldChild);
    return AddChildNode(newChild);
}

// Compares pointers, so an equal copy of the child is not found. The answer is the position in the
// owner's range, or -1 without an owner, a range or a match.
long CCFGObject::GetChildIndex(CCFGObject* child, const char* path, CCFGObject* owner) {
    CQVRange* range = owner ? owner->GetAttributeRange(path) : nullptr;
    for (int i = 0; range && i < range->GetSize(); ++i)
        if (range->At(i).GetObject() == child)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------
// The child-node iterator

IIterator* CCFGObject::CreateIterator(const char* name) {
    // "CHILDNODES" is the only iteration offered; another name gives null. The iterator is
    // allocated for the caller and already stands on the first child-node attribute, or at the end
    // if there is none.
    if (!name || CNorqString(name) != "CHILDNODES")
        return nullptr;
    auto* it = new CCFGObjectCNIterator(this);
    it->First();
    return it;
}

// Steps through the sequence until it meets an attribute of type 1, and leaves the position alone
// if there is none. For the types 2, 1, 2, 1, First stops at 1, Next goes to 3 and Prev returns to
// 1.
bool CCFGObjectCNIterator::MoveTo(int position, int step) {
    CQVRange* sequence = m_object ? m_object->GetSequenceRange() : nullptr;
    for (int i = position; sequence && i >= 0 && i < sequence->GetSize(); i += step)
        if (m_object->GetObjType(sequence->At(i).ToString().c_str()) == 1) {
            m_position = i;
            return true;
        }
    return false;
}

bool CCFGObjectCNIterator::First() {
    if (MoveTo(0, 1))
        return true;
    m_position = -1;
    return false;
}

bool CCFGObjectCNIterator::Next() {
    // The test for -1 keeps an ended iterator at its end; without it, -1 + 1 would start over at
    // the first attribute.
    if (m_position >= 0 && MoveTo(m_position + 1, 1))
        return true;
    m_position = -1;
    return false;
}

bool CCFGObjectCNIterator::Prev() {
    // Unlike Next, a failed step back keeps the current position, so the iterator remains usable
    // on its first child-node attribute.
    return m_position > 0 && MoveTo(m_position - 1, -1);
}

bool CCFGObjectCNIterator::IsEnd() {
    // Also true when the sequence names an attribute for which the object has no entry, so a loop
    // that tests IsEnd stops there too.
    return !m_object || m_position < 0 || !GetCurrent();
}

CNorqString CCFGObjectCNIterator::GetName() {
    CQVRange* sequence = m_object ? m_object->GetSequenceRange() : nullptr;
    // The sequence is fetched anew at each call, so a position left beyond a shortened sequence
    // gives an empty name instead of a bad access.
    if (!sequence || m_position < 0 || m_position >= sequence->GetSize())
        return CNorqString();
    return sequence->At(m_position).ToString();
}

CVariant* CCFGObjectCNIterator::GetCurrent() {
    const CNorqString name = GetName();
    // A missing object gives an empty name, so m_object is not null when it is used here.
    return name.empty() ? nullptr : m_object->FindChild(name);
}

IQVObject* CCFGObjectCNIterator::CurrentNode() {
    CVariant* current = IsEnd() ? nullptr : GetCurrent();
    return current ? current->GetObject() : nullptr;
}

bool CCFGObjectCNIterator::SetValue(const char* path, const CVariant& value) {
    IQVObject* node = CurrentNode();
    return node && node->SetValue(path, value, nullptr);
}

bool CCFGObjectCNIterator::SetValueAsString(const char* path, const char* text) {
    IQVObject* node = CurrentNode();
    return node && node->SetValueAsString(path, text, nullptr);
}

CNorqString CCFGObjectCNIterator::GetValueAsString(const char* path, IFormat* format) {
    CNorqString out;
    if (IQVObject* node = CurrentNode())
        node->GetValueAsString(path, out, format, nullptr);
    return out;
}

bool CCFGObjectCNIterator::GetValue(const char* path, CVariant& out) {
    IQVObject* node = CurrentNode();
    return node && node->GetValue(path, out, nullptr);
}

// ---------------------------------------------------------------------------
// Searches and completeness of objects

bool CCFGObject::FindVisibleObject(const CNorqString& ident, int depth) {
    return FindVisibleObjectAt(ident, depth, 0);
}

// The depth counts the levels below this object: 0 tests it alone, 1 adds its children. A negative
// depth never reaches 0 by counting down, so only the configured tree depth ends it. An invisible
// object with the right ident is no match, but its children are still searched.
bool CCFGObject::FindVisibleObjectAt(const CNorqString& ident, int depth, int level) {
    if (ident.empty())
        return false;
    if (GetID() == ident && IsVisible())
        return true;
    if (depth == 0 || !CfgDepthAllowed(level + 1, "the search for a visible object"))
        return false;
    // The index puts the children with the wanted ident first, which lets a match end the search
    // early.
    const std::vector<CCFGObject*> children =
        IndexEmpty(m_childIndex) ? WalkChildren(*this) : IndexNodes(m_childIndex, ident);
    for (CCFGObject* child : children)
        if (child->FindVisibleObjectAt(ident, depth - 1, level + 1))
            return true;
    return false;
}

bool CCFGObject::IsChildComplete(CCFGData* data, const char* path, int index, bool deep) {
    // Object and data children are paired by position under the same path; if either is missing,
    // the child counts as incomplete.
    CCFGObject* child = GetChildObjectAt(path, index);
    CCFGData* childData = data ? data->GetChildDataAt(path, index) : nullptr;
    return child && childData && child->IsComplete(childData, deep);
}

bool CCFGObject::IsComplete(CCFGData* data, bool deep) {
    return IsCompleteAt(data, deep, 0);
}

bool CCFGObject::IsCompleteAt(CCFGData* data, bool deep, int level) {
    // A fixed status overrules the check: 2 is complete even without data, 1 is incomplete
    // whatever the data holds. Other statuses let the attributes decide.
    if (m_completeStatus == 2)
        return true;
    if (m_completeStatus == 1 || !data)
        return false;
    for (const auto& [name, value] : m_attributes) {
        const char* path = name.c_str();
        if (!value.GetObject() || !IsAttributeRequired(path) || !IsAttributeInView(path))
            continue;
        // The shallow check asks only whether each required attribute has a value; cardinalities
        // and children are left out.
        if (!deep) {
            if (!data->HasValue(path))
                return false;
            continue;
        }
        if (GetObjType(path) == 2) {
            if (!data->HasValue(path) || IsTextAnswerMissing(path, data, nullptr))
                return false;
            continue;
        }
        IQVObject* node = value.GetObject();
        CVariant cardMin;
        if (!node->GetValue("CARD_MIN", cardMin, nullptr))
            continue;
        // CARD_MIN may be an attribute object instead of a plain number; its RAW then holds the
        // number.
        if (IQVObject* o = cardMin.GetObject()) {
            CVariant raw;
            o->GetValue("RAW", raw, nullptr);
            cardMin = raw;
        }
        const long min = cardMin.ToLong();
        auto* objects = dynamic_cast<CQVRange*>(node->GetRange());
        CQVRange* datas = data->GetAttributeRange(path);
        // Without one of the two lists there are no pairs to count, which is acceptable only if no
        // child is required.
        if (!objects || !datas) {
            if (min > 0)
                return false;
            continue;
        }
        // Only positions filled on both sides count. With 3 objects, 2 data nodes and a minimum of
        // 2, both pairs are checked; with a minimum of 3 the result is incomplete.
        const int n = std::min(objects->GetSize(), datas->GetSize());
        if (n < min)
            return false;
        // Children too deep to be checked make the object incomplete rather than silently
        // complete. An empty list needs no further level and passes.
        if (n > 0 && !CfgDepthAllowed(level + 1, "the completeness check"))
            return false;
        // All pairs must be complete, also those beyond the minimum.
        for (int i = 0; i < n; ++i) {
            auto* childObject = dynamic_cast<CCFGObject*>(objects->At(i).GetObject());
            auto* childData = dynamic_cast<CCFGData*>(datas->At(i).GetObject());
            if (!childObject || !childData || !childObject->IsCompleteAt(childData, true, level + 1))
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Searches of data nodes

std::vector<CCFGData*> CCFGData::ChildNodes() {
    return IndexEmpty(m_childIndex) ? WalkChildren(*this) : IndexNodes(m_childIndex, GetID());
}

bool CCFGData::IsValueSelected(const char* path, const CNorqString& text, int depth,
                               bool rangeAnswer) {
    return IsValueSelectedAt(path, text, depth, rangeAnswer, 0);
}

// Asks the raw value first, then the range, then the children. The range answer is what the caller
// wants for an interval whose raw value differs from the text.
bool CCFGData::IsValueSelectedAt(const char* path, const CNorqString& text, int depth,
                                 bool rangeAnswer, int level) {
    CVariant raw;
    GetValue(CfgEntryPath(path, "RAW").c_str(), raw, nullptr);
    const bool hasRaw = raw.HasFlags(CVariant::FLAG_HAS_VALUE);
    // The text is converted to the raw value's type first, so that numbers are compared as numbers
    // and not by their spelling.
    if (hasRaw && raw.Equals(CVariant(text, raw.GetType())))
        return true;
    CVariant rangeValue;
    GetValue(CfgEntryPath(path, "RANGE").c_str(), rangeValue, nullptr);
    if (auto* range = dynamic_cast<CQVRange*>(rangeValue.GetObject())) {
        // An interval lists no single values to look up, so the caller's answer is final here and
        // the children are not asked.
        if ((range->GetSetFlags() & QVSET_INTERVAL) && hasRaw)
            return rangeAnswer;
        const int i = range->FindValue(text);
        // Being in the range only makes a value selectable; it counts as selected when its checked
        // flag is set.
        if (i >= 0 && range->At(i).HasFlags(CVariant::FLAG_CHECKED))
            return true;
    }
    if (depth == 0 || !CfgDepthAllowed(level + 1, "the search for a selected value"))
        return false;
    for (CCFGData* child : ChildNodes())
        if (child->IsValueSelectedAt(path, text, depth - 1, false, level + 1))
            return true;
    return false;
}

bool CCFGData::IsValueSelectedIn(const CNorqString& ident, const char* path,
                                 const CNorqString& text, int depth) {
    return IsValueSelectedInAt(ident, path, text, depth, 0);
}

bool CCFGData::IsValueSelectedInAt(const CNorqString& ident, const char* path,
                                   const CNorqString& text, int depth, int level) {
    // The inner search gets depth 0 because this method does the descending itself; a greater
    // depth would accept values from children whose ident is different.
    if (GetID() == ident && IsValueSelectedAt(path, text, 0, false, level))
        return true;
    if (depth == 0 || !CfgDepthAllowed(level + 1, "the search for a selected value"))
        return false;
    for (CCFGData* child : ChildNodes())
        if (child->IsValueSelectedInAt(ident, path, text, depth - 1, level + 1))
            return true;
    return false;
}

bool CCFGData::IsAnyRowSelected(CDBRecSet& rs, int depth) {
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        // Columns are read by position: 1 is the object ident, 2 the attribute path and 3 the
        // value. One matching row is enough.
        const CNorqString path = FieldText(rs.Get(), 2);
        if (IsValueSelectedIn(FieldText(rs.Get(), 1), path.c_str(), FieldText(rs.Get(), 3), depth))
            return true;
    }
    return false;
}

bool CCFGData::IsValueSelectedAnywhere(const CNorqString& text, int depth) {
    return IsValueSelectedAnywhereAt(text, depth, 0);
}

bool CCFGData::ChildrenHaveValueAnywhere(CQVRange* range, const CNorqString& text, int depth,
                                         int level) {
    if (depth == 0 || !CfgDepthAllowed(level + 1, "the search for a selected value"))
        return false;
    for (int i = 0; range && i < range->GetSize(); ++i)
        if (auto* child = dynamic_cast<CCFGData*>(range->At(i).GetObject()))
            if (child->IsValueSelectedAnywhereAt(text, depth - 1, level + 1))
                return true;
    return false;
}

bool CCFGData::IsValueSelectedAnywhereAt(const CNorqString& text, int depth, int level) {
    // A known count speaks for this node's own attributes only. Above 0 it answers at once; at 0
    // the own attributes are skipped but the children are still searched, as their selections are
    // not part of it. Code that changes a selection must therefore keep m_counts in step.
    auto known = m_counts.find(text);
    if (known != m_counts.end()) {
        if (known->second > 0)
            return true;
        for (const auto& [name, value] : m_attributes)
            if (ChildrenHaveValueAnywhere(ChildRangeOf(value), text, depth, level))
                return true;
        return false;
    }
    // The names are copied so that no iterator into m_attributes is held during the lookups; an
    // entry that is gone by its turn is skipped.
    std::vector<CNorqString> names;
    for (const auto& [name, value] : m_attributes)
        if (!IsNodeEntry(name))
            names.push_back(name);
    for (const CNorqString& name : names) {
        CVariant* value = FindChild(name);
        if (!value)
            continue;
        if (CQVRange* range = ChildRangeOf(*value)) {
            // A hit in a child returns without recording a count, since the value is not this
            // node's own.
            if (ChildrenHaveValueAnywhere(range, text, depth, level))
                return true;
        } else if (IsValueSelectedAt(name.c_str(), text, 0, false, level)) {
            IncrementCount(text);
            return true;
        }
    }
    // Reached only after all own attributes were tried without a match, so 0 is a full answer for
    // this node.
    m_counts[text] = 0;
    return false;
}
