/*
 * Splits XML-like input into nodes without building a tree, and turns the node sequence into
 * handler calls. The reader slides a window over a byte callback; its node functions move only
 * through Advance, gather bytes in m_collected and leave results in fields that later nodes
 * overwrite. The parser base makes a reader for each parse, loops over Read, tracks the depth and
 * calls the handler for the node kind. The callback must outlive that loop, as the reader only
 * points to it.
 */
#include "foundation/irr_xml.h"

#include "foundation/log_file.h"
#include "foundation/nesting_limit.h"
#include "foundation/qv_callbacks.h"
#include "foundation/qv_crypt_compress.h"
#include "foundation/qv_file_callbacks.h"

#include <cctype>
#include <cstring>
#include <new>

namespace irr::io {

namespace {

// The cast is needed because isspace is undefined for negative values, which a plain char holding
// a UTF-8 byte above 0x7F can have.
bool IsSpace(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// Each entity as its character followed by its name.
const char* const Entities[] = {"&amp;", "<lt;", ">gt;", "\"quot;", "'apos;"};

} // namespace

// Without a callback or a window m_valid stays 0, so Read gives false from the start. The extra
// byte of the window holds the closing 0.
CXMLReaderImpl::CXMLReaderImpl(IQVReadCallback* callback) : m_callback(callback) {
    if (!callback)
        return;
    m_window.reset(new (std::nothrow) char[WindowCapacity + 1]);
    if (!m_window)
        return;
    try {
        m_collected.reserve(0x10000);
    } catch (const std::bad_alloc&) {
    }
    m_valid = Fill(m_window.get(), WindowCapacity);
    m_window[m_valid] = 0;
}

// A result below want means the input has ended; Advance relies on this to tell the last window
// from a full one.
size_t CXMLReaderImpl::Fill(char* at, size_t want) {
    // A callback may deliver less than asked before its end; only an answer
    // of 0 ends the input.
    size_t got = 0;
    while (got < want) {
        size_t n = m_callback->Read(at + got, want - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// At the end of the input this does nothing, so callers may step past a missing closing mark
// without a check.
void CXMLReaderImpl::Advance(bool collect) {
    if (AtEnd())
        return;
    if (collect) {
        try {
            m_collected.push_back(m_window[m_pos]);
        } catch (const std::bad_alloc&) {
            // The node does not fit in memory: end the input as failed.
            m_failed = true;
            // Cutting the valid range to the position makes AtEnd true, so the running collect
            // loops stop by themselves.
            m_valid = m_pos;
            m_window[m_pos] = 0;
            return;
        }
    }
    ++m_pos;
    // Only a full window can have input behind it. At position 262093 of 262143 the 50 bytes just
    // passed and the 50 still unread move to the front, new input goes in from offset 100 and the
    // position becomes 50. Behind and Peek can thus recognise an end mark that lies across the
    // seam.
    if (m_valid == WindowCapacity && m_pos + RefillKeep == m_valid) {
        char* w = m_window.get();
        memmove(w, w + m_pos - RefillKeep, 2 * RefillKeep);
        size_t got = Fill(w + 2 * RefillKeep, WindowCapacity - 2 * RefillKeep);
        m_valid = got + 2 * RefillKeep;
        w[m_valid] = 0;
        m_pos = RefillKeep;
    }
}

// A single remaining byte makes no node, so a lone newline behind the last end tag just ends the
// input. m_failed is asked again after parsing, so that a node cut short by lack of memory is not
// handed out.
bool CXMLReaderImpl::Read() {
    if (!m_window || m_failed || m_pos + 1 >= m_valid)
        return false;
    ParseNode();
    return !m_failed;
}

// Works in one pass and does not look at a replacement again, so "&amp;lt;" becomes "&lt;" and not
// "<".
CNorqString CXMLReaderImpl::ReplaceEntities(const std::string& text) {
    size_t amp = text.find('&');
    if (amp == std::string::npos)
        return CNorqString(text);
    CNorqString out(text, 0, amp);
    const size_t n = text.size();
    size_t i = amp;
    while (i < n) {
        if (text[i] != '&' || i + 2 >= n) {
            out.push_back(text[i++]);
            continue;
        }
        bool matched = false;
        // For "&lt;" the entry "<lt;" matches from its second character on; its first one is put
        // out and i moves by 1 + 3.
        for (const char* e : Entities) {
            size_t len = strlen(e + 1);
            if (text.compare(i + 1, len, e + 1) == 0) {
                out.push_back(e[0]);
                i += 1 + len;
                matched = true;
                break;
            }
        }
        if (!matched)
            out.push_back(text[i++]);
    }
    return out;
}

// Text and markup come from separate calls: in "ab<c>" the first stops at "<" with the text "ab",
// the next collects nothing there and goes on to the tag.
void CXMLReaderImpl::ParseNode() {
    m_type = EXN_END_OF_DATA;
    m_collected.clear();
    CollectUntil([](char c) { return c == '<'; });
    if (AtEnd()) {
        // Text that no "<" follows ends the input; the node keeps its name.
        m_collected.clear();
        return;
    }
    if (!m_collected.empty()) {
        m_name = ReplaceEntities(m_collected);
        m_type = EXN_TEXT;
        return;
    }
    Advance(false); // "<"
    switch (Cur()) {
    case '!':
        if (Peek(1) == '[')
            ParseCData();
        else if (Peek(1) == '-')
            ParseComment();
        else
            ParseDeclaration();
        break;
    case '/':
        ParseElementEnd();
        break;
    case '?':
        ParseProcessingInstruction();
        break;
    default:
        ParseElementStart();
        break;
    }
}

// The end mark is recognised at its ">", when both brackets are already collected: "a]]>" gathers
// "a]]" and is cut to "a". Input that ends before the mark gives an empty text.
void CXMLReaderImpl::ParseCData() {
    Skip(8); // "![CDATA["
    m_collected.clear();
    CollectUntil([this](char c) { return c == '>' && Behind(1) == ']' && Behind(2) == ']'; });
    if (AtEnd()) {
        m_name.clear();
    } else {
        m_collected.resize(m_collected.size() >= 2 ? m_collected.size() - 2 : 0);
        m_name = m_collected;
        Advance(false); // ">"
    }
    m_type = EXN_CDATA;
}

// Unlike ParseCData this keeps what it has when the input ends early. The size check matters for
// "<!-->", where the opening dashes also count as the end mark and nothing was collected.
void CXMLReaderImpl::ParseComment() {
    Skip(3); // "!--"
    m_collected.clear();
    CollectUntil([this](char c) { return c == '>' && Behind(1) == '-' && Behind(2) == '-'; });
    if (!AtEnd()) {
        m_collected.resize(m_collected.size() >= 2 ? m_collected.size() - 2 : 0);
        Advance(false); // ">"
    }
    m_name = m_collected;
    m_type = EXN_COMMENT;
}

// "<!DOCTYPE html>" gives the name "DOCTYPE" and the data "html".
void CXMLReaderImpl::ParseDeclaration() {
    Advance(false); // "!"
    m_collected.clear();
    CollectUntil([](char c) { return c == '>' || IsSpace(c); });
    m_name = m_collected;
    m_collected.clear();
    if (Cur() != '>') {
        Advance(false); // the blank behind the word
        CollectUntil([](char c) { return c == '>'; });
    }
    m_declaration = m_collected;
    Advance(false); // ">"
    m_type = EXN_DECLARATION;
}

void CXMLReaderImpl::ParseProcessingInstruction() {
    Advance(false); // "?"
    m_collected.clear();
    CollectUntil([](char c) { return c == '>' || IsSpace(c); });
    if (Cur() == '>') {
        // "<?name?>": no data; the "?" belongs to the end marker.
        if (!m_collected.empty() && m_collected.back() == '?')
            m_collected.pop_back();
        m_name = m_collected;
        m_instruction.clear();
        Advance(false);
    } else {
        m_name = m_collected;
        Advance(false); // the blank behind the name
        m_collected.clear();
        // Looking ahead keeps the "?" of the end mark out of the data, so nothing has to be cut
        // afterwards.
        CollectUntil([this](char c) { return c == '?' && Peek(1) == '>'; });
        m_instruction = m_collected;
        Skip(2); // "?>"
    }
    m_type = EXN_PROCESSING_INSTRUCTION;
}

// The name is taken as written, so "</a >" gives "a " with its blank. Text and comment nodes,
// unlike this one, leave the attributes of the last element in place.
void CXMLReaderImpl::ParseElementEnd() {
    m_attributes.clear();
    m_empty = false;
    Advance(false); // "/"
    m_collected.clear();
    CollectUntil([](char c) { return c == '>'; });
    m_name = m_collected;
    Advance(false); // ">"
    m_type = EXN_ELEMENT_END;
}

// Each round of the loop takes one attribute or ends the tag. For "<a x='1'/>" the name stops at
// the blank, one round stores x with 1, and the next sees "/" and marks the element empty.
void CXMLReaderImpl::ParseElementStart() {
    m_attributes.clear();
    m_empty = false;
    m_collected.clear();
    CollectUntil([](char c) { return c == '>' || c == '/' || IsSpace(c); });
    m_name = m_collected;
    for (;;) {
        while (!AtEnd() && IsSpace(Cur()))
            Advance(false);
        if (AtEnd())
            break;
        char c = Cur();
        if (c == '/') {
            m_empty = true;
            Skip(2); // "/>"
            break;
        }
        if (c == '>') {
            Advance(false);
            break;
        }
        m_collected.clear();
        CollectUntil([](char ch) { return ch == '=' || IsSpace(ch); });
        CNorqString name(m_collected);
        while (!AtEnd() && Cur() != '"' && Cur() != '\'')
            Advance(false);
        if (AtEnd())
            break;
        const char quote = Cur();
        Advance(false);
        m_collected.clear();
        // Only the kind of quote that opened the value closes it, so the other kind, ">" and "/"
        // may stand inside.
        CollectUntil([quote](char ch) { return ch == quote; });
        CNorqString value = ReplaceEntities(m_collected);
        Advance(false); // closing quote
        try {
            if (m_attributes.size() == m_attributes.capacity())
                m_attributes.reserve(2 * m_attributes.size() + 1);
            m_attributes.emplace_back(std::move(name), std::move(value));
        } catch (const std::bad_alloc&) {
            // Read answers false once this is set, so an element with attributes missing is not
            // delivered.
            m_failed = true;
            break;
        }
    }
    m_type = EXN_ELEMENT;
}

// The pointer leads into m_attributes and holds only until the next element start or end is read.
const char* CXMLReaderImpl::GetAttributeName(int index) const {
    if (index < 0 || index >= GetAttributeCount())
        return nullptr;
    return m_attributes[size_t(index)].first.c_str();
}

const char* CXMLReaderImpl::GetAttributeValue(int index) const {
    if (index < 0 || index >= GetAttributeCount())
        return nullptr;
    return m_attributes[size_t(index)].second.c_str();
}

const char* CXMLReaderImpl::GetAttributeValueByName(const char* name) const {
    if (!name)
        return nullptr;
    for (const auto& a : m_attributes)
        if (a.first == name)
            return a.second.c_str();
    return nullptr;
}

// An absent attribute and one with an empty value look the same here.
const char* CXMLReaderImpl::GetAttributeValueSafe(const char* name) const {
    const char* v = GetAttributeValueByName(name);
    return v ? v : "";
}

// Null when the object cannot be allocated. The caller deletes the result.
IIrrXMLReader* CreateXMLReader(IQVReadCallback* callback) {
    return new (std::nothrow) CXMLReaderImpl(callback);
}

// ---- Parser base ------------------------------------------------------

QVirrXMLParser::~QVirrXMLParser() {
    delete m_reader;
}

CNorqString EscapeXmlText(std::string_view text) {
    CNorqString out(text);
    out.EscapeXml();
    return out;
}

CNorqString& QVirrXMLParser::EscapeText(CNorqString& text) {
    return text.EscapeXml();
}

// A handler sees the same m_depth at the start and end of an element, 0 for the root. End tags are
// counted, not matched by name. Exceptions thrown in the loop become the result false.
bool QVirrXMLParser::execParser() {
    if (!m_reader)
        return false;
    int i = 0;
    bool ok = true;
    // The handlers and the trees they build follow the element nesting, so
    // a document nested past the limit is refused.
    const int maxDepth = nesting::Limit();
    bool tooDeep = false;
    try {
        while (!tooDeep && m_reader->Read()) {
            switch (m_reader->GetNodeType()) {
            case EXN_NONE:
                LogPrintf(GetLogFile(),
                          "QVirrXMLParser::execParser(): parse error (EXN_NONE) in node #%d\n", i);
                ok = false;
                break;
            case EXN_ELEMENT: {
                bool empty = m_reader->IsEmptyElement();
                // m_depth starts at -1, so with a limit of 3 the depths 0, 1 and 2 pass and a
                // fourth level is refused. The flag is needed because break leaves only the
                // switch.
                if (m_depth + 1 >= maxDepth) {
                    LogPrintf(GetLogFile(),
                              "QVirrXMLParser::execParser(): elements nested deeper than %d in "
                              "node #%d\n",
                              maxDepth, i);
                    ok = false;
                    tooDeep = true;
                    break;
                }
                ++m_depth;
                OnElement(m_reader->GetNodeName(), empty);
                // During OnElement this still holds the depth of the element before. In
                // OnElementEnd of a well-nested document it equals m_depth just when the element
                // had no child element.
                m_lastElementDepth = m_depth;
                ++i;
                // An empty element gets no OnElementEnd, so its handler must also finish it in
                // OnElement.
                if (empty)
                    --m_depth;
                break;
            }
            case EXN_ELEMENT_END:
                OnElementEnd(m_reader->GetNodeName());
                --m_depth;
                break;
            case EXN_TEXT:
                OnText(m_reader->GetNodeData());
                break;
            case EXN_COMMENT:
                OnComment(m_reader->GetNodeData());
                break;
            case EXN_CDATA:
                OnCData(m_reader->GetNodeData());
                break;
            case EXN_PROCESSING_INSTRUCTION:
                OnProcessingInstruction(m_reader->GetNodeName());
                break;
            case EXN_DECLARATION:
                OnDeclaration(m_reader->GetNodeName());
                break;
            case EXN_END_OF_DATA:
                OnEndOfData(m_reader->GetNodeData());
                break;
            }
        }
        // Running out of memory ends the loop just as the end of the input does, so the reader has
        // to be asked.
        if (m_reader->HasFailed())
            ok = false;
        if (!m_fragment)
            ok = ok && i > 0 && m_depth == -1;
    } catch (...) {
        LogPrintf(GetLogFile(), "QVirrXMLParser::execParser(): parse error in node #%d\n", i);
        ok = false;
    }
    delete m_reader;
    m_reader = nullptr;
    if (!m_fragment)
        m_depth = m_lastElementDepth = -1;
    return ok;
}

// Closes the callback on success and failure alike, after the reader on it is gone. A handler must
// not start a parse on its own parser, since that deletes the reader in use.
bool QVirrXMLParser::ParseCallback(IQVReadCallback& callback) {
    delete m_reader;
    m_reader = CreateXMLReader(&callback);
    bool ok = execParser();
    callback.Close();
    return ok;
}

bool QVirrXMLParser::ParseFile(const CNorqString& path) {
    QVFileReader reader(path);
    return ParseCallback(reader);
}

// The container test comes first, then the legacy one; what neither recognises is read as plain
// text. Without a container object both tests are skipped.
bool QVirrXMLParser::ParseFile(const CNorqString& path, QVCryptCompress* crypt) {
    if (crypt && crypt->IsContainerFile(path, false)) {
        if (!crypt->OpenForRead(path))
            return false;
        QVirrXMLCryptReader reader(crypt);
        return ParseCallback(reader);
    }
    if (crypt && QVCryptCompress::IsLegacyScrambledFile(path) > 0) {
        QVCryptedFileReader reader(path);
        return ParseCallback(reader);
    }
    return ParseFile(path);
}

bool QVirrXMLParser::ParseString(const CNorqString& text) {
    QVirrXMLStringReader reader(text);
    return ParseCallback(reader);
}

} // namespace irr::io
