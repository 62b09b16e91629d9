// RTFTemplate: fills RTF documents from templates.
//
// A template is an ordinary RTF file with placeholders $name$ or
// $name:format$. Values come from the catalogue's table of external
// variables (QVTR_EXTERNAL_VARS, else EXTERNAL_VARS, of the default
// database), the session's part of the data store, the form values posted
// with the request, or the translation tables. Table rows that hold the
// iterator marker "$*:NAME$" are copied once per parseAndReplace call,
// rows can be removed when a value is missing or a condition is false,
// pictures are embedded or linked, and values are formatted and turned from
// light HTML markup into RTF. Documents can be appended to each other and
// written to files.
//
// Every template belongs to one session: its base path is the session's key
// in the data store. Failures are reported by log lines beginning with
// "[RTFTemplate: " and by false results.
#pragma once

#include "foundation/norq_string.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class RTFTemplate {
public:
    using PostedValues = std::map<CNorqString, CNorqString>;

    // posted may be null; the template does not own it.
    RTFTemplate(const CNorqString& basePath, PostedValues* posted);
    virtual ~RTFTemplate();
    RTFTemplate(const RTFTemplate& other);
    RTFTemplate& operator=(const RTFTemplate& other);

    // The document; with complete every picture reference is replaced by
    // its picture group.
    CNorqString getDoc(bool complete) const;
    CNorqString getDocText(bool complete) const { return getDoc(complete); }
    // The text becomes the document; "$*$" becomes "$*:$".
    void setDoc(const CNorqString& text);
    // The file (up to its first zero byte) becomes the document; false
    // with a log line when it cannot be read (the document is then empty).
    bool read(const CNorqString& fileName);
    // read, then only the body between the groups that hold "$__start__$"
    // and "$__end__$" stays; false (document whole) when a marker is missing.
    bool readTemplate(const CNorqString& fileName);
    // One pass: iterator rows of the marker "$*:<name>$" copied once, then
    // every placeholder replaced. Always true.
    bool parseAndReplace(const CNorqString& iteratorName);
    // The document of one parseAndReplace per step, where prepare(step)
    // runs before each step and sets what it reads (such as the store
    // alias of the current item). Only the first step scans the document;
    // the later ones fill fresh copies of the iterator rows, which are
    // joined in front of their rows at the end, so the work grows with the
    // rows filled. Text filled by an earlier step is not scanned again.
    // Always true.
    bool parseAndReplaceEach(const CNorqString& iteratorName, size_t steps,
                             const std::function<void(size_t)>& prepare);
    void reserve(unsigned) {}
    // With clearDocument the document is emptied; the picture byte count
    // always becomes 0.
    void clear(bool clearDocument);
    void setLanguageID(const CNorqString& language) { m_language = language; }
    void setKillTabRowOnUndefinedValue(bool on) { m_killRowOnUndefined = on; }
    void setFormat(bool rtfMode) { m_rtfMode = rtfMode; }
    bool GetFormat() const { return m_rtfMode; }
    // Writes the document with its pictures; false with a log line when the
    // file cannot be opened or a write is short.
    bool write(const CNorqString& fileName) { return WriteToFile(fileName); }
    bool WriteToFile(const CNorqString& fileName);
    // In RTF mode removes every row that still holds "$*:". Always true.
    bool killTabRowIterators();
    // Replaces the first occurrence; false when there is none.
    bool replace(const CNorqString& search, const CNorqString& replacement);
    // Joins the other document behind this one (after a page break and the
    // text when given).
    void append(const RTFTemplate& other, bool pageBreak, const CNorqString& text);
    void setPriceReplace(const CNorqString& text) { m_priceReplace = text; }
    void SetPostedValues(PostedValues* posted) { m_posted = posted; }
    // Unbalanced braces: a log line, and every brace becomes a blank.
    static void checkAndCorrectSyntax(CNorqString& text);
    // Every 8-bit escape \'xx of the document (Windows-1252) becomes a
    // Unicode escape.
    void CharCodesToUnicode();

    // ---- the steps, reachable for the pictures and for tests ------------
    // Applies a format to a value (the format is lower-cased and may be
    // replaced by a store text). False only for a failed embedded picture.
    bool FormatValue(CNorqString& value, CNorqString& format);
    // The value as it goes into the document: translated, converted to RTF
    // and enclosed in a group. posted marks a value typed by a user, whose
    // backslashes are doubled and whose "<rtf>" stays text.
    CNorqString ConvertValue(const CNorqString& value, bool convert, bool posted);
    // The value of a conditional expression or variable name.
    CNorqString EvaluateExpression(const CNorqString& expression);
    static size_t FindComparisonOperator(const CNorqString& text);
    const CNorqString& GetDocument() const { return m_document; }
    bool IsUtf8Output() const { return m_utf8Output; }
    bool HasCurrentTable() const { return m_currentTable; }
    uint32_t GetEmbeddedPictureBytes() const { return m_pictureBytes; }
    const std::map<CNorqString, CNorqString>& GetLinkedPictures() const { return m_linked; }

    // Picture references stand in the document for picture groups kept in
    // files of the temporary folder.
    static constexpr const char* kRefPrefix = "{docitemref#";

