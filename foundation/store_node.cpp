/*
 * Implements the nodes of a tree of typed values addressed by key lists, with the text
 * conversions, deep copies and object access the tree needs. An operation by path first walks it
 * in ResolvePath, which follows aliases, uses up keys and tells whether the walk ended at an
 * entry, at an object or nowhere; the operation then works on the node found and the keys left
 * over. Keys that run on into an object become attribute reads and writes, the values read being
 * kept in one shared mirror map. Parent links, a one-child cache and a remembered position have to
 * stay in step with the entries.
 */
#include "foundation/store_node.h"

#include "foundation/key_hash.h"
#include "foundation/nesting_limit.h"
#include "foundation/number_text.h"
#include "foundation/qv_object.h"
#include "foundation/variant_value.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <type_traits>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Scalar texts

bool QVSReadBool(const char* text) {
    // Exactly "1", or "true" in whatever letter case, reads as true; a null pointer and texts such
    // as "yes" or "2" read as false.
    return text && (std::strcmp(text, "1") == 0 || strcasecmp(text, "true") == 0);
}

int32_t QVSReadInt(const char* text) {
    return text ? TextToInt32(text) : 0;
}

double QVSReadDouble(const char* text) {
    // strtod takes the leading number and ignores what follows, so "12.5 mm" gives 12.5 and a text
    // without a number gives 0.
    return text ? std::strtod(text, nullptr) : 0.0;
}

// Folds the many variant types into the few store types: the integer types and conditions share
// QVS_INT, float and double share QVS_DOUBLE. MirrorValueOf takes QVS_UNKNOWN as "cannot be
// mirrored".
EQVSType QVSTypeOfVariant(int variantType) {
    switch (variantType) {
    case CVariant::TYPE_BOOL:
        return QVS_BOOL;
    case CVariant::TYPE_CHAR:
    case CVariant::TYPE_UCHAR:
    case CVariant::TYPE_INT:
    case CVariant::TYPE_UINT:
    case CVariant::TYPE_SHORT:
    case CVariant::TYPE_USHORT:
    case CVariant::TYPE_LONG:
    case CVariant::TYPE_ULONG:
    case CVariant::TYPE_CONDITION:
        return QVS_INT;
    case CVariant::TYPE_FLOAT:
    case CVariant::TYPE_DOUBLE:
        return QVS_DOUBLE;
    case CVariant::TYPE_STRING:
        return QVS_STRING;
    case CVariant::TYPE_OBJECT:
        return QVS_OBJECT;
    default:
        return QVS_UNKNOWN;
    }
}

bool QVSValueTraits<int32_t>::ToText(const int32_t& v, CNorqString& out) {
    // The longest 32-bit value, -2147483648, needs 11 characters and the terminator, so 16 bytes
    // are enough.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", v);
    out = buffer;
    return true;
}

bool QVSValueTraits<double>::ToText(const double& v, CNorqString& out) {
    char buffer[32];
    // Fifteen significant digits keep decimal input readable: 0.1 prints as 0.1 and the sum 0.1 +
    // 0.2 as 0.3. The price is that two doubles differing only beyond the 15th digit give the same
    // text.
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    out = buffer;
    return true;
}

// Only the exact text "null" gives the null marker; other texts and a null pointer give undefined,
// and the conversion does not fail.
bool QVSValueTraits<EQVSJsType>::FromText(EQVSJsType& v, const char* text) {
    v = text && std::strcmp(text, "null") == 0 ? QVSJS_NULL : QVSJS_UNDEFINED;
    return true;
}

// "<number> <unit>": the second word becomes the selected unit, then the first word is the
// value in that unit. A text without words changes nothing.
bool QVSValueTraits<QVSTechValue>::FromText(QVSTechValue& v, const char* text) {
    // Words are split at spaces only. "12.5 mm" gives two words, a lone "12.5" keeps the unit
    // selected before, and words after the second are ignored.
    std::vector<std::string> words;
    for (const char* p = text ? text : ""; *p;) {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p && *p != ' ')
            ++p;
        if (p > start)
            words.emplace_back(start, p);
    }
    if (words.empty())
        return true;
    if (words.size() > 1)
        v->SetSelectedUnit(words[1].c_str());
    v->SetValueFromText(words[0].c_str());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Object values

QVGeneralValue<IQVSObject*>::~QVGeneralValue() {
    if (m_owned)
        delete m_value;
}

// The clone gets its own copy of the object, so the two values can be deleted independently; a
// value without an object clones to one without.
IQVGeneralValue* QVGeneralValue<IQVSObject*>::Clone() const {
    return new QVGeneralValue(m_value ? m_value->Clone() : nullptr);
}

// An object takes part in text conversion through its attribute VALUE; without an object the
// conversion fails.
bool QVGeneralValue<IQVSObject*>::FromText(const char* text) {
    return m_value && m_value->SetValueAsString("VALUE", text ? text : "");
}

bool QVGeneralValue<IQVSObject*>::ToText(CNorqString& out) const {
    out.clear();
    return m_value && m_value->GetValueAsString("VALUE", out);
}

// ---------------------------------------------------------------------------------------------
// Node values

