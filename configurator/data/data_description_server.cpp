// Description rows into prototypes, the shared description objects and named value ranges.

#include "configurator/data/data_description_server.h"

#include "configurator/data/data_server.h"
#include "configurator/data/relation.h"
#include "configurator/data/record_text.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_operators.h"
#include "database/db_server.h"
#include "database/file_ext_server.h"
#include "database/qv_format.h"
#include "database/record_set.h"
#include "database/string_table.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"
#include "foundation/log_file.h"

#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// The range statement: the rows of a named range in their sort order.
const char* const kRangeQuery = "SELECT * FROM QVTR_RANGES WHERE QVCR_ID='%s' ORDER BY QVCR_SORT";
// The documents statement: the row of a document name.
const char* const kDocumentsQuery = "SELECT DISTINCT * FROM DOKUMENT_INFO WHERE DOK_ID='%s'";

// Item flags of a range row.
constexpr long kRangeInterval = 0x200;
// Looked at only when kRangeInterval is set too. QVCR_ITEM_FLAG is read as a decimal number: 512
// (0x200) gives a plain interval, 1536 (0x600) one with a step, and 1024 (0x400) alone still
// counts as a single value.
constexpr long kRangeStep = 0x400;

// One row per type name, matched in ParseDataType. INT on a plain row has object type 0, so the
// prototype is a scalar with plainTag 4. On a CLASS-CFG row cfgObjectType applies, and the
// prototype is an attribute whose raw value carries valueTag 4.
struct DataType {
    const char* name;
    int plainTag;      // scalar tag of a plain row, 0 when the plain row makes an object
    int objectType;    // object type id, 0 for a scalar
    int cfgObjectType; // object type id of a CLASS-CFG row (0: as the plain row)
    // Tag of the raw value inside an attribute object. ParseDataType replaces it with plainTag
    // when the result is a scalar.
    int valueTag;
    // Type id of the operator the attribute needs. Translator, replacer and dereferencer are
    // attached as soon as the data type is read; file references and unit operators wait for their
    // own columns.
    int operatorType;
};

// The data types: STRING, INT and DOUBLE are scalars on plain rows and attributes on CLASS-CFG
// rows; the rest are the same on both.
const DataType kDataTypes[] = {
    {"STRING", 12, 0, QVOBJ_ATTRIBUTE, 12, CDataDescriptionServer::NoOperator},
    {"INTERN", 12, 0, QVOBJ_ATTRIBUTE, 12, CDataDescriptionServer::NoOperator},
    {"BOOL", 1, 0, 0, 1, CDataDescriptionServer::NoOperator},
    {"CHAR", 2, 0, 0, 2, CDataDescriptionServer::NoOperator},
    {"UCHAR", 3, 0, 0, 3, CDataDescriptionServer::NoOperator},
    {"INT", 4, 0, QVOBJ_ATTRIBUTE, 4, CDataDescriptionServer::NoOperator},
    {"INTEGER", 4, 0, QVOBJ_ATTRIBUTE, 4, CDataDescriptionServer::NoOperator},
    {"UINT", 5, 0, 0, 5, CDataDescriptionServer::NoOperator},
    {"SHORT", 6, 0, 0, 6, CDataDescriptionServer::NoOperator},
    {"USHORT", 7, 0, 0, 7, CDataDescriptionServer::NoOperator},
    {"LONG", 8, 0, 0, 8, CDataDescriptionServer::NoOperator},
    {"ULONG", 9, 0, 0, 9, CDataDescriptionServer::NoOperator},
    {"FLOAT", 10, 0, 0, 10, CDataDescriptionServer::NoOperator},
    {"DOUBLE", 11, 0, QVOBJ_ATTRIBUTE, 11, CDataDescriptionServer::NoOperator},
    {"INFOTEXT", 0, QVOBJ_ATTRIBUTE, 0, 12, QVOBJ_TRANSLATOR},
    {"TEXT", 0, QVOBJ_ATTRIBUTE, 0, 12, QVOBJ_TRANSLATOR},
    {"VARTEXT", 0, QVOBJ_ATTRIBUTE, 0, 12, QVOBJ_TEXTREPLACER},
    {"CAD", 0, QVOBJ_ATTRIBUTE, 0, 12, QVOBJ_FSREFERENCE},
    {"BMP", 0, QVOBJ_ATTRIBUTE, 0, 12, QVOBJ_FSREFERENCE},
    {"DOCUMENT", 0, QVOBJ_ATTRIBUTE, 0, 12, QVOBJ_FSREFERENCE},
    {"TECHWERT", 0, QVOBJ_TECHVALUE, 0, 11, QVOBJ_OP_TECHVALUE},
    {"PRODUCT", 0, QVOBJ_CONTAINER, 0, 0, CDataDescriptionServer::NoOperator},
    {"ZTABLE", 0, QVOBJ_ZTABLE, 0, 0, CDataDescriptionServer::NoOperator},
    {"PRODUCTREF", 0, QVOBJ_ATTRIBUTE, 0, 12, QVOBJ_DEREFERENCER},
    {"PRODUCT&", 0, QVOBJ_ATTRIBUTE, 0, 12, QVOBJ_DEREFERENCER},
    {"ATTRIBUTEREF", 0, QVOBJ_ATTRIBUTE, 0, 12, QVOBJ_DEREFERENCER},
};