private:
    struct ExternalVariable {
        CNorqString context, variable, format, flag;
    };
    struct PictureHeader {
        CNorqString blip, header;
    };
    class Scan;

    void LoadExternalVariables();
    bool ResolveStarReference(CNorqString& text) const;
    bool GetStoreValue(CNorqString& value, const CNorqString& context,
                       const CNorqString& variable, CNorqString format);
    CNorqString EvaluateAt(const CNorqString& expression, int depth);
    CNorqString Translate(const CNorqString& text) const;
    bool FormatPrice(CNorqString& value);
    void FormatNumber(CNorqString& value, const CNorqString& format);

    // Rows over the whole document (iterator rows, killTabRowIterators).
    bool FindRow(size_t p, size_t& start, size_t& end) const;
    size_t RemoveRowAt(size_t p);
    size_t ExpandIteratorRow(size_t p);
    // The placeholder pass over the text (the document or a row copy).
    void ReplacePlaceholders(CNorqString& text);
    bool FindNextPlaceholder(CNorqString& name, size_t& pos, size_t& length,
                             const CNorqString& search) const;
    CNorqString GetBody() const;
    void AppendChunks(CNorqString& out, const CNorqString* pictureFolder) const;

    // Pictures.
    bool FormatPicture(CNorqString& value, const CNorqString& format);
    bool ApplyPictureOperations(CNorqString& path, const CNorqString& options);
    CNorqString GetPictureHeader(const CNorqString& path, CNorqString& header, int scale);
    bool PreparePictureFolder(const CNorqString& fileName, CNorqString& folder) const;

    std::map<CNorqString, ExternalVariable> m_externals;
    CNorqString m_basePath;
    PostedValues* m_posted;
    CNorqString m_language;
    CNorqString m_priceReplace;
    bool m_rawValue = false;
    bool m_rtfMode = true;
    bool m_killRowOnUndefined = false;
    CNorqString m_iteratorMarker;
    CNorqString m_currentFormat;
    bool m_utf8Output = false;
    bool m_currentTable = false;
    // Set by an expression that read a posted value.
    bool m_usedPosted = false;
    uint32_t m_pictureBytes = 0;
    std::map<CNorqString, PictureHeader> m_headerCache;
    std::map<CNorqString, CNorqString> m_linked;
    // The docitem references this template (or one appended to it) made.
    std::set<CNorqString> m_references;
    CNorqString m_document;
};

// Parses a placeholder name that starts behind the "$" at open: control
// words, braces and line ends inside it are skipped. stop receives the
// position where reading stopped; the name is empty unless reading stopped
// at a "$" with balanced braces.
CNorqString ParsePlaceholderName(const char* text, size_t size, size_t open, size_t& stop);