QVGeneralValue<QVSNodePtr>::~QVGeneralValue() {
    // The entry goes; a handle may keep the node, which then no longer hangs in the tree.
    QVGeneralStorageMap* node = m_value.Get();
    // A node without a parent has already been unhooked by TakeValue or by the node destructor, so
    // there is nothing left to clear. Otherwise the parent's cache must drop the node here, or the
    // next walk would step into a node that is no longer an entry.
    if (node && node->m_parent) {
        if (node->m_parent->m_cacheNode == node) {
            node->m_parent->m_cacheNode = nullptr;
            node->m_parent->m_cacheKey = 0;
        }
        node->m_parent = nullptr;
    }
}

// Deep copy: each child value clones itself, so child nodes come back through this method, and
// PutValue links them to the new parent. The kind is copied as well because an empty node has no
// keys to tell a map from an array.
IQVGeneralValue* QVGeneralValue<QVSNodePtr>::Clone() const {
    auto* copy = new QVGeneralStorageMap;
    const QVGeneralStorageMap& source = *m_value;
    copy->SetKind(source.GetKind());
    // A copy of a tree nested past the limit ends there (Copy then fails).
    CNestingLevel level;
    if (!level.Allowed())
        return new QVGeneralValue(QVSNodePtr(copy));
    for (const auto& [key, value] : source.GetEntries())
        copy->PutValue(key, std::unique_ptr<IQVGeneralValue>(value->Clone()));
    return new QVGeneralValue(QVSNodePtr(copy));
}

int QVGeneralValue<QVSNodePtr>::GetType() const {
    return m_value->GetNodeType();
}

// ---------------------------------------------------------------------------------------------
// The object mirror

namespace {

// Where absolute aliases start. While it is null, a walk that meets an absolute alias fails.
QVGeneralStorageMap* s_aliasRoot = nullptr;

// The variant read from an object, stored as a mirror value by its tag.
std::unique_ptr<IQVGeneralValue> MirrorValueOf(const CVariant& v) {
    switch (QVSTypeOfVariant(v.GetType())) {
    case QVS_BOOL:
        return std::make_unique<QVGeneralValue<bool>>(v.ToBool());
    case QVS_INT:
        return std::make_unique<QVGeneralValue<int32_t>>(v.ToInt());
    case QVS_DOUBLE:
        return std::make_unique<QVGeneralValue<double>>(v.ToDouble());
    case QVS_STRING:
        return std::make_unique<QVGeneralValue<CNorqString>>(v.GetText());
    case QVS_OBJECT:
        return std::make_unique<QVSObjectValue>(v.GetObject(), false);
    default:
        return nullptr;
    }
}

// A store value as a variant for an object write; false for types that objects cannot take.
// An object payload is only lent: the caller lets go of it when the object accepted it.
bool VariantOf(IQVGeneralValue& value, CVariant& out) {
    switch (value.GetType()) {
    case QVS_BOOL:
        out = CVariant(static_cast<QVGeneralValue<bool>&>(value).Value());
        return true;
    case QVS_INT:
        out = CVariant(static_cast<int>(static_cast<QVGeneralValue<int32_t>&>(value).Value()));
        return true;
    case QVS_DOUBLE:
        out = CVariant(static_cast<QVGeneralValue<double>&>(value).Value());
        return true;
    case QVS_STRING:
        out = CVariant(static_cast<QVGeneralValue<CNorqString>&>(value).Value());
        return true;
    case QVS_OBJECT:
        out = CVariant(static_cast<QVSObjectValue&>(value).Value());
        return true;
    default:
        return false;
    }
}

// Object write of a value: the front key of `path` is the object's own key. An object payload
// passes to the receiving object when it accepts the value (the store value lets go of it);
// otherwise the store value keeps everything.
bool LendValueToObject(IQVSObject* object, QVSKeyList path, IQVGeneralValue& value) {
    // The path is a copy, so dropping the object's own key leaves the caller's path untouched.
    path.PopFront();
    CVariant variant;
    if (!object || !VariantOf(value, variant))
        return false;
    const bool ok = object->SetValue(QVSAttributePath(path).c_str(), variant);
    // The object now holds the payload. Without the detach the store value would delete it as well
    // when it goes.
    if (ok && value.GetType() == QVS_OBJECT)
        static_cast<QVSObjectValue&>(value).Detach();
    return ok;
}

// The attribute mirrored from an object (the object read behind FindPath).
IQVGeneralValue* ReadObjectThroughMirror(IQVSObject* object, QVSKeyList path) {
    // Behind the object's own key there must be at least one more key, which names the attribute
    // and also serves as the mirror's slot.
    path.PopFront();
    if (!object || path.empty())
        return nullptr;
    CVariant variant;
    if (!object->GetValue(QVSAttributePath(path).c_str(), variant))
        return nullptr;
    QVSObjectInterfaceMap& mirror = GetObjectInterfaceMap();
    // The slot is the first attribute key alone, whichever object was read: reading POS.X and then
    // POS.Y uses slot POS twice. The pointer returned is therefore good only until the next read
    // with the same first key.
    const int32_t m = path.Front();
    IQVGeneralValue* old = mirror.Find(m);
    // The same object again: the mirrored value stays in place, so pointers to it remain valid
    // across repeated reads.
    if (old && variant.GetType() == CVariant::TYPE_OBJECT && QVSObjectOf(old) &&
        QVSObjectOf(old) == variant.GetObject())
        return old;
    if (old) {
        // The mirror only borrows objects, so the old value has to let go of its object before it
        // is removed.
        if (old->GetType() == QVS_OBJECT)
            static_cast<QVSObjectValue*>(old)->Detach();
        mirror.RemoveKey(m);
    }
    std::unique_ptr<IQVGeneralValue> fresh = MirrorValueOf(variant);
    if (!fresh)
        return nullptr;
    IQVGeneralValue* answer = fresh.get();
    QVSKeyList key;
    key.PushBack(m);
    // With a single key and no alias following, the walk ends at once and the value lands directly
    // in the mirror's slot, so the pointer taken before the release stays good.
    mirror.SetValuePtr(std::move(key), fresh.release(), false);
    return answer;
}

// The number of elements inside an object: its "SIZE" attribute.
int ObjectElementCount(IQVSObject* object, QVSKeyList path) {
    path.PopFront();
    CNorqString attribute = QVSAttributePath(path);
    AppendStoragePath(attribute, "SIZE");
    CVariant variant;
    if (!object || !object->GetValue(attribute.c_str(), variant))
        return 0;
    return variant.ToInt();
}

// The key at a position inside an object: the name of a container's child.
bool ObjectKeyAt(IQVSObject* object, QVSKeyList path, int position, int32_t& key) {
    path.PopFront();
    if (!object)
        return false;
    // The children belong to the object held by the attribute at the path. When the path ends at
    // the object and its empty attribute name yields none, the object itself is tried as the
    // container.
    IQVObject* container = nullptr;
    CVariant variant;
    if (object->GetValue(QVSAttributePath(path).c_str(), variant) &&
        variant.GetType() == CVariant::TYPE_OBJECT)
        container = variant.GetObject();
    else if (path.empty())
        container = dynamic_cast<IQVObject*>(object);
    // A proxy is replaced by its target, one step deep, so that the target's children are the ones
    // counted and named.
    if (container && container->GetProxyTarget())
        container = container->GetProxyTarget();
    if (!container || position < 0 || position >= container->GetChildCount())
        return false;
    CNorqString name;
    if (!container->GetChildAt(position, name, nullptr))
        return false;
    // Keys are registry numbers, not texts, so the child's name is interned to give the caller a
    // key that fits into a path.
    key = GetKeyRegistry()->Intern(name.c_str(), name.GetLength());
    return true;
}

} // namespace