// Strips blanks only; tabs and other white space stay. In a text of nothing but blanks b runs up
// to e, the second loop never starts and the result is empty.
CNorqString Trimmed(const CNorqString& text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    return text.substr(b, e - b);
}

// The unit-name translator handed to the unit-profile server.
class CUnitNameTranslator : public IQVUnitTranslator {
public:
    // The translator stays owned by the server's cache, so this adapter must not be used after the
    // cache has been emptied.
    explicit CUnitNameTranslator(COpTranslator* translator) : m_translator(translator) {}
    // Works on a copy because TranslateTextTo changes the text it is given, while the caller's
    // text is const.
    CNorqString TranslateText(const CNorqString& text, const CNorqString& language) override {
        CNorqString out = text;
        m_translator->TranslateTextTo(out, language, false);
        return out;
    }
    bool ConvertValue(const CVariant& value, CVariant& out, IQVContext* context) override {
        return m_translator->Evaluate(value, out, context, nullptr);
    }

private:
    COpTranslator* m_translator;
};

} // namespace

// Leaves the server without data server and factory: objects then come from GetObjectFactory(),
// and translators and text replacers cannot be created because no string table can be reached.
CDataDescriptionServer::CDataDescriptionServer() {
    Reset();
}

// The three pointers must be stored after Reset, which nulls them, and before the first Create
// call, since CreateTranslator and CreateTextReplacer read m_dataServer and GetOrCreate reads
// m_factory.
CDataDescriptionServer::CDataDescriptionServer(CDataServer* dataServer, CFileExtServer* fileExts,
                                               CQVObjectFactory* factory) {
    Reset();
    m_dataServer = dataServer;
    m_fileExts = fileExts;
    m_factory = factory;
    // Calls CreateTranslator directly because the fallback of CreateTranslatorOr is this same
    // dictionary table; a second try could find nothing new.
    if (COpTranslator* std = CreateTranslator("STD", "QVTR_DICTIONARY"))
        std->SetKeyOption(true);
    CreateTextReplacer("STD");
    CreateTranslatorOr("DOCS", "DOKUMENTE");
    CreateTranslatorOr("DOCCLASSES", "DOKUMENT_PFADE");
    if (COpTranslator* units =
            CreateTranslatorOr("QVTR_UNIT_TRANSLATIONS", "QVTR_UNIT_TRANSLATIONS")) {
        // The profile server receives a plain pointer to this adapter, so m_unitTranslator has to
        // keep it alive until the destructor has withdrawn it.
        m_unitTranslator = std::make_unique<CUnitNameTranslator>(units);
        GetUnitProfileServer().SetTranslationOperator(m_unitTranslator.get());
    }
    CreateTranslatorOr("QVTR_ATTRIBUTE_TRANSLATIONS", "QVTR_ATTRIBUTE_TRANSLATIONS");
    if (auto* deref = dynamic_cast<COpDereferencer*>(GetOrCreate(QVOBJ_DEREFERENCER, "STD")))
        deref->SetFallbackSource(m_dataServer);
    // LoadDocumentInfo recognises an attribute whose document is still open by comparing its
    // operator with this very object, so there must be one shared "TEMP" entry and not a new one
    // per attribute.
    GetOrCreate(QVOBJ_FSREFERENCE, "TEMP");
}

