#pragma once
// Nodes of the data store.
//
// A node is an ordered map from a signed 32-bit key to an owned value. Names are negative keys
// and array indexes non-negative ones, so in key order names come first (in hash order) and
// indexes follow in numeric order. A child node hangs in its parent through a shared pointer, so
// a store handle keeps a node alive after it left the tree.
//
// Every operation takes a key path relative to the node it is called on. Aliases inside a path
// are always followed, the last key's alias only when asked; an alias chain longer than
// kMaxAliasSteps ends the walk as "not found", so an alias cycle cannot hang the program.
//
// The store takes no locks: the program serialises every user of the tree. Only the reference
// counts of shared nodes are atomic.

#include "foundation/key_path.h"
#include "foundation/store_value.h"

#include <map>
#include <memory>
#include <typeinfo>

class CVariant;

class QVGeneralStorageMap {
public:
    using Entries = std::map<int32_t, std::unique_ptr<IQVGeneralValue>>;

    // How many aliases one path walk follows before it gives up.
    static constexpr int kMaxAliasSteps = 64;

    QVGeneralStorageMap() = default;
    QVGeneralStorageMap(const QVGeneralStorageMap&) = delete;
    QVGeneralStorageMap& operator=(const QVGeneralStorageMap&) = delete;
    virtual ~QVGeneralStorageMap();

    // An existing value keeps its type and parses the text; a missing one becomes a string.
    virtual bool SetValueText(QVSKeyList path, const CNorqString& text);
    // The text of the value; object attributes get the default context unless option is "0".
    virtual bool GetValueText(QVSKeyList path, CNorqString& out, const char* option = "");
    // The type code of the value (0 when missing).
    virtual int GetType(QVSKeyList path);
    // Sets the kind (1 map, 2 array) of the node at the path, creating it when missing.
    virtual bool SetNodeType(QVSKeyList path, int kind);
    virtual bool Exists(QVSKeyList path);
    // The number of entries of the node at the path (objects answer for themselves).
    virtual int GetCount(QVSKeyList path);
    // The key of the entry at `position` in key order.
    virtual bool GetKeyAt(QVSKeyList path, int position, int32_t& key);
    // Deletes the value and its sub-tree; a last alias is followed (the target goes).
    virtual bool Delete(QVSKeyList path);
    // Moves the value object to the target; refused when the target lies inside the source.
    virtual bool Move(QVSKeyList source, QVSKeyList target);
    // Copies the value (a node: its whole sub-tree, merged into the target).
    virtual bool Copy(QVSKeyList source, QVSKeyList target);
    // Renumbers the indexes of the array at the path to 0..n-1, keeping their order.
    virtual bool ReIndexArray(QVSKeyList path);
    // Stores `value` at the path, replacing what is there. On success the store owns the value;
    // when the path cannot take it the result is false and the value stays the caller's. The
    // rvalue form consumes the path.
    virtual bool SetValuePtr(QVSKeyList&& path, IQVGeneralValue* value, bool followAlias);
    virtual bool SetValuePtr(const QVSKeyList& path, IQVGeneralValue* value, bool followAlias);
    // A borrowed pointer to the value at the path.
    virtual bool GetValuePtr(QVSKeyList&& path, IQVGeneralValue*& value, bool followAlias);
    virtual bool GetValuePtr(const QVSKeyList& path, IQVGeneralValue*& value, bool followAlias);
    // The payload type of the value, typeid(void*) when missing.
    virtual const std::type_info& GetTypeInfo(QVSKeyList path, bool followAlias);
    // Deletes every entry.
    virtual void Clear();

    // The core walk. Consumes `path` from the front and leaves in `node` the node reached.
    // Result 1: `node` holds (or will hold) the one key left in `path`; 2: the front key of
    // `path` holds an object and the rest of the path addresses inside it; -1: not found.
    int ResolvePath(QVSKeyList& path, QVGeneralStorageMap*& node, bool create, bool followLast);
    // ResolvePath without creating: the entry found, or null. Inside objects the attribute is
    // read into the object mirror map, unless stopAtObject asks for the object's own entry.
    IQVGeneralValue* FindPath(QVSKeyList& path, QVGeneralStorageMap** node, bool followLast,
                              bool stopAtObject);
    IQVGeneralValue* FindPathCopy(QVSKeyList path, QVGeneralStorageMap** node, bool followLast,
                                  bool stopAtObject) {
        return FindPath(path, node, followLast, stopAtObject);
    }
    // Removes the entry at the path from the node that holds it.
    bool RemovePath(QVSKeyList path, bool followLast);
    // Deletes the value under `key` of this node and erases the entry.
    bool RemoveKey(int32_t key);