// Objects take attribute names with dots only: POS[2].NAME becomes POS.2.NAME, the opening bracket
// turning into a dot and the closing one disappearing.
CNorqString QVSAttributePath(const QVSKeyList& rest) {
    CNorqString text = rest.ToText();
    CNorqString out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '[')
            out += '.';
        else if (c != ']')
            out += c;
    }
    return out;
}

QVSObjectInterfaceMap::~QVSObjectInterfaceMap() {
    // Objects are let go of first, since the mirror does not own them; the base destructor then
    // finds no entries.
    DeleteEntries(true);
}

void QVSObjectInterfaceMap::Clear() {
    DeleteEntries(true);
}

QVSObjectInterfaceMap& GetObjectInterfaceMap() {
    // One mirror for the whole program, built at the first use and shared by the reads of every
    // node.
    static QVSObjectInterfaceMap mirror;
    return mirror;
}

// ---------------------------------------------------------------------------------------------
// Nodes

namespace {

// Freeing a sub-tree by plain recursion would need stack in proportion to
// its depth. Nodes freed while another node of the thread is being freed
// hand their child nodes to this list instead, and the outermost destructor
// frees the list, so the stack stays flat however deep the tree. The list
// lives in the outermost destructor's frame: a thread_local list would be
// destroyed at thread exit before the program-wide store, whose destructor
// still needs it.
using PendingNodes = std::vector<std::unique_ptr<IQVGeneralValue>>;
thread_local PendingNodes* t_pendingNodes = nullptr;

} // namespace

QVGeneralStorageMap::~QVGeneralStorageMap() {
    // A node held by a handle may outlive its entry; then it has no parent any more.
    if (m_parent && m_parent->m_cacheNode == this) {
        m_parent->m_cacheNode = nullptr;
        m_parent->m_cacheKey = 0;
    }
    // Another node of this thread is being freed further up the stack. Child nodes go to its list
    // with their parent link cut, because this node will be gone by the time they are freed; the
    // other values are deleted right here.
    if (t_pendingNodes) {
        m_cacheKey = 0;
        m_cacheNode = nullptr;
        for (auto& [key, value] : m_entries) {
            if (QVGeneralStorageMap* child = QVSNodeOf(value.get())) {
                child->m_parent = nullptr;
                t_pendingNodes->push_back(std::move(value));
            }
        }
        // The slots moved to the list now hold null. That is fine without detaching, which would
        // look into each value.
        DeleteEntries(false);
        return;
    }
    PendingNodes pending;
    t_pendingNodes = &pending;
    // Each direct child freed here finds the list set and adds its own child nodes to it instead
    // of descending.
    DeleteEntries(false);
    while (!pending.empty()) {
        std::unique_ptr<IQVGeneralValue> value = std::move(pending.back());
        pending.pop_back();
        // Freeing one value may push further nodes, so the loop runs until the list stays empty. A
        // node shared by a handle only loses this reference and lives on.
        value.reset();
    }
    t_pendingNodes = nullptr;
}