// The order matters: the profile server lets go of the adapter first, and only then is the
// translator behind it deleted with the cache. The operator is cleared only if it is still ours,
// so that an adapter set by another server stays in place.
CDataDescriptionServer::~CDataDescriptionServer() {
    // The unit-profile server must not keep our translator.
    if (m_unitTranslator && GetUnitProfileServer().GetTranslationOperator() == m_unitTranslator.get())
        GetUnitProfileServer().SetTranslationOperator(nullptr);
    // An object still held here was not handed to a caller by ApplyRow, so the server has to
    // delete it.
    if (m_prototype.GetObject())
        DeleteObjectValue(m_prototype);
    // The cache owns its objects, whatever attributes point to them. They are deleted here in the
    // body, while m_holder, which they name as their owner, still exists; as a member it is
    // destroyed after the body has run.
    for (auto& [type, objects] : m_cache)
        for (auto& [name, object] : objects)
            delete object;
    m_cache.clear();
}

// Meant for the constructors: it forgets the server pointers but neither deletes cached objects
// nor touches the prototype, so it is no way to empty a server in use.
void CDataDescriptionServer::Reset() {
    m_recordSet = nullptr;
    m_dataServer = nullptr;
    m_fileExts = nullptr;
    m_factory = nullptr;
    m_classCfg = false;
    m_documentsQuery = kDocumentsQuery;
    Columns();
}

// The order of the entries is the order in which ApplyRow works. The class must come before the
// data type, because ParseDataType reads m_classCfg, and the data type before the rest, because
// they change the prototype it creates and test m_operatorType. Columns with a null handler are
// fetched by another handler when it needs them: the attribute name for the log, the suffix for
// the path.
const std::vector<std::pair<const char*, CDataDescriptionServer::Handler>>&
CDataDescriptionServer::Columns() {
    static const std::vector<std::pair<const char*, Handler>> columns = {
        {"QVCR_CLASS", &CDataDescriptionServer::OnClassColumn},
        {"QVCR_ATTRIBUTE", nullptr},
        {"QVCR_DATATYPE", &CDataDescriptionServer::OnDataTypeColumn},
        {"QVCR_ID_UNITPROFILES", &CDataDescriptionServer::OnUnitProfilesColumn},
        {"QVCR_PATH", &CDataDescriptionServer::OnPathColumn},
        {"QVCR_SUFFIX", nullptr},
        {"QVCR_MULTIVALUED", &CDataDescriptionServer::OnMultiValuedColumn},
        {"QVCR_FORMAT", &CDataDescriptionServer::OnFormatColumn},
    };
    return columns;
}

// Uses find on both maps, as operator[] would leave empty entries behind for names that were
// merely asked for.
IQVObject* CDataDescriptionServer::Find(int typeId, const CNorqString& name) {
    auto type = m_cache.find(typeId);
    if (type == m_cache.end())
        return nullptr;
    auto it = type->second.find(name);
    return it == type->second.end() ? nullptr : it->second;
}

// The object belongs to the cache from the moment it is entered, and callers receive a pointer
// they must not delete. It comes back without its content: a new range has a name but no items,
// and filling it is up to the caller or to Get.
IQVObject* CDataDescriptionServer::GetOrCreate(int typeId, const CNorqString& name) {
    if (IQVObject* found = Find(typeId, name))
        return found;
    // Without a factory of its own the server falls back to the global one. A null result is not
    // cached, so a later call tries again.
    IQVObject* object = m_factory ? m_factory->Create(typeId) : GetObjectFactory().Create(typeId);
    if (!object)
        return nullptr;
    m_cache[typeId][name] = object;
    // The holder marks the object as shared: attributes handed it never take it over.
    object->SetOwner(&m_holder);
    object->SetValueAsString("ID", name.c_str(), nullptr);
    if (typeId == QVOBJ_RANGE)
        static_cast<CQVRange*>(object)->SetName(name);
    return object;
}

