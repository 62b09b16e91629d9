/*
 * Maps XML files onto the key tree of the data store and writes such trees back as XML, in two
 * ways. In the document mapping, parser callbacks give each element a numbered path and store its
 * tag, attributes and surrounding text there, and a recursive writer rebuilds the markup from
 * those entries. In the plain mapping the element names themselves become keys, and a second
 * recursive writer turns keys back into elements. Both parsers carry state from one callback to
 * the next, so each import builds a new one and sets its outside-file mode before ParseFile. Their
 * writes pass through SetBelowTarget, which applies that mode.
 */
#include "foundation/xml_document.h"

#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/key_hash.h"
#include "foundation/log_file.h"
#include "foundation/nesting_limit.h"
#include "foundation/qv_file_callbacks.h"
#include "foundation/storage_xml.h"
#include "foundation/tmp_files.h"

namespace {

// A key for a name from a document: registered, and always one key, so that
// no character of the name ("." "[" "ROOT" "*") can change the path.
int32_t NameKey(const CNorqString& name) {
    return GetKeyRegistry()->Intern(name);
}

// Works on a copy, so a caller can derive several sibling paths from one base. The name is
// interned as a single key and is not split at dots.
QVSKeyList Child(const QVSKeyList& base, const char* name) {
    QVSKeyList keys = base;
    keys.PushBack(GetKeyRegistry()->Intern(name));
    return keys;
}

// Bytes outside a to z are left alone, so multi-byte UTF-8 sequences in a name stay intact and
// only its ASCII letters change.
void MakeUpperAscii(CNorqString& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

// Used both as the HEADER of an imported document and as the first line of a plain export.
constexpr char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A value of an imported document, written at keys below the target. The
// names of a document are single keys, so only an alias already in the
// store can take a write elsewhere; for a document from outside the
// catalogue a write whose walk below the target meets an alias that leads
// out of it is refused with a log line, as a request name would be.
void SetBelowTarget(CQVSStore& store, const QVSKeyList& target, const QVSKeyList& keys,
                    const CNorqString& value, bool outside) {
    if (outside) {
        // The keys start with the target's own keys, which are removed so that only the walk below
        // the target is judged. With a target of 2 keys, P.q.XML[0].TAGNAME leaves XML[0].TAGNAME.
        // An alias within the target path itself is the caller's choice and is not refused here.
        QVSKeyList below = keys;
        for (size_t n = target.size(); n > 0 && !below.empty(); --n)
            below.PopFront();
        if (store.AliasLeavesBase(target, below)) {
            Log() << "[IMPORT XML: '" << keys.ToText() << "' refused: an alias leads out of '"
                  << target.ToText() << "']\n"
                  << LogFlushIfEnabled;
            return;
        }
    }
    store.SetString(keys, value);
}

} // namespace

// ---------------------------------------------------------------------------
// Document mapping: reading

QVBasicSAXParser::QVBasicSAXParser(CQVSStore& store, const CNorqString& targetPath, bool upperCase)
    : m_store(store), m_target(targetPath.c_str(), true), m_upperCase(upperCase) {}

void QVBasicSAXParser::Set(const QVSKeyList& keys, const CNorqString& value) {
    SetBelowTarget(m_store, m_target, keys, value, m_outsideFile);
}

// Numbers the element among its siblings, builds its path from the parent's path, and stores tag
// and attributes at once. The element's text is not known yet; it gathers in m_collected until the
// next start or end tag decides where it belongs.
void QVBasicSAXParser::OnElement(const char* name, bool isEmpty) {
    const size_t d = static_cast<size_t>(m_depth < 0 ? 0 : m_depth);
    ++m_count;
    if (m_counters.size() < d + 1)
        m_counters.resize(d + 1, -1);
    // Cutting off the deeper counters makes the children of this element start again at 0. For
    // <r><a><x/></a><b><y/></b></r> the counters run [0], [0,0], [0,0,0], [0,1], [0,1,0], so y
    // lands at XML[0].XML[1].XML[0].
    m_counters.resize(d + 1);
    ++m_counters[d];
    // P.XML[c0].XML[c1]...XML[cd]
    QVSKeyList keys = d == 0 ? m_target : m_paths[d - 1];
    keys = Child(keys, "XML");
    keys.PushBack(m_counters[d]);
    // The path must be kept, since children at depth d + 1 build on it and OnElementEnd stores the
    // closing text under it.
    m_paths.resize(d + 1);
    m_paths[d] = keys;

    // Text still pending at a start tag stood before that tag, so it belongs to this element and
    // not to its parent. It must be cleared here, or it would be stored again at the next tag.
    if (!m_collected.empty()) {
        Set(Child(keys, "FRONT"), m_collected);
        m_collected.clear();
    }
    CNorqString tag = name;
    if (m_upperCase)
        MakeUpperAscii(tag);
    Set(Child(keys, "TAGNAME"), tag);
    const QVSKeyList values = Child(keys, "VALUES");
    for (int i = 0; i < m_reader->GetAttributeCount(); ++i) {
        CNorqString attribute = m_reader->GetAttributeName(i);
        if (m_upperCase)
            MakeUpperAscii(attribute);
        QVSKeyList at = values;
        at.PushBack(NameKey(attribute));
        Set(at, m_reader->GetAttributeValue(i));
    }
    if (isEmpty)
        OnElementEnd(name);
}

void QVBasicSAXParser::OnElementEnd(const char*) {
    if (m_collected.empty())
        return;
    const size_t d = static_cast<size_t>(m_depth < 0 ? 0 : m_depth);
    if (d < m_paths.size()) {
        // A deeper counter exists when a child element started.
        const bool hasChildren = m_counters.size() > d + 1;
        // In <a>x<b/>y</a>, "x" has already become the FRONT of b, and the start of b left a
        // counter deeper than a's, so "y" becomes the BACK of a. In <a>x</a> there is no deeper
        // counter and "x" is the CONTENT.
        Set(Child(m_paths[d], hasChildren ? "BACK" : "CONTENT"), m_collected);
    }
    m_collected.clear();
}

namespace {

// Returns 0 or -1 from the parser's result. The callbacks write straight into the store, so after
// a failed parse the entries stored up to that point remain.
int ImportDocument(const CNorqString& fileName, const CNorqString& path, bool upperCase,
                   bool outside) {
    Log() << "IMPORT XML: source file=" << fileName << "  target=" << path << "\n"
          << LogFlushIfEnabled;
    CQVSStore& store = GetGlobalStore();
    const QVSKeyList target(path.c_str(), true);
    // These three entries are written before parsing. HEADER is the fixed text, not the file's own
    // declaration, and AUTO_FORMAT "true" makes a later export indent by depth until the entry is
    // changed, although FRONT and BACK are stored as well.
    store.SetString(Child(target, "HEADER"), kHeader);
    store.SetString(Child(target, "AUTO_FORMAT"), "true");
    store.SetString(Child(target, "RAW_CONTENT"), "false");
    QVBasicSAXParser parser(store, path, upperCase);
    parser.SetOutsideFile(outside);
    const bool ok = parser.ParseFile(fileName);
    Log() << "xml nodes #" << parser.GetElementCount() << "\n" << LogFlushIfEnabled;
    return ok ? 0 : -1;
}

} // namespace

int ImportStorageXMLDocument(const CNorqString& fileName, const CNorqString& path, bool upperCase) {
    return ImportDocument(fileName, path, upperCase, !CQVSirrXMLManager::IsCatalogueFile(fileName));
}

// The parser reads from files, so the text takes a detour through one. The file is deleted on the
// write-failure path as well as after the import, whatever the result.
int ImportStorageXMLText(const CNorqString& text, const CNorqString& path, bool upperCase) {
    CTmpFiles* tmp = GetApp()->GetTmpFiles();
    CNorqString file;
    tmp->CreateTempFileName(file, "xml");
    if (file.empty() || !WriteBufferToFile(file, text.data(), text.size())) {
        Log() << "[ImportStorageXMLText: no temporary file]\n" << LogFlushIfEnabled;
        if (!file.empty())
            tmp->DeleteTempFile(file);
        return -1;
    }
    // A text has no place in the catalogue folder: it is read as from outside.
    const int result = ImportDocument(file, path, upperCase, true);
    tmp->DeleteTempFile(file);
    return result;
}

// ---------------------------------------------------------------------------
// Document mapping: writing

namespace {

// Lives for one export only: it holds references to the store and the output buffer and owns
// neither. The two options stay fixed for the whole document.
class CDocumentWriter {
public:
    CDocumentWriter(CQVSStore& store, CBigNorqStringBuffer& out, bool autoFormat, bool raw)
        : m_store(store), m_out(out), m_autoFormat(autoFormat), m_raw(raw) {}