QVGeneralStorageMap* QVGeneralStorageMap::GetAliasRoot() {
    return s_aliasRoot;
}
void QVGeneralStorageMap::SetAliasRoot(QVGeneralStorageMap* root) {
    s_aliasRoot = root;
}

// With detachObjects, object values let go of their objects before deletion, which the mirror
// needs because it only borrows them. The cache and the remembered position go first, as both
// refer to entries about to disappear.
void QVGeneralStorageMap::DeleteEntries(bool detachObjects) {
    m_cacheKey = 0;
    m_cacheNode = nullptr;
    ForgetPositions();
    if (detachObjects) {
        for (auto& [key, value] : m_entries) {
            if (value->GetType() == QVS_OBJECT)
                static_cast<QVSObjectValue&>(*value).Detach();
        }
    }
    // Values are deleted one by one: a node value's destructor still looks at this node.
    while (!m_entries.empty())
        m_entries.erase(m_entries.begin());
}

void QVGeneralStorageMap::Clear() {
    if (m_parent && m_parent->m_cacheNode == this) {
        m_parent->m_cacheNode = nullptr;
        m_parent->m_cacheKey = 0;
    }
    DeleteEntries(false);
}

// Once there are entries, the lowest key decides and the set kind is ignored: names have negative
// keys and indexes start at 0, so a node with both kinds of key counts as a map.
int QVGeneralStorageMap::GetNodeType() const {
    if (m_entries.empty())
        return m_kind;
    return m_entries.begin()->first < 0 ? QVS_MAP : QVS_ARRAY;
}

IQVGeneralValue* QVGeneralStorageMap::Find(int32_t key) const {
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second.get();
}

// A node counts as inside itself, so Move and Copy refuse the source node as its own target as
// well as the nodes below it.
bool QVGeneralStorageMap::IsInside(const QVGeneralStorageMap* node) const {
    for (const QVGeneralStorageMap* p = this; p; p = p->m_parent) {
        if (p == node)
            return true;
    }
    return false;
}

// Takes ownership and hooks a child node to this parent and key. Replacing an entry keeps its
// iterator, so the remembered position survives; a new entry shifts positions and makes them void.
void QVGeneralStorageMap::PutValue(int32_t key, std::unique_ptr<IQVGeneralValue> value) {
    if (QVGeneralStorageMap* child = QVSNodeOf(value.get())) {
        child->m_parent = this;
        child->m_ownKey = key;
    }
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        // Replace in place: the old value is deleted after the new one took its place.
        if (m_cacheKey == key) {
            m_cacheKey = 0;
            m_cacheNode = nullptr;
        }
        std::unique_ptr<IQVGeneralValue> old = std::move(it->second);
        it->second = std::move(value);
        old.reset();
        return;
    }
    ForgetPositions();
    m_entries.emplace(key, std::move(value));
}

// Hands the value to the caller without deleting it. A node taken out loses its parent link, so
// its later deletion does not touch this node.
std::unique_ptr<IQVGeneralValue> QVGeneralStorageMap::TakeValue(int32_t key) {
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    std::unique_ptr<IQVGeneralValue> value = std::move(it->second);
    m_entries.erase(it);
    ForgetPositions();
    if (m_cacheKey == key) {
        m_cacheKey = 0;
        m_cacheNode = nullptr;
    }
    if (QVGeneralStorageMap* child = QVSNodeOf(value.get()))
        child->m_parent = nullptr;
    return value;
}

bool QVGeneralStorageMap::RemoveKey(int32_t key) {
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    if (m_cacheKey == key) {
        m_cacheKey = 0;
        m_cacheNode = nullptr;
    }
    ForgetPositions();
    // Take the value out before deleting it, so that its sub-tree is gone from this node while
    // it is destroyed.
    std::unique_ptr<IQVGeneralValue> value = std::move(it->second);
    m_entries.erase(it);
    return true;
}

bool QVGeneralStorageMap::KeyAtPosition(int position, int32_t& key) const {
    const int count = static_cast<int>(m_entries.size());
    if (position < 0 || position >= count)
        return false;
    // Start from whichever of the begin, the end and the last position is nearest.
    int from = 0;
    Entries::const_iterator it = m_entries.begin();
    if (count - 1 - position < position) {
        from = count - 1;
        it = std::prev(m_entries.end());
    }
    if (m_positionValid && std::abs(position - m_position) < std::abs(position - from)) {
        from = m_position;
        it = m_positionIt;
    }
    for (; from < position; ++from)
        ++it;
    for (; from > position; --from)
        --it;
    m_position = position;
    m_positionIt = it;
    m_positionValid = true;
    key = it->first;
    return true;
}