// Deletes the object at once, so pointers to it held elsewhere become invalid. Within the server
// it is called only for an object that failed to load and has not been given to anyone yet.
bool CDataDescriptionServer::Remove(int typeId, const CNorqString& name) {
    auto type = m_cache.find(typeId);
    if (type == m_cache.end())
        return false;
    auto it = type->second.find(name);
    if (it == type->second.end())
        return false;
    delete it->second;
    type->second.erase(it);
    return true;
}

// A unit operator needs no loading and a range is read from the database. Other types answer
// false, so through Get they can be found if already cached but not newly made.
bool CDataDescriptionServer::Load(const CNorqString& name, IQVObject* object,
                                  const CVariant& prototype) {
    if (!object)
        return false;
    if (object->GetTypeId() == QVOBJ_OP_TECHVALUE)
        return true;
    if (object->GetTypeId() == QVOBJ_RANGE)
        return LoadRange(name, static_cast<CQVRange*>(object), prototype);
    return false;
}

// A cached object is returned without loading it again, so the prototype matters only on the first
// request for a name. That first request decides the type of the range's items.
IQVObject* CDataDescriptionServer::Get(int typeId, const CNorqString& name,
                                       const CVariant& prototype) {
    if (IQVObject* found = Find(typeId, name))
        return found;
    IQVObject* object = GetOrCreate(typeId, name);
    if (!object)
        return nullptr;
    if (Load(name, object, prototype))
        return object;
    // Takes the unfinished object out again; otherwise the next request would find it in the cache
    // and treat it as loaded.
    Remove(typeId, name);
    return nullptr;
}

// The table is checked before the cache is touched, so a missing table leaves no translator entry
// behind. For a name already cached the existing translator is kept and switched to the new table.
COpTranslator* CDataDescriptionServer::CreateTranslator(const CNorqString& name,
                                                        const CNorqString& table) {
    IQVStringTable* strings = m_dataServer ? m_dataServer->GetStringTable(table) : nullptr;
    if (!strings)
        return nullptr;
    auto* translator = dynamic_cast<COpTranslator*>(GetOrCreate(QVOBJ_TRANSLATOR, name));
    if (translator) {
        translator->SetStringTable(strings);
        translator->SetValueAsString("ID", name.c_str(), nullptr);
    }
    return translator;
}

// A catalogue without the special table still gets a translator under the expected name, working
// on the general dictionary. Null means that neither way gave one.
COpTranslator* CDataDescriptionServer::CreateTranslatorOr(const CNorqString& name,
                                                          const CNorqString& table) {
    if (COpTranslator* translator = CreateTranslator(name, table))
        return translator;
    return CreateTranslator(name, "QVTR_DICTIONARY");
}

void CDataDescriptionServer::CreateTextReplacer(const CNorqString& name) {
    IQVStringTable* strings = m_dataServer ? m_dataServer->GetStringTable("QVTR_DICTIONARY")
                                           : nullptr;
    if (!strings)
        return;
    auto* replacer = dynamic_cast<COpTextReplacer*>(GetOrCreate(QVOBJ_TEXTREPLACER, name));
    if (!replacer)
        return;
    replacer->SetStringTable(strings);
    replacer->SetValueAsString("ID", name.c_str(), nullptr);
    replacer->SetReplacer(new CQVStdTextReplacer);
}

// Turns "text , 20" into "TEXT": cut at the comma, trimmed, then upper-cased to match the table.
// Without a comma find gives npos and substr keeps the whole text. The results stay in the three
// type members, which the later column handlers rely on.
bool CDataDescriptionServer::ParseDataType(const CNorqString& column) {
    CNorqString text = Trimmed(column.substr(0, column.find(',')));
    if (text == "AUFZAEHLUNG")
        text = "INFOTEXT";
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const DataType& type : kDataTypes) {
        if (text != type.name)
            continue;
        // The class decides here. DOUBLE on a CLASS-CFG row becomes an attribute with value tag
        // 11, on another row a scalar with tag 11. TEXT has cfgObjectType 0 and is an attribute on
        // both.
        if (m_classCfg && type.cfgObjectType)
            m_objectType = type.cfgObjectType;
        else
            m_objectType = type.objectType;
        m_valueTag = type.valueTag;
        if (!m_objectType)
            m_valueTag = type.plainTag;
        m_operatorType = type.operatorType;
        return true;
    }
    // Clears the values of the previous row, so that the path and unit handlers do not act on an
    // operator type that no longer applies.
    m_valueTag = 0;
    m_objectType = 0;
    m_operatorType = NoOperator;
    return false;
}

