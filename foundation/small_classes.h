#pragma once
// Small data classes: the address record kept in the user's profile, the
// two stacks (of texts and of objects) and the node of the product and
// container trees.
//
// CAdresse, CStringStack and CObStack are archive objects: their classes
// are registered by name at start-up, so an archive that names them creates
// them.

#include "foundation/mfc_archive.h"
#include "foundation/norq_string.h"

#include <cstddef>
#include <memory>
#include <vector>

class CAdresse : public CArchiveObject {
public:
    static const CArchiveClass Class;
    // The entry names in the profile, in field order.
    static const char* const FieldNames[8];

    CAdresse() = default;
    const CArchiveClass& GetArchiveClass() const override { return Class; }

    // Reads or writes the eight texts in field order.
    void Serialize(CArchive& ar) override;
    // Sets all eight fields to the empty text.
    void Clear();
    void CopyFrom(const CAdresse& other) { *this = other; }
    void Assign(const CAdresse& other) { CopyFrom(other); }
    void Set(const CNorqString& name, const CNorqString& contact, const CNorqString& street,
             const CNorqString& postcodeTown, const CNorqString& country, const CNorqString& phone,
             const CNorqString& fax, const CNorqString& email);

    // Reads the section of the application profile. When it has no entry
    // "Name" nothing changes and the result is 0; otherwise every entry is
    // read with the field's current text as its default and the result is 1.
    int LoadFromProfile(const CNorqString& section);
    // Writes the eight entries; true when every write succeeded.
    bool SaveToProfile(const CNorqString& section) const;

    // The fields, in order; their entry names are FieldNames.
    CNorqString m_Name, m_Ansprechpartner, m_Strasse, m_PLZOrt, m_Land, m_Telefon, m_Telefax,
        m_EMail;

    bool operator==(const CAdresse& other) const;

private:
    CNorqString* Field(int i);
    const CNorqString* Field(int i) const { return const_cast<CAdresse*>(this)->Field(i); }
};

// A stack of texts, stored in the archive as a string list (bottom first).
class CStringStack : public CArchiveObject {
public:
    static const CArchiveClass Class;
    const CArchiveClass& GetArchiveClass() const override { return Class; }
    void Serialize(CArchive& ar) override;

    void Push(const CNorqString& text) { m_items.push_back(text); }
    // The top text, removed; empty when the stack is empty.
    CNorqString Pop();
    // The top text; empty when the stack is empty.
    CNorqString Top() const { return m_items.empty() ? CNorqString() : m_items.back(); }
    bool IsEmpty() const { return m_items.empty(); }
    size_t GetCount() const { return m_items.size(); }
    void RemoveAll() { m_items.clear(); }
    const CNorqStringArray& Items() const { return m_items; }

private:
    CNorqStringArray m_items;
};

// A stack of archive objects, stored as an object list (bottom first). The
// objects are shared: the stack keeps them alive while it holds them.
class CObStack : public CArchiveObject {
public:
    static const CArchiveClass Class;
    const CArchiveClass& GetArchiveClass() const override { return Class; }
    void Serialize(CArchive& ar) override;

    void Push(std::shared_ptr<CArchiveObject> object) { m_items.push_back(std::move(object)); }
    // The top object, removed; null when the stack is empty.
    std::shared_ptr<CArchiveObject> Pop();
    std::shared_ptr<CArchiveObject> Top() const {
        return m_items.empty() ? nullptr : m_items.back();
    }
    bool IsEmpty() const { return m_items.empty(); }
    size_t GetCount() const { return m_items.size(); }
    void RemoveAll() { m_items.clear(); }
    const CArchiveObjectList& Items() const { return m_items; }

private:
    CArchiveObjectList m_items;
};

// The trees of products and containers (T is CProduct* or CQVContainer*;
// the tree does not own what the pointers point to). A node owns its
// children and knows its parent.
template <typename T> class CTreeEvent;

// Hears of the nodes a tree inserts and removes.
template <typename T> class ITreeListener {
public:
    virtual ~ITreeListener() = default;
    virtual void OnTreeEvent(CTreeEvent<T>& event) = 0;
};