// Returns 1 when one key is left, to be looked up in `out` whether or not it exists; 2 when the
// front key names an object in `out` and the keys behind it lie inside that object; -1 when the
// walk fails. `path` is used up on the way, and `out` is set in every case, on failure to the node
// where the walk stopped.
int QVGeneralStorageMap::ResolvePath(QVSKeyList& path, QVGeneralStorageMap*& out, bool create,
                                     bool followLast) {
    QVGeneralStorageMap* node = this;
    out = node;
    if (path.IsRefused())
        return -1;
    int aliasSteps = 0;
    for (;;) {
        out = node;
        if (path.empty())
            return -1;
        const int32_t key = path.Front();
        IQVGeneralValue* value = nullptr;
        // The last entry is not created here, even with create; that is left to the caller. A last
        // alias is the one case that goes on, and only with followLast.
        if (path.size() == 1) {
            if (!followLast)
                return 1;
            value = node->Find(key);
            if (!value || value->GetType() != QVS_ALIAS)
                return 1;
        } else if (key != 0 && key == node->m_cacheKey && node->m_cacheNode) {
            path.PopFront();
            node = node->m_cacheNode;
            continue;
        } else {
            value = node->Find(key);
            if (!value) {
                if (!create)
                    return -1;
                auto child = std::make_unique<QVSNodeValue>(QVSNodePtr(new QVGeneralStorageMap));
                value = child.get();
                node->PutValue(key, std::move(child));
            }
        }
        if (value->GetType() == QVS_ALIAS) {
            // The step limit ends walks through aliases that lead back to themselves.
            if (++aliasSteps > kMaxAliasSteps)
                return -1;
            const CQVSAlias& alias = static_cast<QVGeneralValue<CQVSAlias>*>(value)->Value();
            // The alias's key is replaced by its target. With a relative alias LINK to REAL, the
            // path LINK.X becomes REAL.X and goes on in the same node; an absolute target goes on
            // from the alias root.
            path.PopFront();
            path.Prepend(alias.GetTarget());
            if (alias.IsAbsolute()) {
                if (!s_aliasRoot)
                    return -1;
                node = s_aliasRoot;
            }
            continue;
        }
        QVGeneralStorageMap* child = QVSNodeOf(value);
        // Keys remain behind this value, so it has to be an object to go on; a plain value in the
        // middle of a path ends the walk.
        if (!child)
            return value->GetType() == QVS_OBJECT ? 2 : -1;
        path.PopFront();
        child->m_parent = node;
        child->m_ownKey = key;
        node->m_cacheKey = key;
        node->m_cacheNode = child;
        node = child;
    }
}

// With stopAtObject a path into an object returns the object's entry, and `path` keeps more than
// one key, which is how GetValueText and GetCount find the attribute. Without it the attribute is
// read and the result belongs to the mirror, not to the tree.
IQVGeneralValue* QVGeneralStorageMap::FindPath(QVSKeyList& path, QVGeneralStorageMap** nodeOut,
                                               bool followLast, bool stopAtObject) {
    QVGeneralStorageMap* node = nullptr;
    const int result = ResolvePath(path, node, false, followLast);
    if (nodeOut)
        *nodeOut = node;
    if (result == -1)
        return nullptr;
    IQVGeneralValue* entry = node->Find(path.Front());
    if (result == 1 || stopAtObject)
        return entry;
    return ReadObjectThroughMirror(QVSObjectOf(entry), path);
}

// On true the value has been taken and `value` is empty. On false `value` still owns it, which
// Move, SetValuePtr and SetValue rely on to give it back.
bool QVGeneralStorageMap::StoreValue(QVSKeyList& path, std::unique_ptr<IQVGeneralValue>& value,
                                     bool followAlias) {
    QVGeneralStorageMap* node = nullptr;
    const int result = ResolvePath(path, node, true, followAlias);
    if (result == -1)
        return false;
    if (result == 2) {
        if (!LendValueToObject(QVSObjectOf(node->Find(path.Front())), path, *value))
            return false;
        value.reset();
        return true;
    }
    node->PutValue(path.Front(), std::move(value));
    return true;
}

bool QVGeneralStorageMap::SetValuePtr(QVSKeyList&& path, IQVGeneralValue* value, bool followAlias) {
    if (!value)
        return false;
    std::unique_ptr<IQVGeneralValue> owned(value);
    const bool ok = StoreValue(path, owned, followAlias);
    // A value the path could not take stays the caller's.
    if (!ok)
        owned.release();
    return ok;
}

bool QVGeneralStorageMap::SetValuePtr(const QVSKeyList& path, IQVGeneralValue* value,
                                      bool followAlias) {
    // The walk uses up the path, so a const path is copied first.
    QVSKeyList copy(path);
    return SetValuePtr(std::move(copy), value, followAlias);
}

bool QVGeneralStorageMap::GetValuePtr(QVSKeyList&& path, IQVGeneralValue*& value,
                                      bool followAlias) {
    value = FindPath(path, nullptr, followAlias, false);
    return value != nullptr;
}

bool QVGeneralStorageMap::GetValuePtr(const QVSKeyList& path, IQVGeneralValue*& value,
                                      bool followAlias) {
    QVSKeyList copy(path);
    return GetValuePtr(std::move(copy), value, followAlias);
}

const std::type_info& QVGeneralStorageMap::GetTypeInfo(QVSKeyList path, bool followAlias) {
    IQVGeneralValue* value = FindPath(path, nullptr, followAlias, false);
    // typeid(void*) stands for "no value at this path".
    return value ? value->GetTypeInfo() : typeid(void*);
}