// Runs the handlers over the current row in the order of Columns(). Their results are not
// evaluated, and an exception costs just the column concerned: with an unusable format the
// attribute still comes back with type and operator.
CVariant CDataDescriptionServer::ApplyRow() {
    for (const auto& [column, handler] : Columns()) {
        try {
            // Declared inside the loop so that each column starts empty. Without a record set the
            // handlers therefore see empty texts.
            std::string text;
            if (m_recordSet)
                m_recordSet->GetValue(column, text);
            if (handler)
                (this->*handler)(text);
        } catch (const std::exception& e) {
            Log() << "CDataDescriptionServer: column " << column << " passed over: " << e.what();
        }
    }
    CVariant result = m_prototype;
    // The caller owns an object prototype from now on.
    if (m_prototype.GetObject())
        m_prototype = CVariant();
    return result;
}

// Null for a scalar prototype, which has no object to cast. The handlers use this to skip settings
// that only an attribute can hold.
CQVAttribute* CDataDescriptionServer::PrototypeAttribute() const {
    return dynamic_cast<CQVAttribute*>(m_prototype.GetObject());
}

bool CDataDescriptionServer::OnClassColumn(const CNorqString& text) {
    m_classCfg = text == "CLASS-CFG";
    return true;
}

// Creates the prototype that the following handlers refine. A known type gives either an empty
// scalar with its tag or a new object; an unknown one is logged with the attribute name and leaves
// an empty prototype.
bool CDataDescriptionServer::OnDataTypeColumn(const CNorqString& text) {
    if (text.empty())
        return false;
    // Must happen before m_prototype is assigned below, or the pointer to the old object would be
    // lost.
    if (m_prototype.GetObject())
        DeleteObjectValue(m_prototype);
    if (!ParseDataType(text)) {
        m_prototype = CVariant();
        CNorqString attribute;
        if (m_recordSet) {
            std::string a;
            m_recordSet->GetValue("QVCR_ATTRIBUTE", a);
            attribute = a;
        }
        Log() << "CDataDescriptionServer: unknown data type '" << text << "' of attribute '"
              << attribute << "'";
        return false;
    }
    if (!m_objectType) {
        m_prototype = CVariant();
        m_prototype.SetType(m_valueTag);
        return true;
    }
    IQVObject* object =
        m_factory ? m_factory->Create(m_objectType) : GetObjectFactory().Create(m_objectType);
    if (!object) {
        m_prototype = CVariant();
        return false;
    }
    if (auto* attribute = dynamic_cast<CQVAttribute*>(object)) {
        // These three operators are the shared "STD" objects and depend on nothing else in the
        // row. File references and unit operators are chosen by name, which the path and unit
        // profile columns supply later.
        if (m_operatorType == QVOBJ_TRANSLATOR || m_operatorType == QVOBJ_DEREFERENCER ||
            m_operatorType == QVOBJ_TEXTREPLACER)
            attribute->SetOperator(
                dynamic_cast<IQVOperator*>(GetOrCreate(m_operatorType, "STD")));
        attribute->RawValue().SetType(m_valueTag);
    }
    m_prototype = CVariant(object);
    return true;
}

