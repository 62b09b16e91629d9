#pragma once
// CQVSStore: the one program-wide data store, and its by-path interface.
//
// Every subsystem reads and writes the store with text paths (CATALOG.SOCKETSERVER.PORT,
// SN3.PROJECT.POS[2].NAME). A text path is parsed as a program path: "ROOT" as the first or
// second key means the root of the store. Names that come from outside the program are parsed
// in the outside-name mode of QVSKeyList and handed over as key lists, which every operation
// takes as well.
//
// The store takes no locks of its own: all callers run on threads that the program serialises.

#include "foundation/store_node.h"

class CBigNorqStringBuffer;
class CVariant;
class ISerializator;
class IQVObject;

// The path argument of the by-path operations: a text (parsed as a program path) or a key list.
class QVSPathArg {
public:
    QVSPathArg(const char* text) : m_keys(text ? text : ""), m_text(text ? text : "") {}
    QVSPathArg(const std::string& text) : m_keys(text.c_str()), m_text(text) {}
    QVSPathArg(const QVSKeyList& keys) : m_keys(keys), m_fromKeys(true) {}

    const QVSKeyList& Keys() const { return m_keys; }
    // The text as given, or the printed key list.
    CNorqString Text() const { return m_fromKeys ? m_keys.ToText() : m_text; }

private:
    QVSKeyList m_keys;
    CNorqString m_text;
    bool m_fromKeys = false;
};

class CQVSStore : public QVGeneralStorageMap {
public:
    // The first store made becomes the root from which absolute aliases are resolved.
    CQVSStore();
    ~CQVSStore() override;

    // Writes. Each creates the nodes on the way; false when the path crosses a value that is
    // neither a node nor an object (inside an object: the object's answer).
    bool SetString(const QVSPathArg& path, const char* text);
    bool SetString(const QVSPathArg& path, const CNorqString& text);
    // An existing value keeps its type and parses the text; a missing one becomes a string.
    bool SetValueText(const QVSPathArg& path, const char* text);
    bool SetValueText(const QVSPathArg& path, const CNorqString& text);
    bool SetInt(const QVSPathArg& path, int value);
    bool SetDouble(const QVSPathArg& path, double value);
    bool SetBool(const QVSPathArg& path, bool value);
    // A technical value of `number` given in `unit`, for the profile `dimension`.
    bool SetTechValue(const QVSPathArg& path, const char* unit, const char* dimension,
                      double number);
    // Stores the object (a clone of it with cloneObject, else the object itself, which then
    // belongs to the store). False when the path cannot take it: the caller keeps its object.
    bool SetObject(const QVSPathArg& path, IQVSObject* object, bool cloneObject);
    // By the variant's type: null stores "", bools, integers, doubles, texts, objects as sub-trees.
    bool SetVariant(const QVSPathArg& path, const CVariant& value);
    // Stores an object-model object as plain values below the path.
    bool StoreObjectTree(const QVSPathArg& path, IQVObject* object);
    bool SetJsType(const QVSPathArg& path, int jsType);

    // Reads. Missing values give false and the documented default (empty text, 0, false).
    bool GetString(const QVSPathArg& path, CNorqString& out);
    // The option goes to object values ("0": read without context).
    bool GetString(const QVSPathArg& path, CNorqString& out, const char* option);
    // Ints and doubles through a printf format (zeroFormat for the value 0); others by text.
    bool GetFormatted(const QVSPathArg& path, CNorqString& out, const char* format,
                      const char* zeroFormat);
    bool GetInt(const QVSPathArg& path, int& out);
    bool GetDouble(const QVSPathArg& path, double& out);
    bool GetBool(const QVSPathArg& path, bool& out);
    // A technical value's number in its selected unit, the unit and the dimension.
    bool GetTechValueParts(const QVSPathArg& path, double& number, CNorqString& unit,
                           CNorqString& dimension);
    // Sets `target` from the stored technical value (its selected unit and number).
    bool GetTechValue(const QVSPathArg& path, ITechValue& target);
    // A borrowed pointer to the object at the path (a last alias is followed).
    bool GetNode(const QVSPathArg& path, IQVSObject*& object);
    using QVGeneralStorageMap::GetNode;

    // Object attributes behind a path that reaches an object.
    bool SetObjectAttribute(const QVSPathArg& path, const CVariant& value);
    bool GetObjectAttribute(const QVSPathArg& path, CVariant& out);

