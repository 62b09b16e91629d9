#pragma once
// XML documents in the data store, and plain XML files mapped onto keys.
//
// The document mapping keeps a whole document below a path P so that it can
// be changed with ordinary store operations and written back nearly as it
// was read:
//   P.HEADER       text written before the root element
//   P.AUTO_FORMAT  "true": the writer indents by itself (FRONT/BACK ignored)
//   P.RAW_CONTENT  "true": CONTENT is written without escaping
//   P.XML[i]       the i-th top-level element; below an element E:
//   E.TAGNAME, E.VALUES.<attribute>, E.CONTENT (text of an element without
//   child elements), E.FRONT (text before its start tag), E.BACK (text
//   before its end tag), E.XML[j] (its child elements).
// All entries are strings.
//
// The plain mapping makes element names keys, for data-like XML:
// <r><item>1</item></r> below P gives P.r.item = "1".

#include "foundation/irr_xml.h"
#include "foundation/norq_string.h"
#include "foundation/store.h"

#include <set>
#include <vector>

// Reads the file into the document mapping below the path (entries with the
// same numbers are overwritten, others stay). With upperCase element and
// attribute names are upper-cased. 0 when the file was parsed, else -1. A
// file outside the catalogue folder is read in the outside-file mode.
int ImportStorageXMLDocument(const CNorqString& fileName, const CNorqString& path, bool upperCase);
// The same for a text (through a temporary ".xml" file), always in the
// outside-file mode.
int ImportStorageXMLText(const CNorqString& text, const CNorqString& path, bool upperCase);
// Writes the document held at the path into the file (replacing it); false
// when the file cannot be written completely. A missing path writes an empty
// document.
bool ExportStorageXMLDocument(const CNorqString& fileName, const CNorqString& path);
// The same into a text (through a temporary ".xml" file).
bool ExportStorageXMLText(CNorqString& out, const CNorqString& path);

// The document-mapping reader (CDATA sections, comments and processing
// instructions are dropped).
class QVBasicSAXParser : public irr::io::QVirrXMLParser {
public:
    QVBasicSAXParser(CQVSStore& store, const CNorqString& targetPath, bool upperCase);

    void OnElement(const char* name, bool isEmpty) override;
    void OnElementEnd(const char* name) override;
    void OnText(const char* text) override { m_collected += text; }

    int GetElementCount() const { return m_count; }
    // The outside-file mode, for documents that are not part of the
    // catalogue: a write that an alias in the store would take out of the
    // target is refused with a log line.
    void SetOutsideFile(bool on) { m_outsideFile = on; }

private:
    void Set(const QVSKeyList& keys, const CNorqString& value);

    CQVSStore& m_store;
    QVSKeyList m_target;
    bool m_upperCase;
    bool m_outsideFile = false;
    std::vector<int> m_counters;     // per depth, from -1
    std::vector<QVSKeyList> m_paths; // key path of the open element per depth
    CNorqString m_collected;
    int m_count = 0;
};

// The plain-mapping reader.
class CQVSirrXMLPlainParser : public irr::io::QVirrXMLParser {
public:
    CQVSirrXMLPlainParser(CQVSStore& store, const CNorqString& targetPath, int startLevel,
                          bool attributes, const std::vector<CNorqString>& repeating);

    void OnElement(const char* name, bool isEmpty) override;
    void OnElementEnd(const char* name) override;
    void OnText(const char* text) override;
    // The outside-file mode, as for the document mapping.
    void SetOutsideFile(bool on) { m_outsideFile = on; }

private:
    QVSKeyList ElementPath() const;
    void Set(const QVSKeyList& keys, const CNorqString& value);

    CQVSStore& m_store;
    QVSKeyList m_target;
    bool m_outsideFile = false;
    int m_startLevel;
    bool m_attributes;
    std::set<CNorqString> m_repeating;
    std::vector<CNorqString> m_lastNames; // per depth: the element seen last
    std::vector<int> m_counters;          // per depth: its repeat counter
    std::vector<int32_t> m_keys;          // per depth: the element name's key
    CNorqString m_closedLast;
    CNorqString m_collected;
    int m_level = -1;
    bool m_inElement = false;
    QVSKeyList m_elementPath;
};

// The plain mapping's import options and front end.
class CQVSPlainXMLManager {
public:
    CQVSPlainXMLManager();
    explicit CQVSPlainXMLManager(CQVSStore& store) : m_store(store) {}

    // Elements above this depth (0 the root) are not stored.
    void SetStartLevel(int level) { m_startLevel = level; }
    // With attributes on, attributes become keys below their element and
    // the element's text goes to <element>.CDATA.
    void SetAttributes(bool on) { m_attributes = on; }
    // Names of elements that repeat and become arrays (NAME[0], NAME[1] ...).
    void SetRepeatingNames(const std::vector<CNorqString>& names) { m_repeating = names; }
    // The same from a "|"-separated list.
    void SetRepeatingNames(const CNorqString& list);

    bool ImportFile(const CNorqString& path, const CNorqString& fileName);

private:
    CQVSStore& m_store;
    int m_startLevel = 0;
    bool m_attributes = false;
    std::vector<CNorqString> m_repeating;
};