    // Typed writes: an existing scalar of the same type is assigned in place, anything else is
    // replaced. Inside an object the value goes to the object.
    bool SetValue(QVSKeyList path, const CNorqString& value) { return SetTyped(path, value); }
    bool SetValue(QVSKeyList path, const char* value) {
        return SetTyped(path, CNorqString(value ? value : ""));
    }
    bool SetValue(QVSKeyList path, double value) { return SetTyped(path, value); }
    bool SetValue(QVSKeyList path, int32_t value) { return SetTyped(path, value); }
    bool SetValue(QVSKeyList path, bool value) { return SetTyped(path, value); }
    bool SetValue(QVSKeyList path, const QVSTechValue& value) { return SetTyped(path, value); }
    // Always stores a new value that owns the object; false (and the caller keeps the object)
    // when the path cannot take it.
    bool SetValue(QVSKeyList path, IQVSObject* object);
    // Stores the script marker 4 (undefined) or 8 (null).
    bool SetJsType(QVSKeyList path, int jsType);

    // Typed reads: a value of the same type is copied out, any other value is read through its
    // text. False when missing (or for a node, which has no text).
    bool GetValue(QVSKeyList path, int32_t& out) { return GetTyped(path, out); }
    bool GetValue(QVSKeyList path, double& out) { return GetTyped(path, out); }
    bool GetValue(QVSKeyList path, bool& out) { return GetTyped(path, out); }
    bool GetValue(QVSKeyList path, CNorqString& out) { return GetTyped(path, out); }

    // Shares the node at the path, creating it when asked.
    bool GetNode(QVSNodePtr& out, bool create, QVSKeyList path);
    // True when the path (last alias followed) still leads to exactly this node.
    bool IsSameNode(const QVGeneralStorageMap* node, QVSKeyList path);
    // Whether `name`, walked below the node at `base`, meets an alias that takes the walk out of
    // that node's sub-tree: an absolute alias, one whose target restarts at the root, or a chain
    // too long to follow. Names that come from outside are checked with it before they are
    // written, so an alias set by the catalogue cannot lead them elsewhere. A base that does not
    // exist holds no alias: false.
    bool AliasLeavesBase(const QVSKeyList& base, const QVSKeyList& name);
    // Walks the path to an object value: the object and the rest of the path behind its key.
    bool FindObjectOnPath(QVSKeyList path, IQVSObject*& object, CNorqString& rest);

    // The node itself.
    const Entries& GetEntries() const { return m_entries; }
    size_t size() const { return m_entries.size(); }
    // 1 map or 2 array, from the smallest key; the stored kind when empty.
    int GetNodeType() const;
    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    int32_t GetOwnKey() const { return m_ownKey; }
    QVGeneralStorageMap* GetParent() const { return m_parent; }
    // The key at a position in key order. Walking positions one after another costs O(1) a
    // step: the node remembers the last position it answered.
    bool KeyAtPosition(int position, int32_t& key) const;
    // The value under a key of this node, or null.
    IQVGeneralValue* Find(int32_t key) const;
    // True when this node is `node` or lies below it.
    bool IsInside(const QVGeneralStorageMap* node) const;

    // The node from which absolute aliases are resolved (the global store).
    static QVGeneralStorageMap* GetAliasRoot();
    static void SetAliasRoot(QVGeneralStorageMap* root);

protected:
    // Puts `value` under `key`, deleting a value that was there.
    void PutValue(int32_t key, std::unique_ptr<IQVGeneralValue> value);
    // Takes the value under `key` out of the node without deleting it.
    std::unique_ptr<IQVGeneralValue> TakeValue(int32_t key);
    // Deletes every entry; object values are detached first when not owned.
    void DeleteEntries(bool detachObjects);

private:
    friend class QVGeneralValue<QVSNodePtr>;
    template <class T> bool SetTyped(QVSKeyList& path, const T& value);
    template <class T> bool GetTyped(QVSKeyList& path, T& out);
    bool StoreValue(QVSKeyList& path, std::unique_ptr<IQVGeneralValue>& value, bool followAlias);
    QVGeneralStorageMap* DeepestNode(QVSKeyList path);
    void CopyInto(QVGeneralStorageMap& source, const QVSKeyList& target);
    void ForgetPositions() const { m_positionValid = false; }

    Entries m_entries;
    int32_t m_ownKey = 0;
    QVGeneralStorageMap* m_parent = nullptr;
    int m_kind = QVS_MAP;
    // The child last descended into (key 0: none).
    int32_t m_cacheKey = 0;
    QVGeneralStorageMap* m_cacheNode = nullptr;
    // The position last answered by KeyAtPosition.
    mutable bool m_positionValid = false;
    mutable int m_position = 0;
    mutable Entries::const_iterator m_positionIt;
};

// The process-wide mirror of attributes read from objects, keyed by the first key of the
// attribute path. Its object values are borrowed from the objects that were read.
class QVSObjectInterfaceMap : public QVGeneralStorageMap {
public:
    ~QVSObjectInterfaceMap() override;
    void Clear() override;
};

QVSObjectInterfaceMap& GetObjectInterfaceMap();

// Object forwarding: the attribute path of the keys behind an object's own key, printed with
// indexes as dotted names (POS[2].NAME becomes POS.2.NAME).
CNorqString QVSAttributePath(const QVSKeyList& rest);
