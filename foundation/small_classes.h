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
// children.
template <typename T> class CTree {
public:
    class CNode {
    public:
        explicit CNode(T value = T()) : m_value(value) {}
        virtual ~CNode() = default;
        CNode(const CNode&) = delete;
        CNode& operator=(const CNode&) = delete;

        T GetValue() const { return m_value; }
        void SetValue(T value) { m_value = value; }
        CNode* AddChild(T value) {
            m_children.push_back(std::make_unique<CNode>(value));
            return m_children.back().get();
        }
        size_t GetChildCount() const { return m_children.size(); }
        // Null outside 0..count-1.
        CNode* GetChild(size_t i) const {
            return i < m_children.size() ? m_children[i].get() : nullptr;
        }

        // The one empty node of this kind; it lives as long as the program.
        static const CNode& Empty() {
            static const CNode* empty = new CNode;
            return *empty;
        }

    private:
        T m_value;
        std::vector<std::unique_ptr<CNode>> m_children;
    };
};
