// The XML pull reader and the event-style parser base on top of it.
//
// The reader is lenient by design: it takes HTML-like dialog masks as they
// come, never stops on malformed input (a missing quote or ">" just runs to
// the end of the input) and reports every node it meets, white-space texts,
// comments, processing instructions and declarations included. Of the
// entities only the five predefined ones are replaced, and only in texts and
// attribute values; numeric references stay as they are. Bytes are taken as
// they come (UTF-8 by the program's convention).
//
// Memory is bounded by a window of 256 KiB over the input plus the largest
// single node, so inputs of hundreds of megabytes are read in one pass.
#pragma once

#include "foundation/norq_string.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class IQVReadCallback;
class QVCryptCompress;

namespace irr::io {

// A text escaped for XML output: "&" to "&amp;", '"' to "&quot;", "<" to "&lt;", ">" to
// "&gt;"; the apostrophe stays.
CNorqString EscapeXmlText(std::string_view text);

enum EXML_NODE : int {
    EXN_NONE = 0,
    EXN_ELEMENT = 1,     // element start, also <a/>: the element name
    EXN_ELEMENT_END = 2, // the text between "</" and ">"
    EXN_TEXT = 3,        // text before the next "<", entities replaced
    EXN_COMMENT = 4,
    EXN_CDATA = 5,
    EXN_PROCESSING_INSTRUCTION = 6, // name; data through GetInstructionData
    EXN_DECLARATION = 7,            // word after "<!"; rest via GetDeclarationData
    EXN_END_OF_DATA = 8,            // text that no "<" follows ended the input
};

enum ETEXT_FORMAT : int { ETF_UTF8 = 1 };

class IIrrXMLReader {
public:
    virtual ~IIrrXMLReader() = default;
    // Advances to the next node; false when there is none.
    virtual bool Read() = 0;
    virtual EXML_NODE GetNodeType() const = 0;
    virtual int GetAttributeCount() const = 0;
    // Null when the index is out of range.
    virtual const char* GetAttributeName(int index) const = 0;
    // Exact (case-sensitive) names; the first attribute of a name wins.
    // Null when the element has no such attribute.
    virtual const char* GetAttributeValueByName(const char* name) const = 0;
    virtual const char* GetAttributeValue(int index) const = 0;
    // The empty text when absent.
    virtual const char* GetAttributeValueSafe(const char* name) const = 0;
    virtual const char* GetNodeName() const = 0;
    virtual const char* GetNodeData() const = 0;
    virtual const char* GetInstructionData() const = 0;
    virtual const char* GetDeclarationData() const = 0;
    virtual bool IsEmptyElement() const = 0;
    virtual ETEXT_FORMAT GetSourceFormat() const = 0;
    virtual ETEXT_FORMAT GetParserFormat() const = 0;
    // True when the reader stopped because a node did not fit in memory.
    virtual bool HasFailed() const = 0;
};

class CXMLReaderImpl : public IIrrXMLReader {
public:
    static constexpr size_t WindowCapacity = 0x3FFFF;
    // Bytes kept readable on both sides of the position across a refill.
    static constexpr size_t RefillKeep = 50;

    // The callback is not owned; the first window is read at once.
    explicit CXMLReaderImpl(IQVReadCallback* callback);

    bool Read() override;
    EXML_NODE GetNodeType() const override { return m_type; }
    int GetAttributeCount() const override { return int(m_attributes.size()); }
    const char* GetAttributeName(int index) const override;
    const char* GetAttributeValueByName(const char* name) const override;
    const char* GetAttributeValue(int index) const override;
    const char* GetAttributeValueSafe(const char* name) const override;
    const char* GetNodeName() const override { return m_name.c_str(); }
    const char* GetNodeData() const override { return m_name.c_str(); }
    const char* GetInstructionData() const override { return m_instruction.c_str(); }
    const char* GetDeclarationData() const override { return m_declaration.c_str(); }
    bool IsEmptyElement() const override { return m_empty; }
    ETEXT_FORMAT GetSourceFormat() const override { return ETF_UTF8; }
    ETEXT_FORMAT GetParserFormat() const override { return ETF_UTF8; }
    bool HasFailed() const override { return m_failed; }