// Attributes with the same profile name share one unit operator from the cache. For other operator
// types the column has no meaning and is passed over as done.
bool CDataDescriptionServer::OnUnitProfilesColumn(const CNorqString& text) {
    if (m_operatorType != QVOBJ_OP_TECHVALUE)
        return true;
    CQVAttribute* attribute = PrototypeAttribute();
    if (!attribute || text.empty())
        return false;
    auto* op = dynamic_cast<IQVOperator*>(GetOrCreate(QVOBJ_OP_TECHVALUE, text));
    if (!op)
        return false;
    op->SetValueAsString("ID", text.c_str(), nullptr);
    attribute->SetOperator(op);
    CVariant unit;
    // The attribute starts out in the profile's base unit; if the operator gives none, UNIT is
    // left as it is.
    if (op->GetValue("BASEUNIT", unit, nullptr))
        attribute->SetValue("UNIT", unit, nullptr);
    return true;
}

// With a path the reference is settled here from document class and suffix. Without one the
// attribute gets the "TEMP" placeholder, since the document is known only once a value is set;
// LoadDocumentInfo then replaces it.
bool CDataDescriptionServer::OnPathColumn(const CNorqString& text) {
    if (m_operatorType != QVOBJ_FSREFERENCE)
        return true;
    CQVAttribute* attribute = PrototypeAttribute();
    if (!attribute)
        return false;
    IQVOperator* reference = nullptr;
    if (text.empty()) {
        reference = dynamic_cast<IQVOperator*>(GetOrCreate(QVOBJ_FSREFERENCE, "TEMP"));
    } else {
        std::string suffix;
        if (m_recordSet)
            m_recordSet->GetValue("QVCR_SUFFIX", suffix);
        reference = GetDocumentReference(text, suffix);
    }
    attribute->SetOperator(reference);
    return true;
}

// "1" sets the flag; an empty text, "0" and a text that does not start with a number leave it
// alone. A scalar prototype has no object to carry the flag and stays unchanged.
bool CDataDescriptionServer::OnMultiValuedColumn(const CNorqString& text) {
    if (!text.empty() && std::atol(text.c_str()) != 0)
        if (IQVObject* object = m_prototype.GetObject())
            object->SetFlags(QVATTR_MULTIVALUED, true);
    return true;
}

bool CDataDescriptionServer::OnFormatColumn(const CNorqString& text) {
    CQVAttribute* attribute = PrototypeAttribute();
    if (text.empty() || !attribute)
        return true;
    CFormatServer* formats = m_dataServer ? m_dataServer->GetFormatServer() : nullptr;
    if (formats)
        attribute->SetFormat(formats->GetOrCreate(text));
    return true;
}

// Class "A" with extension "B" is cached as "A_B", so attributes with the same pair share one
// reference. A cached one is returned as it was set up the first time.
COpFSReference* CDataDescriptionServer::GetDocumentReference(const CNorqString& documentClass,
                                                             const CNorqString& extension) {
    const CNorqString key = documentClass + "_" + extension;
    if (auto* cached = dynamic_cast<COpFSReference*>(Find(QVOBJ_FSREFERENCE, key)))
        return cached;
    // Cached by the class name alone and thus shared by the references of all extensions of that
    // class. It cannot clash with a reference of the same name, because the cache separates
    // objects by type id first.
    auto* classAttribute = dynamic_cast<CQVAttribute*>(GetOrCreate(QVOBJ_ATTRIBUTE, documentClass));
    if (classAttribute) {
        classAttribute->SetValueAsString("RAW", documentClass.c_str(), nullptr);
        // Find and not GetOrCreate: a translator created here would have no string table.
        classAttribute->SetOperator(
            dynamic_cast<IQVOperator*>(Find(QVOBJ_TRANSLATOR, "DOCCLASSES")));
    }
    auto* reference = dynamic_cast<COpFSReference*>(GetOrCreate(QVOBJ_FSREFERENCE, key));
    if (!reference)
        return nullptr;
    if (m_fileExts)
        reference->SetExtensionList(
            const_cast<std::vector<CNorqString>*>(m_fileExts->GetExtensionList(extension)));
    reference->SetPathFinder(GetApp()->GetPathFinder());
    reference->SetNameTranslator(dynamic_cast<COpTranslator*>(Find(QVOBJ_TRANSLATOR, "DOCS")));
    reference->SetClassAttribute(classAttribute);
    return reference;
}

