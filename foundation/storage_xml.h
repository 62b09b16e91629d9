#pragma once
// Storage XML: any sub-tree of the data store as an XML file, and back.
//
// The document is the store's own dialect: nested <item> elements named by
// the keys, <value> elements carrying the store's type codes, and <obj>
// elements of object-model objects (written by the store's serializer).
// Other installations read these files, so the bytes are fixed:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <data path="A" version="2.4" build="2291">
//   <item name="B">
//   <value type="5">5</value>
//   </item>
//   <item name="LINK">
//   <value type="30" absolute="false">B</value></item>
//   </data>
//
// A file is plain, gzip-compressed or an enciphered container.

#include "foundation/irr_xml.h"
#include "foundation/norq_string.h"
#include "foundation/store.h"
#include "foundation/variant_value.h"

#include <functional>
#include <vector>

class IQVObject;
class IQVWriteCallback;

// Writes a document through a sink: `write` fills a text buffer bound to the
// sink, which is then flushed and closed. True when `write` succeeded and
// the sink saw no error, also none at its close.
bool WriteThroughSink(IQVWriteCallback& sink,
                      const std::function<bool(CBigNorqStringBuffer&)>& write);

// String values and item names: "&" "&amp;", '"' "&quot;", "<" "&lt;",
// ">" "&gt;", a backslash two backslashes, CR "\r" and LF "\n" (in this
// order), so no raw line break stands in the file.
CNorqString EscapeStorageText(const CNorqString& text);
// The reverse of the backslash forms (the XML reader has already replaced
// the entities): "\\" a backslash, "\n" LF, "\r" CR; a backslash before any
// other character stays with it, and one at the very end stays.
CNorqString UnescapeStorageText(const CNorqString& text);

// The reader of one import into a target path of a store.
class CQVSirrXMLParser : public irr::io::QVirrXMLParser {
public:
    CQVSirrXMLParser(CQVSStore& store, const CNorqString& targetPath);
    ~CQVSirrXMLParser() override;

    void OnElement(const char* name, bool isEmpty) override;
    void OnElementEnd(const char* name) override;
    void OnText(const char* text) override;
    void OnCData(const char* text) override { OnText(text); }

    const CNorqString& GetFileVersion() const { return m_version; }
    const CNorqString& GetFileBuild() const { return m_build; }
    // A file without a build number, or one below 80.
    bool IsOldFile() const { return m_oldFile; }
    const CNorqString& GetSessionPrefix() const { return m_sessionPrefix; }
    // The outside-file mode, for files that are not part of the catalogue:
    // absolute aliases, aliases at the target itself (they would lead to its
    // parent) or with "ROOT", "*" or a negative index in their target, and
    // object references ("sto") outside the target are refused with a log
    // line; the rest of the file is imported.
    void SetOutsideFile(bool on) { m_outsideFile = on; }
    // Parses the bytes of a stream (a gzip file); the stream is closed.
    bool ParseStream(IQVReadCallback& stream) { return ParseCallback(stream); }

private:
    void StartItem();
    void EndItem();
    void EndValue();
    // The node that takes the value at the last key of the current path.
    QVGeneralStorageMap* ParentNode();
    void ObjectElement(const char* name, bool isEmpty);
    void ObjectElementEnd(const char* name);
    IQVObject* MakeObject();
    // The object that "sto" names: a copy of the data server's catalogue
    // object for "**DS", else of the object in the store at the session
    // prefix joined with the text.
    IQVObject* LookUpObject(const CNorqString& sto, const CNorqString& name);
    // Outside-file mode: true when an alias at the current path with this
    // target text stays inside the target.
    bool AliasStaysInside(const CNorqString& target) const;
    void DropObjects();

    CQVSStore& m_store;
    CNorqString m_target;
    QVSKeyList m_path;
    QVSKeyList m_targetKeys;
    bool m_outsideFile = false;
    CNorqString m_sessionPrefix;
    // How many keys each open <item> added to the path.
    std::vector<size_t> m_pushed;
    // The depth of an item whose name was refused; everything inside it is
    // skipped (-1: none).
    int m_skipDepth = -1;

    bool m_inValue = false;
    int m_valueType = 0;
    CNorqString m_text, m_unit, m_profile, m_absolute;

    CNorqString m_version, m_build;
    bool m_oldFile = true;

    QVSKeyList m_cachePath;
    QVSNodePtr m_cacheNode;

    // Object reading.
    bool m_inObject = false;
    bool m_collect = false;
    int m_ignoredBreaks = 0;
    std::vector<CNorqString> m_elements;
    std::vector<CNorqString> m_itemNames;
    std::vector<CVariant> m_variants;
    std::vector<IQVObject*> m_objects; // owned until handed over
    std::vector<int> m_objectVersions;
};

// The file front ends over a store (the global store by default).
class CQVSirrXMLManager {
public:
    CQVSirrXMLManager();
    explicit CQVSirrXMLManager(CQVSStore& store) : m_store(store) {}

    // Exports the entry at the path into a plain file, or with encipher into
    // a container of the version in CATALOG.STORAGE.NQCRYPT_VERSION (0, the
    // container's 1, when missing) under the default key. On failure the
    // file is deleted and a log line written.
    bool ExportFile(const CNorqString& path, const CNorqString& fileName, bool encipher);
    // The same into a gzip file.
    bool ExportGzFile(const CNorqString& path, const CNorqString& fileName);
    // Replaces the entry at the path (an alias there is replaced itself, not
    // its target) by the file's sub-tree. With decipher, containers and
    // legacy scrambled files are read through the default key, other files
    // as they are; without it those two forms fail. On failure the entry is
    // deleted again and a log line written. A file outside the catalogue
    // folder is read in the parser's outside-file mode.
    bool ImportFile(const CNorqString& path, const CNorqString& fileName, bool decipher);
    // The same from a gzip file (no log line on failure).
    bool ImportGzFile(const CNorqString& path, const CNorqString& fileName);
    // The same from a text (no log line on failure). A text has no place in
    // the catalogue folder: it is always read in the outside-file mode.
    bool ImportString(const CNorqString& path, const CNorqString& text);

    // True when the file lies inside the catalogue folder (the program
    // folder) and not in the temporary folder: its aliases and references
    // are the catalogue's own.
    static bool IsCatalogueFile(const CNorqString& fileName);

private:
    void ExportFailed(const CNorqString& path, const CNorqString& fileName);
    CQVSStore& m_store;
};