    // The five predefined entities replaced; "&" that starts none is kept.
    static CNorqString ReplaceEntities(const std::string& text);

private:
    size_t Fill(char* at, size_t want);
    bool AtEnd() const { return m_pos >= m_valid; }
    char Cur() const { return AtEnd() ? 0 : m_window[m_pos]; }
    char Peek(size_t ahead) const { return m_pos + ahead < m_valid ? m_window[m_pos + ahead] : 0; }
    char Behind(size_t back) const { return m_pos >= back ? m_window[m_pos - back] : 0; }
    // The one way forward: collects the byte when asked and refills the
    // window when the position comes near the end of a full window.
    void Advance(bool collect);
    void Skip(size_t n) {
        while (n-- > 0)
            Advance(false);
    }
    template <typename Stop> void CollectUntil(Stop stop) {
        while (!AtEnd() && !stop(Cur()))
            Advance(true);
    }
    void ParseNode();
    void ParseCData();
    void ParseComment();
    void ParseDeclaration();
    void ParseProcessingInstruction();
    void ParseElementEnd();
    void ParseElementStart();

    IQVReadCallback* m_callback;
    std::unique_ptr<char[]> m_window;
    size_t m_pos = 0;
    size_t m_valid = 0;
    EXML_NODE m_type = EXN_NONE;
    std::string m_collected;
    bool m_failed = false;
    CNorqString m_name;
    CNorqString m_instruction;
    CNorqString m_declaration;
    bool m_empty = false;
    std::vector<std::pair<CNorqString, CNorqString>> m_attributes;
};

// A reader on the callback with its first window read.
IIrrXMLReader* CreateXMLReader(IQVReadCallback* callback);

// The base of every event-style XML parser: execParser pulls the nodes and
// calls the On... operation of each kind. During OnElement the derived
// parser reads the element's attributes from m_reader.
class QVirrXMLParser {
public:
    QVirrXMLParser() = default;
    virtual ~QVirrXMLParser();
    QVirrXMLParser(const QVirrXMLParser&) = delete;
    QVirrXMLParser& operator=(const QVirrXMLParser&) = delete;

    virtual void OnElement(const char* /*name*/, bool /*isEmpty*/) {}
    virtual void OnElementEnd(const char* /*name*/) {}
    virtual void OnText(const char* /*text*/) {}
    virtual void OnComment(const char* /*text*/) {}
    virtual void OnCData(const char* /*text*/) {}
    virtual void OnProcessingInstruction(const char* /*name*/) {}
    virtual void OnDeclaration(const char* /*name*/) {}
    virtual void OnEndOfData(const char* /*data*/) {}
    // Escapes a text for XML output in place: "&" first, then '"', "<" and
    // ">"; the apostrophe stays.
    virtual CNorqString& EscapeText(CNorqString& text);

    bool ParseFile(const CNorqString& path);
    // Containers and legacy scrambled files are deciphered on the way when
    // a container object is given; any other file is parsed as it is.
    bool ParseFile(const CNorqString& path, QVCryptCompress* crypt);
    bool ParseString(const CNorqString& text);
    // The node loop over m_reader, which it deletes. True when at least one
    // element was seen, every element was closed and nothing failed.
    bool execParser();

protected:
    bool ParseCallback(IQVReadCallback& callback);

    int m_depth = -1;
    int m_lastElementDepth = -1;
    IIrrXMLReader* m_reader = nullptr;
    // A parser fed a document in pieces sets it: each piece starts at the
    // depth the one before ended at, so the depth fields are kept after the
    // loop and open or extra ends are no failure of the piece.
    bool m_fragment = false;
};

} // namespace irr::io