// Needs the raw value to be set already, since that is the document name it looks up. On success
// the operator is no longer "TEMP", so a further call returns true without a query.
bool CDataDescriptionServer::LoadDocumentInfo(CQVAttribute* attribute) {
    if (!attribute || attribute->GetOperator() != Find(QVOBJ_FSREFERENCE, "TEMP"))
        return true;
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return false;
    CNorqString sql;
    // The escaping keeps a quote inside the document name from ending the SQL literal early. The
    // statement must keep exactly one %s for this argument.
    sql.Format(m_documentsQuery.c_str(), SqlEscapeQuotes(attribute->GetRawValue().ToString()).c_str());
    IRecSet* raw = nullptr;
    const long rows = server->Select(server->GetDefaultDatabase(), sql, raw, 0);
    // Takes over the record set before the row count is tested, so that it is also freed when no
    // row was found.
    std::unique_ptr<IRecSet> rs(raw);
    if (rows < 1 || !rs)
        return false;
    rs->MoveFirst();
    std::string extension, documentClass;
    rs->GetValue("EXTENSION", extension);
    rs->GetValue("DOK_CLASS_ID", documentClass);
    attribute->SetOperator(GetDocumentReference(documentClass, extension));
    return true;
}

// A text with a comma, such as "10,20,30", is parsed as a range and at the same time serves as its
// cache key: the next value with the same text shares the range without parsing. Unlike Get, this
// way does not read QVTR_RANGES.
bool CDataDescriptionServer::ApplyText(const CNorqString& text, CVariant& value,
                                       CQVContainer* container) {
    if (text.find(',') == std::string::npos) {
        return SetValueText(text, value);
    }
    auto* range = dynamic_cast<CQVRange*>(Find(QVOBJ_RANGE, text));
    if (!range) {
        range = dynamic_cast<CQVRange*>(GetOrCreate(QVOBJ_RANGE, text));
        if (!range)
            return false;
        if (!range->ParseRangeText(text, value.GetObject())) {
            // Without this the empty or half-filled range would be found under the same text next
            // time and be taken for a good one.
            Remove(QVOBJ_RANGE, text);
            return false;
        }
        range->SetName(text);
        // Items may be attributes that still carry the "TEMP" reference. Their documents are
        // looked up once, when the shared range is built, and not at each use.
        for (int i = 0; i < range->GetSize(); ++i)
            if (auto* attribute = dynamic_cast<CQVAttribute*>(range->At(i).GetObject()))
                LoadDocumentInfo(attribute);
    }
    if (IQVObject* object = value.GetObject()) {
        object->SetRange(range, false, false);
        return true;
    }
    // A scalar cannot hold a range, so an attribute owned by the container takes its place. The
    // old scalar is stored as RAW first, because the assignment to value below overwrites it.
    auto* attribute = static_cast<CQVAttribute*>(
        m_factory ? m_factory->Create(QVOBJ_ATTRIBUTE) : GetObjectFactory().Create(QVOBJ_ATTRIBUTE));
    attribute->SetOwner(container);
    attribute->SetValue("RAW", value, nullptr);
    attribute->SetRange(range, false, false);
    value = CVariant(static_cast<IQVObject*>(attribute));
    return true;
}

// GetOrCreatePath may add the entry, and it stays in the container even if the text cannot be
// applied afterwards.
bool CDataDescriptionServer::SetPathValue(const CNorqString& text, const char* path,
                                          CQVContainer* container, int flags) {
    if (!container)
        return false;
    CVariant* entry = container->GetOrCreatePath(path);
    if (!entry)
        return false;
    if (flags & 0x100) {
        // The entry serves as prototype for the range's items. An entry with no type yet works
        // only if the range is cached already, since LoadRange refuses TYPE_NONE.
        IQVObject* range = Get(QVOBJ_RANGE, text, *entry);
        if (!range)
            return false;
        if (IQVObject* object = entry->GetObject()) {
            object->SetRange(range, false, false);
            return true;
        }
        IQVObject* attribute = m_factory ? m_factory->Create(QVOBJ_ATTRIBUTE)
                                         : GetObjectFactory().Create(QVOBJ_ATTRIBUTE);
        attribute->SetRange(range, false, false);
        attribute->SetOwner(container);
        *entry = CVariant(attribute);
        return true;
    }
    return SetValueText(text, *entry);
}