    // The elements of the array at `list` (an E.XML node) at depth t.
    void Elements(const QVSKeyList& list, int t);
    int GetCount() const { return m_count; }

private:
    bool Text(const QVSKeyList& keys, const char* name, CNorqString& out) {
        return m_store.GetString(Child(keys, name), out);
    }
    CNorqString Indent(int t) const { return "\n" + CNorqString(static_cast<size_t>(t), '\t'); }

    CQVSStore& m_store;
    CBigNorqStringBuffer& m_out;
    bool m_autoFormat;
    bool m_raw;
    int m_count = 0;
};

// Writes each entry of the list as one element and calls itself for that entry's own XML list. A
// missing list writes nothing, which is how an empty path gives an empty document. Past the
// nesting limit the children are left out, while the parent's tags are still written.
void CDocumentWriter::Elements(const QVSKeyList& list, int t) {
    QVSNodePtr node;
    CNestingLevel level;
    if (!level.Allowed() || !m_store.GetNode(node, false, list) || !node)
        return;
    for (const auto& entry : node->GetEntries()) {
        QVSKeyList e = list;
        e.PushBack(entry.first);
        ++m_count;
        CNorqString tag, content, front, back;
        Text(e, "TAGNAME", tag);
        const bool hasContent = Text(e, "CONTENT", content);
        // RAW_CONTENT affects element text only; attribute values are escaped in either mode.
        if (hasContent && !m_raw)
            content.EscapeXml();
        bool hasBack = false;
        if (m_autoFormat) {
            // Front and back are the same line break and tabs, so the end tag lines up with its
            // start tag: at t = 1 both are a newline and one tab. Back is used only when there are
            // children, which keeps <a>text</a> on one line.
            front = Indent(t);
            back = front;
            hasBack = true;
        } else {
            Text(e, "FRONT", front);
            hasBack = Text(e, "BACK", back);
        }
        m_out << front << "<" << tag;
        QVSNodePtr values;
        if (m_store.GetNode(values, false, Child(e, "VALUES")) && values) {
            QVStringtable* registry = GetKeyRegistry();
            for (const auto& [key, value] : values->GetEntries()) {
                CNorqString text;
                value->ToText(text);
                m_out << " " << registry->GetName(key) << "=\"" << text.EscapeXml() << "\"";
            }
        }
        const QVSKeyList children = Child(e, "XML");
        const bool hasChildren = m_store.GetCount(children) > 0;
        // Children take precedence: when an XML list has entries, a CONTENT entry beside it is not
        // written. An element with neither gets the short form <a/>.
        if (!hasChildren && !hasContent) {
            m_out << "/>";
        } else if (!hasChildren) {
            m_out << ">" << content << "</" << tag << ">";
        } else {
            m_out << ">";
            Elements(children, t + 1);
            if (hasBack)
                m_out << back;
            m_out << "</" << tag << ">";
        }
    }
}

// A flag that is missing or cannot be read as a bool counts as off.
bool BoolText(CQVSStore& store, const QVSKeyList& keys) {
    bool on = false;
    return store.GetBool(keys, on) && on;
}

} // namespace

bool ExportStorageXMLDocument(const CNorqString& fileName, const CNorqString& path) {
    Log() << "EXPORT XML: source=" << path << "  target file=" << fileName << "\n"
          << LogFlushIfEnabled;
    CQVSStore& store = GetGlobalStore();
    const QVSKeyList base(path.c_str(), true);
    QVFileWriter writer(fileName);
    int count = 0;
    const bool ok = WriteThroughSink(writer, [&](CBigNorqStringBuffer& out) {
        CNorqString header;
        store.GetString(Child(base, "HEADER"), header);
        // Line ends after the header are removed because the first element brings its own: with
        // automatic formatting its front at depth 0 is a newline, and a stored header ending in
        // one would give an empty line.
        while (!header.empty() && (header.back() == '\r' || header.back() == '\n'))
            header.pop_back();
        out << header;
        CDocumentWriter doc(store, out, BoolText(store, Child(base, "AUTO_FORMAT")),
                            BoolText(store, Child(base, "RAW_CONTENT")));
        doc.Elements(Child(base, "XML"), 0);
        // Copied out through the captured reference, since the writer object ends with the
        // callback but the count is logged afterwards.
        count = doc.GetCount();
        return true;
    });
    Log() << "xml nodes #" << count << "\n" << LogFlushIfEnabled;
    if (!ok)
        Log() << "[ExportStorageXMLDocument: cannot write '" << fileName << "']\n"
              << LogFlushIfEnabled;
    return ok;
}

bool ExportStorageXMLText(CNorqString& out, const CNorqString& path) {
    out.clear();
    CTmpFiles* tmp = GetApp()->GetTmpFiles();
    CNorqString file;
    tmp->CreateTempFileName(file, "xml");
    if (file.empty())
        return false;
    // The file is read back only after a successful export, and it is deleted in both cases. Out
    // was emptied at the start, so a failed export leaves it empty.
    bool ok = ExportStorageXMLDocument(file, path) && ReadFileToString(file, out);
    tmp->DeleteTempFile(file);
    return ok;
}

// ---------------------------------------------------------------------------
// Plain mapping: reading

CQVSirrXMLPlainParser::CQVSirrXMLPlainParser(CQVSStore& store, const CNorqString& targetPath,
                                             int startLevel, bool attributes,
                                             const std::vector<CNorqString>& repeating)
    : m_store(store), m_target(targetPath.c_str(), true), m_startLevel(startLevel),
      m_attributes(attributes), m_repeating(repeating.begin(), repeating.end()) {}

void CQVSirrXMLPlainParser::Set(const QVSKeyList& keys, const CNorqString& value) {
    SetBelowTarget(m_store, m_target, keys, value, m_outsideFile);
}

// Builds the path from the start level down to the current element. A counter of 0 means the name
// does not repeat and adds no index; a counter n adds index n - 1. With start level 1, the second
// repeating item in <r> gives target.item[1], without r.
QVSKeyList CQVSirrXMLPlainParser::ElementPath() const {
    QVSKeyList keys = m_target;
    for (int d = m_startLevel < 0 ? 0 : m_startLevel; d <= m_level; ++d) {
        keys.PushBack(m_keys[d]);
        if (m_counters[d] != 0)
            keys.PushBack(m_counters[d] - 1);
    }
    return keys;
}

// Opens a level, settles the element's key and index, and stores its attributes if wanted. Dots in
// the name become underscores before anything else, so a repeating name has to be listed in that
// form: "a_b" for an element <a.b>.
void CQVSirrXMLPlainParser::OnElement(const char* rawName, bool isEmpty) {
    CNorqString name = rawName;
    name.Replace('.', '_');
    ++m_level;
    const size_t d = static_cast<size_t>(m_level);
    if (m_lastNames.size() < d + 1) {
        m_lastNames.resize(d + 1);
        m_counters.resize(d + 1, 0);
        m_keys.resize(d + 1, 0);
    }
    if (m_repeating.count(name)) {
        // Counts an unbroken run of siblings with the same name: the first sets 1 (index 0), and
        // each that directly follows the end of the previous one adds 1. Another element in
        // between ends the run.
        if (m_lastNames[d] != name || m_closedLast != name)
            m_counters[d] = 1;
        else
            ++m_counters[d];
    } else {
        m_counters[d] = 0;
    }
    m_lastNames[d] = name;
    m_keys[d] = NameKey(name);
    if (m_level >= m_startLevel) {
        m_elementPath = ElementPath();
        if (m_attributes) {
            for (int i = 0; i < m_reader->GetAttributeCount(); ++i) {
                CNorqString value = m_reader->GetAttributeValue(i);
                value.Trim();
                QVSKeyList at = m_elementPath;
                at.PushBack(NameKey(m_reader->GetAttributeName(i)));
                Set(at, value);
            }
        }
    }
    // Text collected before a child's start tag is dropped here, as only elements without child
    // elements keep text in this mapping.
    m_closedLast.clear();
    m_collected.clear();
    m_inElement = true;
    if (isEmpty)
        OnElementEnd(rawName);
}

void CQVSirrXMLPlainParser::OnText(const char* text) {
    // After an end tag m_inElement is false, so the white space between elements and any text
    // following a child is ignored.
    if (m_inElement && m_level >= m_startLevel)
        m_collected += text;
}

void CQVSirrXMLPlainParser::OnElementEnd(const char* rawName) {
    CNorqString name = rawName;
    name.Replace('.', '_');
    m_closedLast = name;
    // True only when no child element came in between, so m_elementPath still belongs to the
    // element being closed. Without attributes an empty element is stored as an empty text; with
    // attributes CDATA is written only for text that is not empty after trimming.
    if (m_inElement && m_level >= m_startLevel) {
        CNorqString text = m_collected;
        text.Trim();
        if (!m_attributes)
            Set(m_elementPath, text);
        else if (!text.empty())
            Set(Child(m_elementPath, "CDATA"), text);
    }
    // The children of the closed element must not count as earlier siblings of the next parent's
    // children, so the name remembered one level down is forgotten. At level -1 this index is 0,
    // hence still valid.
    const size_t deeper = static_cast<size_t>(m_level + 1);
    if (deeper < m_lastNames.size())
        m_lastNames[deeper].clear();
    if (m_level >= 0)
        --m_level;
    m_inElement = false;
}

CQVSPlainXMLManager::CQVSPlainXMLManager() : m_store(GetGlobalStore()) {}

// Replaces the earlier names instead of adding to them.
void CQVSPlainXMLManager::SetRepeatingNames(const CNorqString& list) {
    m_repeating.clear();
    list.Split('|', m_repeating, false);
}

// The options are handed to a new parser on each call, so changing them later affects only later
// imports, and no counters carry over between files.
bool CQVSPlainXMLManager::ImportFile(const CNorqString& path, const CNorqString& fileName) {
    CQVSirrXMLPlainParser parser(m_store, path, m_startLevel, m_attributes, m_repeating);
    parser.SetOutsideFile(!CQVSirrXMLManager::IsCatalogueFile(fileName));
    return parser.ParseFile(fileName);
}

// ---------------------------------------------------------------------------
// Plain mapping: writing

namespace {

class CPlainWriter {
public:
    explicit CPlainWriter(CBigNorqStringBuffer& out) : m_out(out) {}

