#pragma once
// The data-description server: attribute descriptions of the catalogue turned into prototypes.
//
// The table QVTR_DESCRIPTION describes each attribute of a class: data type, unit profile, file
// path and suffix, multi-value flag and format. For one description row the server answers the
// value prototype of the attribute: a scalar of the declared type, or an attribute object with
// its operator attached. It keeps the shared description objects (translators, the text
// replacer, file references, unit operators, named value ranges) in a cache by type id and
// name; the attributes that use them never delete them.

#include "configurator/objectmodel/qv_objects.h"
#include "foundation/norq_string.h"
#include "foundation/variant_value.h"

#include <map>
#include <memory>

class CDataServer;
class IRecSet;
class CFileExtServer;
class CQVObjectFactory;
class COpFSReference;
class COpTranslator;
class IQVUnitTranslator;

class CDataDescriptionServer {
public:
    // Resets only: no servers, no standard objects.
    CDataDescriptionServer();
    // Keeps the three servers (none owned) and builds the standard objects: the translators
    // "STD", "DOCS", "DOCCLASSES", the unit-name and attribute-name translators, the text
    // replacer "STD", the dereferencer "STD" and the placeholder file reference "TEMP".
    CDataDescriptionServer(CDataServer* dataServer, CFileExtServer* fileExts,
                           CQVObjectFactory* factory);
    virtual ~CDataDescriptionServer();
    CDataDescriptionServer(const CDataDescriptionServer&) = delete;
    CDataDescriptionServer& operator=(const CDataDescriptionServer&) = delete;

    // The cached object of a type and name, or null.
    virtual IQVObject* Find(int typeId, const CNorqString& name);
    // The cached object, else a new one of the type cached under the name, its "ID" the name.
    virtual IQVObject* GetOrCreate(int typeId, const CNorqString& name);
    // Deletes the cached object; false when there is none.
    virtual bool Remove(int typeId, const CNorqString& name);
    // Loads a new description object: 54 needs nothing, 55 is read from QVTR_RANGES.
    virtual bool Load(const CNorqString& name, IQVObject* object, const CVariant& prototype);
    // The cached object, else a new one loaded; null (and no cache entry) when loading fails.
    virtual IQVObject* Get(int typeId, const CNorqString& name, const CVariant& prototype);

    // The record set whose current row ApplyRow reads (not owned).
    void SetRecordSet(IRecSet* rs) { m_recordSet = rs; }
    // The value prototype of the current row. An object prototype is handed over: the caller
    // owns it, and the server forgets it.
    CVariant ApplyRow();
    // Sets a value (an entry of the container) from a value text; a text with ',' names a
    // shared value range.
    bool ApplyText(const CNorqString& text, CVariant& value, CQVContainer* container);
    // Sets the entry at a path of the container from a text; flag 0x100: the text names a range.
    bool SetPathValue(const CNorqString& text, const char* path, CQVContainer* container,
                      int flags);
    // Gives an attribute whose operator is the "TEMP" file reference the reference of its
    // document (DOKUMENT_INFO); true when there was nothing to do or the document was found.
    bool LoadDocumentInfo(CQVAttribute* attribute);
    // The shared file reference of a document class and a file extension.
    COpFSReference* GetDocumentReference(const CNorqString& documentClass,
                                         const CNorqString& extension);

    // The integers of the last data type: value tag, object type id and operator type id
    // (NoOperator when none).
    static constexpr int NoOperator = 44;
    int GetValueTag() const { return m_valueTag; }
    int GetObjectType() const { return m_objectType; }
    int GetOperatorType() const { return m_operatorType; }
    // Parses a data-type column (the text before the first ','); false for an unknown type.
    bool ParseDataType(const CNorqString& column);

    // The marker that the cached objects name as their owner: attributes that are handed one
    // share it instead of taking it over.
    IQVObject* GetHolder() { return &m_holder; }

private:
    using Handler = bool (CDataDescriptionServer::*)(const CNorqString&);
    static const std::vector<std::pair<const char*, Handler>>& Columns();

    void Reset();
    COpTranslator* CreateTranslator(const CNorqString& name, const CNorqString& table);
    COpTranslator* CreateTranslatorOr(const CNorqString& name, const CNorqString& table);
    void CreateTextReplacer(const CNorqString& name);
    bool LoadRange(const CNorqString& name, CQVRange* range, const CVariant& prototype);
    // A copy of a prototype set from a text (a factory copy for objects); false when none.
    bool MakeValue(const CVariant& prototype, const CNorqString& text, CVariant& out);
    CQVAttribute* PrototypeAttribute() const;
    // An object value's RAW set from the text (an attribute's document looked up), a scalar
    // parsed with its own tag; false for a null object.
    bool SetValueText(const CNorqString& text, CVariant& value);

    bool OnClassColumn(const CNorqString& text);
    bool OnDataTypeColumn(const CNorqString& text);
    bool OnUnitProfilesColumn(const CNorqString& text);
    bool OnPathColumn(const CNorqString& text);
    bool OnMultiValuedColumn(const CNorqString& text);
    bool OnFormatColumn(const CNorqString& text);

    IRecSet* m_recordSet = nullptr;
    CVariant m_prototype;
    int m_valueTag = 0;
    int m_objectType = 0;
    int m_operatorType = NoOperator;
    bool m_classCfg = false;
    std::map<int, std::map<CNorqString, IQVObject*>> m_cache;
    CQVObjectFactory* m_factory = nullptr;
    CFileExtServer* m_fileExts = nullptr;
    CDataServer* m_dataServer = nullptr;
    CNorqString m_documentsQuery;
    CQVContainer m_holder{"DESCRIPTIONS"};
    // The unit-name translator as the unit-profile server takes it.
    std::unique_ptr<IQVUnitTranslator> m_unitTranslator;
};