bool QVGeneralStorageMap::SetValueText(QVSKeyList path, const CNorqString& text) {
    QVGeneralStorageMap* node = nullptr;
    const int result = ResolvePath(path, node, true, true);
    if (result == -1)
        return false;
    IQVGeneralValue* value = node->Find(path.Front());
    if (result == 2) {
        path.PopFront();
        // Inside an object the text goes to the object, and its answer is the result.
        return QVSObjectOf(value)->SetValueAsString(QVSAttributePath(path).c_str(), text.c_str());
    }
    if (!value) {
        node->PutValue(path.Front(), std::make_unique<QVGeneralValue<CNorqString>>(text));
        return true;
    }
    return value->FromText(text.c_str());
}

bool QVGeneralStorageMap::GetValueText(QVSKeyList path, CNorqString& out, const char* option) {
    QVGeneralStorageMap* node = nullptr;
    IQVGeneralValue* value = FindPath(path, &node, true, true);
    if (!value)
        return false;
    // More than one key left means that the walk stopped at an object and the rest names an
    // attribute of it.
    if (path.size() > 1) {
        path.PopFront();
        IQVContext* context =
            option && std::strcmp(option, "0") == 0 ? nullptr : GetDefaultQVContext();
        out.clear();
        QVSObjectOf(value)->GetValueAsString(QVSAttributePath(path).c_str(), out, context);
        return true;
    }
    return value->ToText(out);
}

int QVGeneralStorageMap::GetType(QVSKeyList path) {
    IQVGeneralValue* value = FindPath(path, nullptr, true, false);
    return value ? value->GetType() : QVS_UNKNOWN;
}

bool QVGeneralStorageMap::SetNodeType(QVSKeyList path, int kind) {
    if (kind != QVS_MAP && kind != QVS_ARRAY)
        return false;
    // An empty path means this node itself, a case that ResolvePath would refuse.
    if (path.empty()) {
        m_kind = kind;
        return true;
    }
    QVGeneralStorageMap* node = nullptr;
    if (ResolvePath(path, node, true, true) != 1)
        return false;
    IQVGeneralValue* value = node->Find(path.Front());
    if (!value) {
        auto child = std::make_unique<QVSNodeValue>(QVSNodePtr(new QVGeneralStorageMap));
        value = child.get();
        // A missing entry becomes an empty node, while an existing value of another type is kept
        // and gives false. The kind counts only as long as the node is empty.
        node->PutValue(path.Front(), std::move(child));
    }
    QVGeneralStorageMap* child = QVSNodeOf(value);
    if (!child)
        return false;
    child->m_kind = kind;
    return true;
}

bool QVGeneralStorageMap::Exists(QVSKeyList path) {
    return FindPath(path, nullptr, true, false) != nullptr;
}

int QVGeneralStorageMap::GetCount(QVSKeyList path) {
    IQVGeneralValue* value = FindPath(path, nullptr, true, true);
    if (QVGeneralStorageMap* node = QVSNodeOf(value))
        return static_cast<int>(node->m_entries.size());
    if (IQVSObject* object = QVSObjectOf(value))
        return ObjectElementCount(object, path);
    return 0;
}

bool QVGeneralStorageMap::GetKeyAt(QVSKeyList path, int position, int32_t& key) {
    IQVGeneralValue* value = FindPath(path, nullptr, true, true);
    if (QVGeneralStorageMap* node = QVSNodeOf(value))
        return node->KeyAtPosition(position, key);
    if (IQVSObject* object = QVSObjectOf(value))
        return ObjectKeyAt(object, path, position, key);
    return false;
}

bool QVGeneralStorageMap::RemovePath(QVSKeyList path, bool followLast) {
    if (m_entries.empty())
        return false;
    QVGeneralStorageMap* node = nullptr;
    // Anything but 1 means a missing entry or one inside an object, neither of which can be
    // removed from the tree.
    if (ResolvePath(path, node, false, followLast) != 1)
        return false;
    return node->RemoveKey(path.Front());
}

// A last alias is followed here, so its target goes and the alias stays, unlike CQVSStore::Delete.
bool QVGeneralStorageMap::Delete(QVSKeyList path) {
    return RemovePath(std::move(path), true);
}

// The node that a write at `path` lands in or below: the deepest node the path reaches without
// creating anything, the node at the path itself when it exists.
QVGeneralStorageMap* QVGeneralStorageMap::DeepestNode(QVSKeyList path) {
    QVGeneralStorageMap* node = nullptr;
    const int result = ResolvePath(path, node, false, true);
    if (result == 1) {
        if (QVGeneralStorageMap* child = QVSNodeOf(node->Find(path.Front())))
            return child;
    }
    // This is not null even when the walk fails: with target A.B.C and only A present, it is A.
    return node;
}