    // The entry under its element name (a name handed down by an array, or
    // the key's own name).
    void Entry(int32_t key, IQVGeneralValue* value, const CNorqString* handedDown) {
        CNestingLevel level;
        if (!level.Allowed())
            return;
        const CNorqString name = handedDown ? *handedDown : KeyName(key);
        const int type = value->GetType();
        if (type == QVS_MAP || type == QVS_ARRAY) {
            QVGeneralStorageMap* node = static_cast<QVSNodeValue*>(value)->Node();
            // An array has no element of its own; its name goes down to the entries. With item[0]
            // = 1 and item[1] = 2 this writes <item>1</item> and <item>2</item>. Nested arrays
            // pass the same name further down. An empty array falls through and is written as an
            // empty element.
            if (type == QVS_ARRAY && node && node->size() > 0) {
                for (const auto& [k, child] : node->GetEntries())
                    Entry(k, child.get(), &name);
                return;
            }
            m_out << "<" << name << ">\n";
            if (node)
                Children(*node);
            m_out << "</" << name << ">\n";
            return;
        }
        m_out << "<" << name << ">" << LeafText(value) << "</" << name << ">\n";
    }
    void Children(QVGeneralStorageMap& node) {
        for (const auto& [k, child] : node.GetEntries())
            Entry(k, child.get(), nullptr);
    }
    // A value that cannot be turned into text gives an empty element rather than ending the
    // export.
    static CNorqString LeafText(IQVGeneralValue* value) {
        CNorqString text;
        if (!value->ToText(text))
            return CNorqString();
        CNorqString escaped = EscapeStorageText(text);
        RepairUtf8(escaped);
        return escaped;
    }

private:
    static CNorqString KeyName(int32_t key) {
        // Keys from 0 up are array indices and are written as digits; negative keys are names held
        // by the registry.
        if (key >= 0)
            return CNorqString(std::to_string(key));
        return GetKeyRegistry()->GetName(key);
    }
    CBigNorqStringBuffer& m_out;
};

} // namespace

bool CQVSStore::ExportPlainXML(const QVSPathArg& path, CBigNorqStringBuffer& out) {
    QVSKeyList keys = path.Keys();
    IQVGeneralValue* value = keys.empty() ? nullptr : FindPathCopy(keys, nullptr, false, false);
    // An empty path means the whole store and is no error. Past this check a null value can only
    // stand for that case. For a path not found, nothing has been added to out yet.
    if (!keys.empty() && !value) {
        Log() << "CQVSStore::ExportXML(): Error: " << path.Text() << " not found.\n"
              << LogFlushIfEnabled;
        return false;
    }
    out << kHeader << "\n";
    CPlainWriter writer(out);
    // The entry itself has no element of its own.
    if (!value) {
        writer.Children(*this);
    } else if (value->GetType() == QVS_MAP || value->GetType() == QVS_ARRAY) {
        if (QVGeneralStorageMap* node = static_cast<QVSNodeValue*>(value)->Node()) {
            if (value->GetType() == QVS_ARRAY && node->size() > 0) {
                // The entries of an array take the last key of the path as element name: exporting
                // P.item writes a series of <item> elements.
                const CNorqString name = path.Keys().empty()
                                             ? CNorqString()
                                             : GetKeyRegistry()->GetName(path.Keys().Back());
                for (const auto& [k, child] : node->GetEntries())
                    writer.Entry(k, child.get(), &name);
            } else {
                writer.Children(*node);
            }
        }
    } else {
        out << CPlainWriter::LeafText(value);
    }
    return true;
}

// The path is looked up inside the callback, so a missing entry is reported to WriteThroughSink
// through the callback's false result.
bool CQVSStore::ExportPlainXMLFile(const QVSPathArg& path, const CNorqString& fileName) {
    QVFileWriter writer(fileName);
    return WriteThroughSink(writer,
                            [&](CBigNorqStringBuffer& out) { return ExportPlainXML(path, out); });
}
