/*
 * Writes the store or one branch of it as an XML document and reads such a document back below a
 * target path. On export a writer walks the nodes recursively, with one key list following it, and
 * the text passes through a buffer into the sink of a plain, enciphered or gzip file. On import
 * the parser turns element events into path changes and typed store writes; an obj element
 * switches it to separate stacks that build objects until the outermost one ends. Imports clear
 * the target first and again after a failure, so no half-read branch stays.
 */
#include "foundation/storage_xml.h"

#include "foundation/app_services.h"
#include "foundation/constants.h"
#include "foundation/file_key.h"
#include "foundation/key_hash.h"
#include "foundation/log_file.h"
#include "foundation/nesting_limit.h"
#include "foundation/qv_crypt_compress.h"
#include "foundation/qv_file_callbacks.h"
#include "foundation/qv_object.h"
#include "foundation/tech_value.h"
#include "foundation/tmp_files.h"
#include "platform/paths.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Escaping

CNorqString EscapeStorageText(const CNorqString& text) {
    // Two layers are written: XML entities, which are left to the XML reader, and backslash
    // escapes, which UnescapeStorageText undoes. The characters searched for here must be the same
    // as the cases of the switch, or a text holding only the forgotten one would be returned
    // unescaped.
    if (text.find_first_of("&\"<>\\\r\n") == CNorqString::npos)
        return text;
    CNorqString out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        // Doubling keeps a real backslash apart from an escape: the path C:\new is written as
        // C:\\new, and without this it would come back with a line break in place of \n.
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

CNorqString UnescapeStorageText(const CNorqString& text) {
    const size_t first = text.find('\\');
    if (first == CNorqString::npos)
        return text;
    CNorqString out = text.substr(0, first);
    for (size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash at the very end has nothing to escape and is kept as it is. The test also
        // keeps the look at the next character inside the text.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char next = text[++i];
        if (next == '\\')
            out += '\\';
        else if (next == 'n')
            out += '\n';
        else if (next == 'r')
            out += '\r';
        else {
            // An unknown escape keeps both characters, so \t stays a backslash and a t.
            out += '\\';
            out += next;
        }
    }
    return out;
}

namespace {

// Path, unit, profile and alias target texts inside the document: valid
// UTF-8 with the XML entities, so that a quote or "<" cannot break the file.
CNorqString AttributeText(CNorqString text) {
    // There is no backslash layer here, and the reader does not undo one for these texts: unit,
    // profile and alias target are used as the XML reader delivers them.
    RepairUtf8(text);
    return text.EscapeXml();
}

// ---------------------------------------------------------------------------
// Writing

class CStorageXMLWriter {
public:
    CStorageXMLWriter(CBigNorqStringBuffer& out, ISerializator* serializator)
        : m_out(out), m_serializator(serializator) {}

    // One entry with the full key path `keys` (changed and restored).
    void Entry(IQVGeneralValue* value, QVSKeyList& keys, bool wrapper);
    void NodeContent(QVGeneralStorageMap& node, QVSKeyList& keys);

private:
    static CNorqString ItemName(const QVSKeyList& keys);
    void ValuePart(IQVGeneralValue* value, QVSKeyList& keys);

    CBigNorqStringBuffer& m_out;
    ISerializator* m_serializator;
};

CNorqString CStorageXMLWriter::ItemName(const QVSKeyList& keys) {
    if (keys.empty())
        return CNorqString();
    QVSKeyList tail;
    // An array element carries its array's name: POS[2], or [1][2] when
    // that is an index too.
    tail.PushFront(keys.Back());
    // A key of 0 or more is an index. Since a filled array writes no item of its own, the
    // element's name must carry both steps, as in POS[2]; StartItem then appends two keys and
    // EndItem removes two.
    if (keys.Back() >= 0 && keys.size() >= 2)
        tail.PushFront(keys[keys.size() - 2]);
    CNorqString name = EscapeStorageText(tail.ToText());
    RepairUtf8(name);
    return name;
}

void CStorageXMLWriter::NodeContent(QVGeneralStorageMap& node, QVSKeyList& keys) {
    for (const auto& [key, child] : node.GetEntries()) {
        // The whole walk shares this one key list. Entry leaves it as it found it on every return,
        // so the single PopBack is enough even when the child was skipped.
        keys.PushBack(key);
        Entry(child.get(), keys, true);
        keys.PopBack();
    }
}

void CStorageXMLWriter::Entry(IQVGeneralValue* value, QVSKeyList& keys, bool wrapper) {
    // The level object must live for the whole call, as the recursion runs inside it. A null
    // value, or one nested too deeply, is left out with all that lies below it, and the export
    // goes on.
    CNestingLevel level;
    if (!value || !level.Allowed())
        return;
    const int type = value->GetType();
    QVGeneralStorageMap* node = nullptr;
    if (type == QVS_MAP || type == QVS_ARRAY)
        node = static_cast<QVSNodeValue*>(value)->Node();
    // A non-empty array has no item of its own: its elements carry its name.
    const bool openArray = type == QVS_ARRAY && node && node->size() > 0;
    // An empty array does get an item, because no element would tell of it otherwise. Its type
    // attribute is what StartItem compares with QVS_ARRAY to create the node again.
    if (wrapper && !openArray) {
        const CNorqString name = ItemName(keys);
        // An item that cannot be named is logged and dropped together with its content; the export
        // still counts as successful.
        if (name.empty()) {
            Log() << "[ExportXMLNode: export error, empty sub-path (id = "
                  << (keys.empty() ? 0 : keys.Back()) << ")]\n"
                  << LogFlushIfEnabled;
            return;
        }
        m_out << "<item name=\"" << name << (type == QVS_ARRAY ? "\" type=\"2\">\n" : "\">\n");
        ValuePart(value, keys);
        m_out << "</item>\n";
        return;
    }
    ValuePart(value, keys);
}

void CStorageXMLWriter::ValuePart(IQVGeneralValue* value, QVSKeyList& keys) {
    const int type = value->GetType();
    CNorqString text;
    switch (type) {
    case QVS_MAP:
    case QVS_ARRAY:
        if (QVGeneralStorageMap* node = static_cast<QVSNodeValue*>(value)->Node())
            NodeContent(*node, keys);
        break;
    case QVS_BOOL:
    case QVS_INT:
    case QVS_DOUBLE:
    case QVS_JSTYPE:
        value->ToText(text);
        m_out << "<value type=\"" << long(type) << "\">" << text << "</value>\n";
        break;
    case QVS_STRING: {
        value->ToText(text);
        CNorqString escaped = EscapeStorageText(text);
        RepairUtf8(escaped);
        m_out << "<value type=\"7\">" << escaped << "</value>\n";
        break;
    }
    case QVS_TECHVAL: {
        const ITechValue* tech = static_cast<QVSTechValue*>(value->GetData())->Get();
        // A holder without a value writes nothing, so its item stays empty and reading it back
        // sets no value.
        if (!tech)
            break;
        QVSValueTraits<double>::ToText(tech->GetValueInUnit(""), text);
        m_out << "<value type=\"3\" unit=\"" << AttributeText(tech->GetSelectedUnit())
              << "\" profile=\"" << AttributeText(tech->GetDimension()) << "\">" << text
              << "</value>\n";
        break;
    }
    case QVS_ALIAS: {
        const CQVSAlias& alias = *static_cast<const CQVSAlias*>(value->GetData());
        m_out << "<value type=\"30\" absolute=\"" << (alias.IsAbsolute() ? "true" : "false")
              << "\">" << AttributeText(alias.GetText()) << "</value>";
        break;
    }
    case QVS_OBJECT: {
        IQVSObject* stored = static_cast<QVSObjectValue*>(value)->Value();
        // Only an object of the object model can be serialised, and only when a serializator is
        // set. Otherwise the item stays empty, the log names the place, and the export does not
        // fail.
        IQVObject* object = dynamic_cast<IQVObject*>(stored);
        if (object && m_serializator)
            m_serializator->SerializeToBuffer(object, m_out);
        else if (stored)
            Log() << "[ExportXMLNode: object at " << keys.ToText() << " not written ("
                  << (m_serializator ? "no object-model object" : "no serializer") << ")]\n"
                  << LogFlushIfEnabled;
        break;
    }
    default:
        break;
    }
}

} // namespace

bool CQVSStore::ExportXML(const QVSPathArg& path, CBigNorqStringBuffer& out) {
    QVSKeyList keys = path.Keys();
    IQVGeneralValue* value = nullptr;
    if (!keys.empty())
        value = FindPathCopy(keys, nullptr, false, false);
    // The look-up comes before the first output, so an unknown path leaves the buffer untouched.
    // An empty path is no error: it stands for the whole store.
    if (!keys.empty() && !value) {
        Log() << "CQVSStore::ExportXML(): Error: " << path.Text() << " not found.\n"
              << LogFlushIfEnabled;
        return false;
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data path=\"" << AttributeText(path.Text())
        << "\" version=\"" << QV_VERSION << "\" build=\"" << QV_BUILD << "\">\n";
    // A named entry is written without an item around it. The import supplies the path of its own
    // target instead, so the content of A.B can be read back below another path.
    CStorageXMLWriter writer(out, GetSerializator());
    // The empty path exports the whole store.
    if (value)
        writer.Entry(value, keys, false);
    else
        writer.NodeContent(*this, keys);
    out << "</data>\n";
    return true;
}

bool WriteThroughSink(IQVWriteCallback& sink,
                      const std::function<bool(CBigNorqStringBuffer&)>& write) {
    // A sink that already has an error is closed without calling the write function. Otherwise the
    // order matters: the buffer is flushed while the sink is open, then the sink is closed, and
    // only then is the error asked for again, so that a failure during the last write or the
    // closing still turns the result to false.
    bool ok = !sink.HasError();
    if (ok) {
        CBigNorqStringBuffer buffer(&sink);
        ok = write(buffer);
        buffer.Flush();
    }
    sink.Close();
    return ok && !sink.HasError();
}

namespace {

bool ExportThrough(CQVSStore& store, const QVSPathArg& path, IQVWriteCallback& sink) {
    return WriteThroughSink(
        sink, [&](CBigNorqStringBuffer& buffer) { return store.ExportXML(path, buffer); });
}

// Removes a half-written export. Only a regular file goes: a failed write to
// a device or through a link must not remove that.
void RemoveFile(const CNorqString& fileName) {
    CNorqString name = fileName;
    RepairUtf8(name);
    const std::string native = platform::ResolvePath(name);
    struct stat st;
    // lstat looks at the name itself and not at what a link leads to, so a link does not pass the
    // test for a regular file.
    if (lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        unlink(native.c_str());
}

} // namespace

bool CQVSStore::ExportXMLFile(const QVSPathArg& path, const CNorqString& fileName) {
    QVFileWriter writer(fileName);
    return ExportThrough(*this, path, writer);
}

// ---------------------------------------------------------------------------
// Reading

CQVSirrXMLParser::CQVSirrXMLParser(CQVSStore& store, const CNorqString& targetPath)
    : m_store(store), m_target(targetPath), m_path(targetPath.c_str(), true), m_targetKeys(m_path) {
    // Finds the prefix to which object references in the document are relative. The target
    // theApp.session[7].POS gives theApp.session[7], and SN5.POS gives SN5; an SN target without a
    // dot is taken whole. A session target without a closing bracket gives an empty prefix, since
    // npos + 1 is 0, and other targets keep the empty prefix too.
    static constexpr char kSession[] = "theApp.session[";
    if (targetPath.compare(0, sizeof kSession - 1, kSession) == 0) {
        const size_t close = targetPath.find(']');
        m_sessionPrefix = targetPath.substr(0, close + 1);
    } else if (targetPath.compare(0, 2, "SN") == 0) {
        m_sessionPrefix = targetPath.substr(0, targetPath.find('.'));
    }
}

CQVSirrXMLParser::~CQVSirrXMLParser() {
    DropObjects();
}

void CQVSirrXMLParser::DropObjects() {
    // Objects are still on these stacks when a document breaks off inside one. The parser owns
    // them until a receiver or the store has taken them, including those that a variant points to,
    // so both stacks are walked. Null entries are possible and harmless to delete.
    for (IQVObject* object : m_objects)
        delete object;
    m_objects.clear();
    m_objectVersions.clear();
    for (CVariant& v : m_variants)
        if (IQVObject* object = v.GetObject())
            delete object;
    m_variants.clear();
}

void CQVSirrXMLParser::OnElement(const char* name, bool isEmpty) {
    if (m_skipDepth >= 0)
        return;
    if (m_inObject) {
        ObjectElement(name, isEmpty);
        return;
    }
    if (strcmp(name, "data") == 0) {
        m_version = m_reader->GetAttributeValueSafe("version");
        m_build = m_reader->GetAttributeValueSafe("build");
        // A missing build number counts as old, like one below 80. ObjectElement uses this to
        // decide whether a br element inside a value is text.
        m_oldFile = m_build.empty() || atoi(m_build.c_str()) < 80;
    } else if (strcmp(name, "item") == 0) {
        StartItem();
    } else if (strcmp(name, "value") == 0) {
        m_inValue = true;
        // The attributes are copied now because EndValue runs at the end of the element, when the
        // reader no longer stands on its start.
        m_valueType = atoi(m_reader->GetAttributeValueSafe("type"));
        m_text.clear();
        m_unit = m_reader->GetAttributeValueSafe("unit");
        m_profile = m_reader->GetAttributeValueSafe("profile");
        m_absolute = m_reader->GetAttributeValueSafe("absolute");
    } else if (strcmp(name, "obj") == 0) {
        m_inObject = true;
        m_elements.clear();
        // ObjectElement runs the end of an empty element itself, so the return below must not be
        // dropped: the common end handling would close the element a second time.
        ObjectElement(name, isEmpty);
        return;
    }
    // An empty element has its end handled here. For a refused empty item this is also what ends
    // the skipping that StartItem has just begun.
    if (isEmpty)
        OnElementEnd(name);
}

void CQVSirrXMLParser::StartItem() {
    CNorqString name = UnescapeStorageText(m_reader->GetAttributeValueSafe("name"));
    if (!name.empty() && name[0] == '[') {
        // "[1][2]" (elements of a nested array) reads as "1[2]".
        CNorqString joined;
        for (size_t i = name.find_first_not_of('['); i < name.size(); ++i) {
            if (name[i] == ']' && i + 1 < name.size() && name[i + 1] == '[')
                continue; // "][" becomes "["
            joined += name[i];
        }
        name.swap(joined);
    }
    // Outside names: "ROOT" and "*" are plain names, so an item can never
    // lead out of the target; negative indexes are refused.
    QVSKeyList keys;
    if (!keys.Parse(name.c_str(), QVSKeyList::MODE_OUTSIDE, false, false)) {
        Log() << "[CQVSirrXMLManager: item '" << name << "' skipped]\n" << LogFlushIfEnabled;
        // Remembering the depth passes over the whole subtree. Nothing is pushed for the refused
        // item, and nothing is popped either, because OnElementEnd returns before it reaches
        // EndItem.
        m_skipDepth = m_depth;
        return;
    }
    m_path.Append(keys);
    // One name can hold several steps, so the number of keys is kept for EndItem: POS[2] adds two
    // keys and a plain name adds one.
    m_pushed.push_back(keys.size());
    // The array node is made at once, since an empty array has no values whose writing would
    // create it.
    if (atoi(m_reader->GetAttributeValueSafe("type")) == QVS_ARRAY)
        m_store.QVGeneralStorageMap::SetNodeType(m_path, QVS_ARRAY);
}

void CQVSirrXMLParser::EndItem() {
    // An end without a matching start changes nothing, so it cannot cut keys off the target path
    // at the front of m_path.
    if (m_pushed.empty())
        return;
    for (size_t n = m_pushed.back(); n > 0 && !m_path.empty(); --n)
        m_path.PopBack();
    m_pushed.pop_back();
}

void CQVSirrXMLParser::OnElementEnd(const char* name) {
    if (m_skipDepth >= 0) {
        // Only an end at the depth of the refused item stops the skipping; the ends of elements
        // inside it are passed over.
        if (m_depth == m_skipDepth)
            m_skipDepth = -1;
        return;
    }
    if (m_inObject) {
        ObjectElementEnd(name);
        return;
    }
    if (strcmp(name, "value") == 0)
        EndValue();
    else if (strcmp(name, "item") == 0)
        EndItem();
}

void CQVSirrXMLParser::OnText(const char* text) {
    if (m_skipDepth >= 0)
        return;
    // Text is appended because one value can get it in several pieces, for example around a br
    // element of an old file. Text between the elements, such as the line breaks of the layout, is
    // dropped.
    if (m_inObject ? m_collect : m_inValue)
        m_text += text;
}

// Finds the node that is to hold the last key of m_path, which must not be empty; for a path of
// one key that is the store itself. Neighbouring values share their parent, so the last node found
// is kept with its path and returned without another search. A failed search leaves the cache as
// it was. The alias case of EndValue empties it, because a node that has been replaced would take
// later values where the store no longer finds them.
QVGeneralStorageMap* CQVSirrXMLParser::ParentNode() {
    if (m_path.size() == 1)
        return &m_store;
    QVSKeyList parent;
    parent.TakeHead(m_path, m_path.size() - 1);
    if (m_cacheNode && parent == m_cachePath)
        return m_cacheNode.Get();
    QVSNodePtr node;
    if (!m_store.GetNode(node, true, parent) || !node)
        return nullptr;
    m_cachePath = parent;
    m_cacheNode = node;
    return node.Get();
}

void CQVSirrXMLParser::EndValue() {
    if (!m_inValue)
        return;
    m_inValue = false;
    // The text is taken out and the member cleared before the early returns below, so that no rest
    // of it can run into the next value.
    const CNorqString text = std::move(m_text);
    m_text.clear();
    if (m_path.empty())
        return;
    QVGeneralStorageMap* parent = ParentNode();
    if (!parent)
        return; // the path crosses a value that is no node
    QVSKeyList leaf;
    leaf.PushBack(m_path.Back());
    switch (m_valueType) {
    case QVS_TECHVAL: {
        std::unique_ptr<ITechValue> tech = GetTechValueFactory().Create(
            QVSReadDouble(text.c_str()), m_profile.c_str(), m_unit.c_str());
        // When the factory makes nothing from the number, profile and unit, the entry is simply
        // not set and the import goes on.
        if (tech)
            parent->SetValue(leaf, QVSTechValue(std::move(tech)));
        break;
    }
    case QVS_BOOL:
        // The word is accepted in either case, and so is a number above 0: "TRUE" and "1" give
        // true, "0" and "yes" give false.
        parent->SetValue(leaf, text.CompareNoCase("true") == 0 || QVSReadInt(text.c_str()) > 0);
        break;
    case QVS_INT:
        parent->SetValue(leaf, QVSReadInt(text.c_str()));
        break;
    case QVS_DOUBLE:
        parent->SetValue(leaf, QVSReadDouble(text.c_str()));
        break;
    case QVS_STRING:
        // Strings are the one value type here that was written with backslash escapes, so only
        // they are unescaped.
        parent->SetValueText(leaf, UnescapeStorageText(text));
        break;
    case QVS_JSTYPE:
        parent->SetJsType(leaf, text.CompareNoCase("null") == 0 ? QVSJS_NULL : QVSJS_UNDEFINED);
        break;
    case QVS_ALIAS: {
        // An absolute alias is not bound to the node that holds it and could name a place anywhere
        // in the store, so a file from outside may not set one at all. A refused alias is logged
        // and left out; the rest of the file is still read.
        if (m_outsideFile && (m_absolute == "true" || !AliasStaysInside(text))) {
            Log() << "[CQVSirrXMLManager: alias '" << m_path.ToText() << "' -> '" << text
                  << "' refused: it leads out of '" << m_target << "']\n"
                  << LogFlushIfEnabled;
            break;
        }
        // The parent takes over the new alias only when SetValuePtr succeeds; after a failure it
        // still belongs to this code and is deleted.
        auto* alias = new QVGeneralValue<CQVSAlias>(CQVSAlias(text.c_str(), m_absolute == "true"));
        if (!parent->SetValuePtr(leaf, alias, true))
            delete alias;
        // The alias may have replaced a node on the cached path.
        m_cacheNode.Release();
        m_cachePath.clear();
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Reading objects

namespace {

// The flags of a value's type word that a file sets; the tag's own flags
// and has-value follow from the tag and the text.
constexpr uint32_t kFileFlags =
    ~(CVariant::TYPE_MASK | CVariant::FLAG_OBJECT | CVariant::FLAG_NUMERIC | CVariant::FLAG_HAS_VALUE);

const char* Attr(irr::io::IIrrXMLReader* reader, const char* name) {
    return reader->GetAttributeValueSafe(name);
}

// Gives the object to the receiver under the name; a refused object is
// deleted (the reader made it).
void SetObjectValue(IQVObject* receiver, const char* name, IQVObject* object) {
    if (!object)
        return;
    if (!receiver->SetValue(name, CVariant(object)))
        delete object;
}

} // namespace

// With the target A.B, an alias at A.B itself is held by A, outside the target, and is refused (2
// keys against 2). One at A.B.C is held by A.B and goes on to the check of its text (3 against 2).
// That text must parse, must not be empty and must hold neither the root key nor the star key.
bool CQVSirrXMLParser::AliasStaysInside(const CNorqString& target) const {
    // A relative alias resolves from the node that holds it: that node must
    // be inside the target, and the target text must only walk down.
    if (m_path.size() <= m_targetKeys.size())
        return false;
    QVSKeyList keys;
    if (!keys.Parse(target.c_str(), QVSKeyList::MODE_OUTSIDE, true, false) || keys.empty())
        return false;
    for (int32_t key : keys)
        if (key == QVKEY_ROOT || key == QVKEY_STAR)
            return false;
    return true;
}

// The result is a clone that the caller owns, or null when nothing was found or the reference was
// refused.
IQVObject* CQVSirrXMLParser::LookUpObject(const CNorqString& sto, const CNorqString& name) {
    // The object found belongs to the data server or to its place in the
    // store; the import works on a copy of it.
    IQVObject* found = nullptr;
    if (m_outsideFile && sto != "**DS") {
        // Only objects the file itself put inside the target may be named.
        QVSKeyList keys(m_sessionPrefix.c_str(), true);
        // The reference is completed with the session prefix before it is compared with the
        // target. With the prefix SN5 and the target SN5.POS, the reference POS.X becomes
        // SN5.POS.X and is looked up, while KEY.X becomes SN5.KEY.X and is refused.
        QVSKeyList rest;
        if (!rest.Parse(sto.c_str(), QVSKeyList::MODE_OUTSIDE, true, false) ||
            !m_targetKeys.IsHeadOf(keys + rest)) {
            Log() << "[CQVSirrXMLManager: object reference '" << sto << "' refused: it is outside '"
                  << m_target << "']\n"
                  << LogFlushIfEnabled;
            return nullptr;
        }
        IQVSObject* stored = nullptr;
        if (m_store.GetNode(keys + rest, stored))
            found = dynamic_cast<IQVObject*>(stored);
        return found ? found->Clone() : nullptr;
    }
    // For this word the object is found by its name alone. An outside file may use it as well,
    // since the condition above lets it through.
    if (sto == "**DS") {
        if (IQVObjectFactory* factory = GetQVObjectFactory())
            found = factory->GetCatalogObject(name.c_str());
    } else {
        IQVSObject* stored = nullptr;
        if (m_store.GetNode(JoinStoragePath(m_sessionPrefix, sto), stored))
            found = dynamic_cast<IQVObject*>(stored);
    }
    return found ? found->Clone() : nullptr;
}

// Builds the object from the attributes of the current obj element: as a copy of a referenced
// object when "sto" is given, else new from the factory by its type number. The result is null
// when neither way gives an object. The items inside the element are not read yet;
// ObjectElementEnd adds them one by one.
IQVObject* CQVSirrXMLParser::MakeObject() {
    const int type = atoi(Attr(m_reader, "type"));
    const CNorqString sto = Attr(m_reader, "sto");
    const CNorqString name = Attr(m_reader, "name");
    IQVObjectFactory* factory = GetQVObjectFactory();
    IQVObject* object = nullptr;
    if (!sto.empty())
        object = LookUpObject(sto, name);
    else if (factory)
        object = factory->Create(type);
    if (!object)
        return nullptr;

    switch (type) {
    case QVOBJ_ATTRIBUTE:
    case QVOBJ_TECHVALUE:
    case QVOBJ_TECHVECTOR: {
        const CNorqString opTypeText = Attr(m_reader, "op_type");
        if (!opTypeText.empty()) {
            const int opType = atoi(opTypeText.c_str());
            CNorqString opName = name;
            // The operator normally goes by the object's own name. Type 52 joins two attributes
            // instead, so path "P" and ext "dat" give P_dat, and type 53 falls back to STD when
            // there is no name.
            if (opType == 52)
                opName = CNorqString(Attr(m_reader, "path")) + "_" + Attr(m_reader, "ext");
            else if (opType == 53 && opName.empty())
                opName = "STD";
            const CNorqString opSto = Attr(m_reader, "op_sto");
            IQVObject* op = nullptr;
            if (!opSto.empty())
                op = LookUpObject(opSto, opName);
            else if (factory)
                op = factory->CreateOperator(opType, opName.c_str());
            SetObjectValue(object, "OPERATOR", op);
        }
        // The look-up by name gives null for an absent attribute, unlike the one used through
        // Attr. An absent attribute therefore leaves the object's own setting alone, while an
        // empty one is passed on.
        if (const char* format = m_reader->GetAttributeValueByName("format"))
            object->SetValue("FORMAT", CVariant(format));
        if (const char* flags = m_reader->GetAttributeValueByName("flags"))
            object->SetValue("FLAGS", CVariant(atoi(flags)));
        if (const char* condition = m_reader->GetAttributeValueByName("condition"))
            object->SetValue("CONDITION", CVariant(condition));
        break;
    }
    case QVOBJ_RANGE:
        object->SetValue("SIZE", CVariant(atoi(Attr(m_reader, "size"))));
        object->SetObjectName(name.c_str());
        break;
    case QVOBJ_SESSION:
        // The session comes from the import target and not from the document, so an object read
        // into another session belongs to that one.
        object->SetValue("SESSION_", CVariant(m_sessionPrefix));
        break;
    default:
        break;
    }
    if (m_reader->GetAttributeValueByName("name"))
        object->SetID(name.c_str());
    // The flags of the file are added to those the object already has and clear none: 4 in the
    // object and 1 in the file give 5.
    if (const char* flags = m_reader->GetAttributeValueByName("flags"))
        object->SetSetFlags(object->GetSetFlags() | atoi(flags));
    return object;
}

void CQVSirrXMLParser::ObjectElement(const char* name, bool isEmpty) {
    // In an old file a <br> inside a value is text.
    if (m_oldFile && m_collect && strcmp(name, "br") == 0) {
        m_text += "<br>";
        // Such an element will still report its end. It is counted so that ObjectElementEnd can
        // ignore that end instead of popping an element that was never pushed.
        if (!isEmpty)
            ++m_ignoredBreaks;
        return;
    }
    m_elements.emplace_back(name);
    if (strcmp(name, "obj") == 0) {
        // A null object is pushed too. Its items still have to find their level on the stacks, and
        // whatever they hold is then discarded because there is no receiver.
        m_objects.push_back(MakeObject());
        m_objectVersions.push_back(atoi(Attr(m_reader, "version")));
    } else if (strcmp(name, "item") == 0) {
        m_itemNames.emplace_back(Attr(m_reader, "name"));
    } else if (strcmp(name, "value") == 0) {
        const char* typeText = Attr(m_reader, "type");
        if (!*typeText)
            typeText = Attr(m_reader, "vt_type");
        // The word is read with 64 bits and cut to 32, so it may be written unsigned or negative:
        // 4294967295 and -1 give the same bits.
        const uint32_t word = static_cast<uint32_t>(strtoll(typeText, nullptr, 10));
        CVariant v;
        v.SetType(static_cast<int>(word & CVariant::TYPE_MASK));
        v.SetFlags(word & kFileFlags, true);
        m_variants.push_back(std::move(v));
        m_collect = atoi(Attr(m_reader, "vt_type")) != CVariant::TYPE_OBJECT;
        m_text.clear();
    }
    if (isEmpty)
        ObjectElementEnd(name);
}

void CQVSirrXMLParser::ObjectElementEnd(const char* name) {
    if (m_ignoredBreaks > 0 && strcmp(name, "br") == 0) {
        --m_ignoredBreaks;
        return;
    }
    if (!m_elements.empty())
        m_elements.pop_back();
    if (strcmp(name, "value") == 0) {
        if (!m_variants.empty() && m_variants.back().GetType() != CVariant::TYPE_OBJECT) {
            CVariant& v = m_variants.back();
            // Parsing keeps only some of the object model's flags; the
            // others of the file (a range element's checked mark) come back.
            const uint32_t flags = v.GetTypeWord() & kFileFlags;
            v.ParseText(m_text, v.GetType(), false);
            v.SetFlags(flags & ~CVariant::FLAG_NULL, true);
            // Has-value follows from the text alone: an empty text clears it and any other sets
            // it, whatever parsing has left there.
            v.SetFlags(CVariant::FLAG_HAS_VALUE, !m_text.empty());
        }
        m_text.clear();
        m_collect = false;
    } else if (strcmp(name, "item") == 0) {
        const CNorqString itemName = m_itemNames.empty() ? CNorqString() : m_itemNames.back();
        // The name is popped before the early return below, so that the names stay in step with
        // the nesting of the items even when an item had no value.
        if (!m_itemNames.empty())
            m_itemNames.pop_back();
        if (m_variants.empty())
            return;
        CVariant value = std::move(m_variants.back());
        m_variants.pop_back();
        IQVObject* receiver = m_objects.empty() ? nullptr : m_objects.back();
        // The pointer is needed after SetValue to settle who owns the object: a refused one is
        // deleted, and an accepted one without an owner gets the receiver. It is null for plain
        // values, for which neither step does anything.
        IQVObject* nested = value.GetObject();
        if (!receiver || !receiver->SetValue(itemName.c_str(), value))
            delete nested; // nobody took the object
        else if (nested && !nested->GetOwner(-1))
            // A receiver that keeps the value as it is (a sequence
            // container) owns, and so frees, only objects whose owner it is.
            nested->SetOwner(receiver);
    } else if (strcmp(name, "obj") == 0) {
        if (m_objects.empty())
            return;
        IQVObject* object = m_objects.back();
        const int version = m_objectVersions.back();
        m_objects.pop_back();
        m_objectVersions.pop_back();
        // The object hears of the end only after all its items have been set and before it is
        // handed on, so inner objects are finished before the outer one that receives them.
        if (object)
            object->OnLoaded(version);
        // Objects left on the stack mean that this one was nested. It goes into the open value
        // only when that holds no object yet; a second object in the same value is deleted. The
        // parser stays in object mode.
        if (!m_objects.empty()) {
            // Inside an item of an outer object: the value on top takes it.
            if (!m_variants.empty() && !m_variants.back().GetObject())
                m_variants.back() = CVariant(object);
            else
                delete object;
            return;
        }
        // The object of a store entry: the store owns it from now on.
        if (object && (m_path.empty() || !m_store.SetObject(m_path, object, false)))
            delete object;
        // Only the end of the outermost object leads back to plain items and values. DropObjects
        // then clears what an uneven document may have left on the stacks, so that the next object
        // starts with empty ones.
        m_inObject = false;
        DropObjects();
    }
}

// ---------------------------------------------------------------------------
// File front ends

CQVSirrXMLManager::CQVSirrXMLManager() : m_store(GetGlobalStore()) {}

void CQVSirrXMLManager::ExportFailed(const CNorqString& path, const CNorqString& fileName) {
    RemoveFile(fileName);
    Log() << "[CQVSirrXMLManager: export error, '" << path << "' to '" << fileName << "']\n"
          << LogFlushIfEnabled;
}

bool CQVSirrXMLManager::ExportFile(const CNorqString& path, const CNorqString& fileName,
                                   bool encipher) {
    bool ok;
    if (!encipher) {
        ok = m_store.ExportXMLFile(path, fileName);
    } else {
        int version = 0;
        // A store without this entry writes version 0; the reset holds even if the failed read has
        // touched the variable.
        if (!m_store.GetInt("CATALOG.STORAGE.NQCRYPT_VERSION", version))
            version = 0;
        QVCryptCompress crypt(version);
        UseFileKeyForWriting(crypt);
        ok = crypt.CreateForWrite(fileName) != 0;
        if (ok) {
            // The writer works on crypt through a pointer, so it is declared in the inner block
            // and is gone before crypt is.
            QVCryptWriter writer(&crypt);
            ok = ExportThrough(m_store, path, writer);
        }
    }
    if (!ok)
        ExportFailed(path, fileName);
    return ok;
}

bool CQVSirrXMLManager::ExportGzFile(const CNorqString& path, const CNorqString& fileName) {
    bool ok = false;
    if (gzFile file = OpenGzipFileUtf8(fileName, "wb")) {
        QVzFileWriter writer(file);
        ok = ExportThrough(m_store, path, writer);
    }
    if (!ok)
        ExportFailed(path, fileName);
    return ok;
}

// Tells whether a file lies below the program folder. ImportFile and ImportGzFile treat every
// other file as coming from outside, which limits the aliases and object references it may
// contain. Without a program folder no file counts as the catalogue's.
bool CQVSirrXMLManager::IsCatalogueFile(const CNorqString& fileName) {
    namespace fs = std::filesystem;
    const CNorqString folder = GetApp()->GetProgramFolder();
    if (folder.empty())
        return false;
    std::error_code ec;
    // Links and ".." steps are resolved on both sides before comparing, so a path that only begins
    // with the program folder but leads out of it is judged by where it ends. The weak form also
    // accepts names that do not exist.
    const fs::path file = fs::weakly_canonical(fs::absolute(platform::ResolvePath(fileName), ec), ec);
    const fs::path root = fs::weakly_canonical(fs::absolute(platform::ResolvePath(folder), ec), ec);
    if (ec)
        return false;
    // The closing slash keeps a neighbour with a longer name apart: with /srv/app/ as the prefix,
    // /srv/app2/x does not match.
    std::string prefix = root.string();
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    auto below = [&](const std::string& path) {
        return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
    };
    if (!below(file.string()))
        return false;
    // A temporary folder inside the catalogue folder (its "tmp" alias) holds
    // what came from outside: uploads, downloads. (A temporary folder that
    // is the catalogue folder itself leaves its files the catalogue's.)
    CTmpFiles* tmp = GetApp()->GetTmpFiles();
    return !tmp || !below(tmp->GetTempRootOf(fileName));
}

bool CQVSirrXMLManager::ImportFile(const CNorqString& path, const CNorqString& fileName,
                                   bool decipher) {
    m_store.Delete(path);
    const bool outside = !IsCatalogueFile(fileName);
    auto parse = [&](QVCryptCompress* crypt) {
        // ReadWithFileKeys may run this more than once, with one key after another. Each attempt
        // therefore clears what the one before has stored and starts with a new parser, so that no
        // path or open object is carried over.
        m_store.Delete(path);
        CQVSirrXMLParser parser(m_store, path);
        parser.SetOutsideFile(outside);
        return parser.ParseFile(fileName, crypt);
    };
    bool ok;
    QVCryptCompress crypt(0);
    if (decipher) {
        // The catalogue's file key first, then the default key of older files.
        ok = ReadWithFileKeys(crypt, [&] { return parse(&crypt); });
    } else {
        // An enciphered file is never plain XML, even when its bytes
        // happen to parse as an element.
        ok = !crypt.IsContainerFile(fileName, false) &&
             QVCryptCompress::IsLegacyScrambledFile(fileName) == 0 && parse(nullptr);
    }
    if (!ok) {
        m_store.Delete(path);
        Log() << "[CQVSirrXMLManager: import error, '" << fileName << "' to '" << path << "']\n"
              << LogFlushIfEnabled;
    }
    return ok;
}

bool CQVSirrXMLManager::ImportString(const CNorqString& path, const CNorqString& text) {
    m_store.Delete(path);
    bool ok;
    {
        // The block ends the parser, and with it the cached node and any unfinished objects,
        // before a failed import is deleted from the store.
        CQVSirrXMLParser parser(m_store, path);
        // A text has no file whose place could be checked, so it is held to the limits for outside
        // files.
        parser.SetOutsideFile(true);
        ok = parser.ParseString(text);
    }
    if (!ok)
        m_store.Delete(path);
    return ok;
}

bool CQVSirrXMLManager::ImportGzFile(const CNorqString& path, const CNorqString& fileName) {
    m_store.Delete(path);
    bool ok = false;
    if (gzFile file = OpenGzipFileUtf8(fileName, "rb")) {
        CQVSirrXMLParser parser(m_store, path);
        parser.SetOutsideFile(!IsCatalogueFile(fileName));
        QVzFileReader reader(file);
        ok = parser.ParseStream(reader);
    }
    // Unlike in ImportFile nothing is logged here, so the caller learns of the failure from the
    // result alone.
    if (!ok)
        m_store.Delete(path);
    return ok;
}