bool QVGeneralStorageMap::Move(QVSKeyList source, QVSKeyList target) {
    QVGeneralStorageMap* holder = nullptr;
    IQVGeneralValue* value = FindPath(source, &holder, true, false);
    // Only a real entry moves: an attribute mirrored from an object is no entry of the tree.
    if (!value || source.size() != 1)
        return false;
    const int32_t key = source.Front();
    if (QVGeneralStorageMap* node = QVSNodeOf(value)) {
        // Moving A to A.B would hang the node below itself and cut both off from the tree.
        if (DeepestNode(target)->IsInside(node))
            return false;
    }
    // A trial walk on a copy, creating nothing, settles the special cases before the source is
    // touched. Both sides have their aliases resolved, so the same slot is recognised under
    // different names.
    QVSKeyList probe(target);
    QVGeneralStorageMap* at = nullptr;
    const int result = ResolvePath(probe, at, false, true);
    if (result == 1 && at == holder && probe.Front() == key)
        return true; // the value is already there
    if (result == 2) {
        // Into an object: the source entry goes only when the object accepted the value.
        if (!LendValueToObject(QVSObjectOf(at->Find(probe.Front())), probe, *value))
            return false;
        holder->RemoveKey(key);
        return true;
    }
    holder->m_cacheKey = 0;
    holder->m_cacheNode = nullptr;
    // The value is taken out before the store. Moving A.B to A replaces node A, the holder itself,
    // so the holder must not be used after success. A plain value can even move below its own key:
    // with A = 5, moving A to A.B empties A, and the store then makes a node there.
    std::unique_ptr<IQVGeneralValue> moving = holder->TakeValue(key);
    QVSKeyList path(target);
    if (StoreValue(path, moving, true))
        return true;
    if (moving)
        holder->PutValue(key, std::move(moving));
    return false;
}

// Merges leaf by leaf: {A=1, B=2} copied onto {B=5, C=3} gives {A=1, B=2, C=3}. Each leaf's full
// path is resolved again from this node, so aliases in the target are followed. Leaves are moved
// out of `source`, which has to be a throwaway snapshot.
void QVGeneralStorageMap::CopyInto(QVGeneralStorageMap& source, const QVSKeyList& target) {
    CNestingLevel level;
    if (!level.Allowed())
        return;
    for (auto& [key, value] : source.m_entries) {
        QVSKeyList path(target);
        path.PushBack(key);
        if (QVGeneralStorageMap* child = QVSNodeOf(value.get())) {
            CopyInto(*child, path);
            continue;
        }
        std::unique_ptr<IQVGeneralValue> leaf = std::move(value);
        StoreValue(path, leaf, true);
    }
}

bool QVGeneralStorageMap::Copy(QVSKeyList source, QVSKeyList target) {
    IQVGeneralValue* value = FindPath(source, nullptr, true, false);
    if (!value)
        return false;
    QVGeneralStorageMap* node = QVSNodeOf(value);
    if (!node) {
        // A single value, including an attribute read from an object, is cloned, so the source
        // stays as it was.
        std::unique_ptr<IQVGeneralValue> copy(value->Clone());
        return StoreValue(target, copy, true);
    }
    // The target must lie outside the source, after aliases are resolved.
    if (DeepestNode(target)->IsInside(node))
        return false;
    // Copy from a snapshot, so that writes into the target cannot change what is being copied.
    // A tree nested past the limit is not copied.
    CNestingWatch watch;
    std::unique_ptr<IQVGeneralValue> snapshot(value->Clone());
    // A cut snapshot is incomplete, so the copy stops before the target has been written.
    if (watch.Cut())
        return false;
    CopyInto(*QVSNodeOf(snapshot.get()), target);
    return !watch.Cut();
}

bool QVGeneralStorageMap::ReIndexArray(QVSKeyList path) {
    IQVGeneralValue* value = FindPath(path, nullptr, true, true);
    QVGeneralStorageMap* node = QVSNodeOf(value);
    if (!node || node->GetNodeType() != QVS_ARRAY)
        return false;
    // Entries come in rising key order, so keys 2, 5, 9 become 0, 1, 2 and the order is kept.
    // Child nodes learn their new key, and the cache is dropped because its key now names another
    // entry.
    Entries renumbered;
    int32_t i = 0;
    for (auto& [key, entry] : node->m_entries) {
        if (QVGeneralStorageMap* child = QVSNodeOf(entry.get()))
            child->m_ownKey = i;
        renumbered.emplace_hint(renumbered.end(), i++, std::move(entry));
    }
    node->m_entries.swap(renumbered);
    node->m_cacheKey = 0;
    node->m_cacheNode = nullptr;
    node->ForgetPositions();
    return true;
}

template <class T> bool QVGeneralStorageMap::SetTyped(QVSKeyList& path, const T& v) {
    QVGeneralStorageMap* node = nullptr;
    const int result = ResolvePath(path, node, true, true);
    if (result == -1)
        return false;
    IQVGeneralValue* value = node->Find(path.Front());
    if (result == 2) {
        // The temporary carries the value into the object and is gone afterwards; nothing is
        // stored in the tree.
        QVGeneralValue<T> temporary(v);
        return LendValueToObject(QVSObjectOf(value), path, temporary);
    }
    // The same type is overwritten in place, so the entry and pointers to it stay valid. Another
    // type is replaced as a whole, and if a node stood there its sub-tree goes with it.
    if (value && value->IsScalar() && value->GetTypeInfo() == typeid(T)) {
        static_cast<QVGeneralValue<T>*>(value)->Value() = v;
        return true;
    }
    node->PutValue(path.Front(), std::make_unique<QVGeneralValue<T>>(v));
    return true;
}

// The template bodies are in this file, so a type that other files are to pass needs its own line
// here, as it does for GetTyped below.
template bool QVGeneralStorageMap::SetTyped(QVSKeyList&, const CNorqString&);
template bool QVGeneralStorageMap::SetTyped(QVSKeyList&, const double&);
template bool QVGeneralStorageMap::SetTyped(QVSKeyList&, const int32_t&);
template bool QVGeneralStorageMap::SetTyped(QVSKeyList&, const bool&);
template bool QVGeneralStorageMap::SetTyped(QVSKeyList&, const QVSTechValue&);