    // Structure.
    bool Exists(const QVSPathArg& path) { return QVGeneralStorageMap::Exists(path.Keys()); }
    int GetType(const QVSPathArg& path) { return QVGeneralStorageMap::GetType(path.Keys()); }
    int GetCount(const QVSPathArg& path) { return QVGeneralStorageMap::GetCount(path.Keys()); }
    bool SetNodeType(const QVSPathArg& path, int kind) {
        return QVGeneralStorageMap::SetNodeType(path.Keys(), kind);
    }
    bool Copy(const QVSPathArg& source, const QVSPathArg& target) {
        return QVGeneralStorageMap::Copy(source.Keys(), target.Keys());
    }
    bool Move(const QVSPathArg& source, const QVSPathArg& target) {
        return QVGeneralStorageMap::Move(source.Keys(), target.Keys());
    }
    bool ReIndexArray(const QVSPathArg& path) {
        return QVGeneralStorageMap::ReIndexArray(path.Keys());
    }
    // Removes the entry; a last alias is removed itself, not followed.
    bool Delete(const QVSPathArg& path) { return RemovePath(path.Keys(), false); }

    // Aliases. With relativeTarget a target that shares the alias's parent path is cut to the
    // part behind that parent (SN1.A.LINK to SN1.A.REAL stores REAL).
    bool SetAlias(const QVSPathArg& path, const char* target, bool relativeTarget, bool absolute);
    // The target text of the alias at the path (the alias itself, not followed).
    bool GetAlias(const QVSPathArg& path, CNorqString& target);

    // The name of the key at a position of the node at the path (decimal text for an index).
    bool GetKeyNameAt(const QVSPathArg& path, int position, CNorqString& name);
    // The last key of the node plus one (0 for an empty or missing node) and its text; past
    // the last 32-bit index the text names an index that every path refuses.
    int64_t GetNextIndex(const QVSPathArg& path, CNorqString& text);

    // Unit-system walks over the sub-tree at the path; false (and a log line) when missing.
    bool ChangeUnitSystem(const QVSPathArg& path, const char* system);
    bool ChangeUnitProfileUnit(const QVSPathArg& path, const char* dimension, const char* unit);

    // The change-unit-system-in-objects flag: objects stored with SetObject first get the
    // application's unit system.
    bool GetChangeUnitSystemInObjects() const { return m_changeUnitSystemInObjects; }
    void SetChangeUnitSystemInObjects(bool on) { m_changeUnitSystemInObjects = on; }

    // Storage XML (foundation/storage_xml.h): the document of the entry at the path (a last alias
    // is exported itself, not followed) into a text buffer or a file. False, with a log line,
    // when the path is missing; the file form also when the file cannot be written.
    bool ExportXML(const QVSPathArg& path, CBigNorqStringBuffer& out);
    bool ExportXMLFile(const QVSPathArg& path, const CNorqString& fileName);
    // Plain XML (foundation/xml_document.h): element names from the keys of the sub-tree.
    bool ExportPlainXML(const QVSPathArg& path, CBigNorqStringBuffer& out);
    bool ExportPlainXMLFile(const QVSPathArg& path, const CNorqString& fileName);

    // The serializer that writes object values into storage XML (not owned).
    ISerializator* GetSerializator() const { return m_serializator; }
    void SetSerializator(ISerializator* serializator) { m_serializator = serializator; }

private:
    bool m_changeUnitSystemInObjects = false;
    ISerializator* m_serializator = nullptr;
};

// The one program-wide store, built at start-up.
CQVSStore& GetGlobalStore();

// The by-path operations of the same names on any node of the store, the path taken below that
// node (CQVSStore's own are these on the root).
bool SetStoreTechValue(QVGeneralStorageMap& node, const QVSPathArg& path, const char* unit,
                       const char* dimension, double number);
bool GetStoreTechValueParts(QVGeneralStorageMap& node, const QVSPathArg& path, double& number,
                            CNorqString& unit, CNorqString& dimension);
bool SetStoreAlias(QVGeneralStorageMap& node, const QVSPathArg& path, const char* target,
                   bool relativeTarget, bool absolute);
bool GetStoreAlias(QVGeneralStorageMap& node, const QVSPathArg& path, CNorqString& target);
bool GetStoreKeyNameAt(QVGeneralStorageMap& node, const QVSPathArg& path, int position,
                       CNorqString& name);

// A handle on one node of the global store: it shares the node, so the node stays readable
// after it left the tree.
class CQVSStoreHandler {
public:
    CQVSStoreHandler() = default;
    explicit CQVSStoreHandler(CQVSStore& store) : m_store(&store) {}
    virtual ~CQVSStoreHandler() = default;

    // Opens the node at the path (creating it with create); false when there is none.
    virtual bool Open(const char* path, bool create);
    // True while the kept path still leads to exactly the kept node.
    virtual bool IsValid();
    // The reference count of the shared node; 0 when none is held.
    virtual int GetUseCount();

    QVGeneralStorageMap* GetNode() const { return m_node; }
    const CNorqString& GetPath() const { return m_path; }

private:
    CQVSStore* m_store = nullptr;
    QVSNodePtr m_shared;
    QVGeneralStorageMap* m_node = nullptr;
    CNorqString m_path;
};