template <typename T> class CTree {
public:
    class CNode {
    public:
        explicit CNode(T value = T(), CNode* parent = nullptr) : m_value(value), m_parent(parent) {}
        virtual ~CNode() = default;
        CNode(const CNode&) = delete;
        CNode& operator=(const CNode&) = delete;

        T GetValue() const { return m_value; }
        void SetValue(T value) { m_value = value; }
        CNode* GetParent() const { return m_parent; }
        CNode* AddChild(T value) {
            m_children.push_back(std::make_unique<CNode>(value, this));
            return m_children.back().get();
        }
        // Inserts a child at a place (the end for a place beyond the last).
        CNode* InsertChild(size_t place, T value) {
            if (place > m_children.size())
                place = m_children.size();
            auto it = m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(place),
                                        std::make_unique<CNode>(value, this));
            return it->get();
        }
        size_t GetChildCount() const { return m_children.size(); }
        // Null outside 0..count-1.
        CNode* GetChild(size_t i) const {
            return i < m_children.size() ? m_children[i].get() : nullptr;
        }
        // The node's place among its parent's children (0 for the root).
        size_t GetPlace() const {
            if (!m_parent)
                return 0;
            for (size_t i = 0; i < m_parent->m_children.size(); ++i)
                if (m_parent->m_children[i].get() == this)
                    return i;
            return 0;
        }

        // The one empty node of this kind; it lives as long as the program.
        static const CNode& Empty() {
            static const CNode* empty = new CNode;
            return *empty;
        }

    private:
        friend class CTree;
        T m_value;
        CNode* m_parent;
        std::vector<std::unique_ptr<CNode>> m_children;
    };

    // A node and its place among its parent's children; the end position has no node.
    struct Position {
        CNode* node = nullptr;
        size_t place = 0;
        bool IsEnd() const { return node == nullptr; }
    };

    CTree() = default;
    CTree(const CTree&) = delete;
    CTree& operator=(const CTree&) = delete;
    virtual ~CTree() { Clear(); }

    virtual Position GetRootPosition() const { return Position{m_root.get(), 0}; }
    size_t GetCount() const { return m_count; }
    void SetListener(ITreeListener<T>* listener) { m_listener = listener; }

    // A new node: the root of an empty tree; else the last child of the position's node, or
    // with asSibling the next sibling after it (nothing for the root). The end position
    // when nothing was inserted.
    Position InsertNode(Position at, T value, bool asSibling) {
        // Nothing goes below the end position or beside the root.
        if (m_root && (!at.node || (asSibling && !at.node->m_parent)))
            return Position{};
        if (m_listener) {
            // Where the node will go: under the position's node (its parent for a sibling).
            Position parent = at;
            size_t place = at.node ? at.node->GetChildCount() : 0;
            if (asSibling && at.node) {
                parent = Position{at.node->m_parent, at.node->m_parent ? at.node->m_parent->GetPlace() : 0};
                place = at.node->GetPlace() + 1;
            }
            CTreeEvent<T> event(CTreeEvent<T>::Inserted, this, value, place, m_root ? parent : Position{},
                                Position{});
            m_listener->OnTreeEvent(event);
            value = event.GetValue();
        }
        if (!m_root) {
            m_root = std::make_unique<CNode>(value);
            ++m_count;
            return Position{m_root.get(), 0};
        }
        if (!at.node)
            return Position{};
        CNode* node = nullptr;
        if (asSibling) {
            if (!at.node->m_parent)
                return Position{};
            node = at.node->m_parent->InsertChild(at.node->GetPlace() + 1, value);
        } else {
            node = at.node->AddChild(value);
        }
        ++m_count;
        return Position{node, node->GetPlace()};
    }

    // Removes every node depth first, telling the listener of each before it goes.
    void Clear() {
        if (m_root)
            Remove(m_root.get());
        m_root.reset();
        m_count = 0;
    }

private:
    void Remove(CNode* node) {
        if (m_listener) {
            const size_t place = node->GetPlace();
            CNode* parent = node->m_parent;
            CTreeEvent<T> event(CTreeEvent<T>::Removed, this, node->m_value, place,
                                Position{parent, parent ? parent->GetPlace() : 0},
                                Position{node, place});
            m_listener->OnTreeEvent(event);
        }
        for (auto& child : node->m_children)
            Remove(child.get());
        node->m_children.clear();
        if (m_count)
            --m_count;
    }

    std::unique_ptr<CNode> m_root;
    size_t m_count = 0;
    ITreeListener<T>* m_listener = nullptr;
};

// What a tree tells its listener: a node is about to be inserted (kind 3; the listener may
// replace the value, and the node is made with the event's value) or is being removed (kind
// 0). Place and parent say where the node goes or stood; the node's own position is the end
// position while it is not made yet.
template <typename T> class CTreeEvent {
public:
    using Position = typename CTree<T>::Position;
    enum Kind : int { Removed = 0, Inserted = 3 };
    CTreeEvent(int kind, CTree<T>* tree, T value, size_t place, Position parent, Position node)
        : m_kind(kind), m_tree(tree), m_value(value), m_place(place), m_parent(parent),
          m_node(node) {}
    virtual ~CTreeEvent() = default;
    virtual int GetKind() const { return m_kind; }
    virtual CTree<T>* GetSource() const { return m_tree; }
    virtual T GetValue() const { return m_value; }
    virtual bool SetValue(T value) {
        m_value = value;
        return true;
    }
    virtual size_t GetPlace() const { return m_place; }
    virtual Position GetParentPosition() const { return m_parent; }
    virtual Position GetNodePosition() const { return m_node; }

private:
    int m_kind;
    CTree<T>* m_tree;
    T m_value;
    size_t m_place;
    Position m_parent;
    Position m_node;
};