bool QVGeneralStorageMap::SetValue(QVSKeyList path, IQVSObject* object) {
    std::unique_ptr<IQVGeneralValue> owned = std::make_unique<QVSObjectValue>(object);
    if (StoreValue(path, owned, true))
        return true;
    // The caller keeps its object.
    static_cast<QVSObjectValue&>(*owned).Detach();
    return false;
}

bool QVGeneralStorageMap::SetJsType(QVSKeyList path, int jsType) {
    // Numbers other than QVSJS_NULL are stored as undefined, so only the two markers get into the
    // tree.
    const EQVSJsType marker = jsType == QVSJS_NULL ? QVSJS_NULL : QVSJS_UNDEFINED;
    return SetTyped(path, marker);
}

template <class T> bool QVGeneralStorageMap::GetTyped(QVSKeyList& path, T& out) {
    IQVGeneralValue* value = FindPath(path, nullptr, true, false);
    if (!value)
        return false;
    if (value->GetTypeInfo() == typeid(T)) {
        out = *static_cast<const T*>(value->GetData());
        return true;
    }
    CNorqString text;
    if (!value->ToText(text))
        return false;
    if constexpr (std::is_same_v<T, CNorqString>)
        out = text;
    else
        QVSValueTraits<T>::FromText(out, text.c_str());
    return true;
}

template bool QVGeneralStorageMap::GetTyped(QVSKeyList&, int32_t&);
template bool QVGeneralStorageMap::GetTyped(QVSKeyList&, double&);
template bool QVGeneralStorageMap::GetTyped(QVSKeyList&, bool&);
template bool QVGeneralStorageMap::GetTyped(QVSKeyList&, CNorqString&);

bool QVGeneralStorageMap::GetNode(QVSNodePtr& out, bool create, QVSKeyList path) {
    QVGeneralStorageMap* node = nullptr;
    if (ResolvePath(path, node, create, true) != 1)
        return false;
    IQVGeneralValue* value = node->Find(path.Front());
    if (!value && create) {
        auto child = std::make_unique<QVSNodeValue>(QVSNodePtr(new QVGeneralStorageMap));
        value = child.get();
        node->PutValue(path.Front(), std::move(child));
    }
    // An entry that is not a node is left alone, even with create.
    if (!QVSNodeOf(value))
        return false;
    // The caller shares the node, which stays alive even after its entry is removed.
    out = static_cast<QVSNodeValue*>(value)->Value();
    return true;
}

bool QVGeneralStorageMap::IsSameNode(const QVGeneralStorageMap* node, QVSKeyList path) {
    QVGeneralStorageMap* holder = nullptr;
    // Without the null test, a path to a missing entry would match a null node.
    if (!node || ResolvePath(path, holder, false, true) != 1)
        return false;
    return QVSNodeOf(holder->Find(path.Front())) == node;
}

// Tells whether a write of `name` below `base` would be led out of `base` by an alias. It walks by
// itself because ResolvePath would follow such an alias without telling.
bool QVGeneralStorageMap::AliasLeavesBase(const QVSKeyList& base, const QVSKeyList& name) {
    QVSNodePtr start;
    if (!GetNode(start, false, base) || !start)
        return false;
    QVGeneralStorageMap* node = start.Get();
    QVSKeyList path = name;
    int aliasSteps = 0;
    while (!path.empty()) {
        IQVGeneralValue* value = node->Find(path.Front());
        if (!value)
            return false; // the rest is made fresh below this node
        if (value->GetType() == QVS_ALIAS) {
            const CQVSAlias& alias = static_cast<QVGeneralValue<CQVSAlias>*>(value)->Value();
            QVSKeyList target;
            bool restarted = false;
            // This parse only tells whether the target text restarts the path or is refused; the
            // walk itself goes on with the alias's stored target. Too many alias steps also count
            // as leaving.
            target.Parse(alias.GetText().c_str(), QVSKeyList::MODE_SCRIPT, true, true, &restarted);
            if (alias.IsAbsolute() || restarted || target.IsRefused() ||
                ++aliasSteps > kMaxAliasSteps)
                return true;
            // A relative target resolves from the node that holds the alias.
            path.PopFront();
            path.Prepend(alias.GetTarget());
            continue;
        }
        QVGeneralStorageMap* child = QVSNodeOf(value);
        if (!child)
            return false; // a value or an object: nothing beyond it is a store node
        path.PopFront();
        node = child;
    }
    return false;
}

// Finds the first object on the path and the keys behind it: for an object at A.B, the path
// A.B.POS[2] gives the rest POS[2], brackets kept. The rest is empty when the path ends at the
// object.
bool QVGeneralStorageMap::FindObjectOnPath(QVSKeyList path, IQVSObject*& object,
                                           CNorqString& rest) {
    object = nullptr;
    rest.clear();
    QVGeneralStorageMap* node = nullptr;
    const int result = ResolvePath(path, node, false, true);
    if (result == -1)
        return false;
    object = QVSObjectOf(node->Find(path.Front()));
    if (!object)
        return false;
    path.PopFront();
    rest = path.ToText();
    return true;
}