bool CDataDescriptionServer::SetValueText(const CNorqString& text, CVariant& value) {
    // Tests the type tag and not the pointer, so that an object value holding null is refused
    // instead of being parsed as a scalar.
    if (value.GetType() == CVariant::TYPE_OBJECT) {
        IQVObject* object = value.GetObject();
        if (!object)
            return false;
        // RAW comes before LoadDocumentInfo, which reads the document name from it.
        object->SetValueAsString("RAW", text.c_str(), nullptr);
        if (auto* attribute = dynamic_cast<CQVAttribute*>(object))
            LoadDocumentInfo(attribute);
        return true;
    }
    value.ParseText(text, value.GetType(), false);
    return true;
}

// Leaves the prototype untouched, so it can be used for any number of items. An object copy has no
// owner yet; the caller has to place it somewhere or delete it.
bool CDataDescriptionServer::MakeValue(const CVariant& prototype, const CNorqString& text,
                                       CVariant& out) {
    if (IQVObject* object = prototype.GetObject()) {
        CQVObjectFactory& factory = m_factory ? *m_factory : GetObjectFactory();
        IQVObject* copy = factory.Copy(object, nullptr, QVCOPY_FULL);
        if (!copy)
            return false;
        copy->SetValueAsString("RAW", text.c_str(), nullptr);
        out = CVariant(copy);
        return true;
    }
    out = CVariant();
    out.ParseText(text, prototype.GetType(), false);
    return true;
}

// Builds the items from the rows in the order of QVCR_SORT. With bounds 10 and 20 and step 5, flag
// 0 adds the value 10, flag 512 the interval from 10 to 20, and flag 1536 the same interval in
// steps of 5. On failure the range may be partly filled, and Get then removes it.
bool CDataDescriptionServer::LoadRange(const CNorqString& name, CQVRange* range,
                                       const CVariant& prototype) {
    // Without a type in the prototype there is no way to tell how the texts of the rows are to be
    // read.
    if (!range || prototype.GetType() == CVariant::TYPE_NONE)
        return false;
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return false;
    CNorqString sql;
    sql.Format(kRangeQuery, SqlEscapeQuotes(name).c_str());
    IRecSet* raw = nullptr;
    const long rows = server->Select(server->GetDefaultDatabase(), sql, raw, 0);
    std::unique_ptr<IRecSet> rs(raw);
    if (rows < 1 || !rs)
        return false;
    // The column positions are the same for all rows, so they are looked up once before the loop.
    const int flagColumn = rs->GetFieldIndex("QVCR_ITEM_FLAG");
    const int lowerColumn = rs->GetFieldIndex("QVCR_LB");
    const int upperColumn = rs->GetFieldIndex("QVCR_UB");
    const int stepColumn = rs->GetFieldIndex("QVCR_STEP");
    range->ReleaseObjects();
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        const long flag = std::atol(FieldText(rs.get(), flagColumn).c_str());
        CVariant lower, upper, step;
        if (!MakeValue(prototype, FieldText(rs.get(), lowerColumn), lower))
            return false;
        // For a single value QVCR_LB alone counts; the upper bound and the step of such a row are
        // not read.
        if (!(flag & kRangeInterval)) {
            range->Add(lower);
            continue;
        }
        if (!MakeValue(prototype, FieldText(rs.get(), upperColumn), upper)) {
            // The lower bound is not yet part of an interval or of the range, so nothing else
            // would delete an object copy made for it.
            DeleteObjectValue(lower);
            return false;
        }
        CQVIntervall* interval = nullptr;
        if (flag & kRangeStep) {
            auto* stepped = new CQVIntervallStep;
            stepped->SetBounds(lower, upper, true, true);
            CVariant stepValue;
            if (!MakeValue(prototype, FieldText(rs.get(), stepColumn), stepValue)) {
                delete stepped;
                return false;
            }
            stepped->SetStep(stepValue);
            interval = stepped;
        } else {
            interval = new CQVIntervall(lower, upper, true, true);
        }
        range->Add(CVariant(static_cast<IQVObject*>(interval)));
    }
    range->SetName(name);
    return true;
}
