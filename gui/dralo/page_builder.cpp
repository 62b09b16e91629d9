// The page builder and the page run.
#include "gui/dralo/page_builder.h"

#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/qv_file_callbacks.h"
#include "foundation/store.h"
#include "foundation/tmp_files.h"
#include "gui/common/script_text.h"
#include "gui/dialogvars/dialog_vars_transformer.h"
#include "gui/dralo/dralo_transform.h"
#include "gui/tables/builder_extension.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix. Case counts: "A.XML" does not end with "xml".
bool EndsWith(const CNorqString& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool IsHtmlName(const CNorqString& name) {
    return EndsWith(name, "htm") || EndsWith(name, "html");
}

// Works on its own copy, so the caller's text stays as it was. The cast to unsigned char is needed
// because toupper is undefined for negative char values, which bytes above 127 can be.
CNorqString UpperAscii(CNorqString text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Opens the file to find out, so one that exists but cannot be opened counts as unreadable too.
bool IsReadable(const CNorqString& path) {
    FILE* f = OpenFileUtf8(path, "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

} // namespace

CXMLSAXBuilder::CXMLSAXBuilder(irr::io::QVDraloTransform& transform,
                               const CNorqString& sessionPath,
                               std::map<CNorqString, CNorqString>* variables,
                               const CNorqString& dialogId, bool passThrough)
    : m_transform(transform), m_variables(variables), m_dialogId(dialogId),
      m_sessionPath(sessionPath), m_passThrough(passThrough) {
    m_buildOnlyPath = JoinStoragePath(sessionPath, "DRALOTRANSFORM.BUILD_ONLY");
    m_nodeAttrPath = JoinStoragePath(sessionPath, "DRALOTRANSFORM.NODE_ATTR");
    m_utf8Screen = PreparePageVariables(sessionPath, variables);
    CQVSStore& store = GetGlobalStore();
    // An absent or empty BUILD_ONLY node means the whole page is built; otherwise only the
    // elements whose ids are listed there, with everything inside them.
    m_buildAll = !store.Exists(m_buildOnlyPath.c_str()) || store.GetCount(m_buildOnlyPath.c_str()) == 0;
    // -1 means "skipping until a listed id turns up"; other values mean "building". In a full
    // build it stays 0, since OnElement sets it only when it is -1 and OnElementEnd resets it only
    // in a partial build.
    m_buildingDepth = m_buildAll ? 0 : -1;
    m_dialogVars = CreateDialogVarsTransformer(sessionPath, variables, dialogId, true);
    if (m_dialogVars)
        m_dialogVars->SetKeepUnknown(false);
}

CXMLSAXBuilder::~CXMLSAXBuilder() = default;

// HTML input is not parsed: it goes through Flush in one piece, and the store nodes are left
// alone. For a mask the result tells only whether parsing succeeded.
bool CXMLSAXBuilder::Run(const CNorqString& inFile) {
    m_xml.clear();
    m_htmlInput = IsHtmlName(inFile);
    if (m_htmlInput) {
        CNorqString text;
        ReadFileToString(inFile, text);
        return Flush(text);
    }
    const bool ok = ParseFile(inFile);
    if (!ok) {
        if (m_elements == 0)
            LogPrintf(GetLogFile(), "[DRALO: %s: no element could be read]\n", inFile.c_str());
        else
            LogPrintf(GetLogFile(),
                      "[DRALO: %s: the mask is not well formed (read up to element #%d <%s>); "
                      "the page keeps what was written]\n",
                      inFile.c_str(), m_elements, m_lastElement.c_str());
    }
    // OnElementEnd flushes only above kChunkSize, so the tail of the page is still in m_xml here.
    // It is written after a failed parse as well.
    Flush(m_xml);
    m_xml.clear();
    CQVSStore& store = GetGlobalStore();
    // The list serves one run: unless it is filled again, the next builder finds no node and
    // builds the whole page.
    if (!m_buildAll)
        store.Delete(m_buildOnlyPath.c_str());
    // Must come after the last Flush, so that the table attributes stored by OnElement are still
    // there while the final chunk is transformed.
    store.Delete(m_nodeAttrPath.c_str());
    return ok;
}

// Expands '$' placeholders first, then '~' on the result, and hands the text to the transform.
// Without a dialog variable transformer the text goes on unchanged.
bool CXMLSAXBuilder::Flush(const CNorqString& text) {
    CNorqString expanded = text;
    if (m_dialogVars) {
        m_dialogVars->SetKeepUnknown(false);
        CNorqString source = text, dollar;
        CXMLDialogVarsTransformer::OpenForPasses(source);
        // Values inside script elements are script text; each pass finds
        // the elements in the text it scans.
        const bool xml = !m_htmlInput;
        {
            const QVGui::CScriptSpans scripts(source, xml);
            m_dialogVars->SetScriptSpans(&scripts);
            m_dialogVars->ReplacePlaceholders(source, dollar, '$', nullptr, false);
        }
        {
            // The first pass can change lengths, so positions found in the source no longer fit;
            // the spans are computed anew on the text this pass scans.
            const QVGui::CScriptSpans scripts(dollar, xml);
            m_dialogVars->SetScriptSpans(&scripts);
            m_dialogVars->ReplacePlaceholders(dollar, expanded, '~', nullptr, false);
        }
        // The span objects were local to the blocks above. The pointer is cleared because the
        // transformer outlives them and OnElement uses it again for table attributes.
        m_dialogVars->SetScriptSpans(nullptr);
        m_dialogVars->InjectOnLoadScripts(expanded);
        CXMLDialogVarsTransformer::ReleaseSealed(expanded);
    }
    return m_transform.ProcessChunk(expanded);
}

void CXMLSAXBuilder::OnElement(const char* name, bool isEmpty) {
    CQVSStore& store = GetGlobalStore();
    if (m_buildingDepth == -1) {
        const char* id = m_reader ? m_reader->GetAttributeValueSafe("id") : "";
        if (!id || !*id ||
            !store.Exists(JoinStoragePath(m_buildOnlyPath, id).c_str()))
            return;
        // A listed element at depth 3 stores 3: its children are then built without an id lookup
        // until the end tag at depth 3. An empty element has no content to wait for, so -1 stays
        // and the next element is tested by its own id.
        m_buildingDepth = isEmpty ? -1 : m_depth;
    }
    ++m_elements;
    m_lastElement = name ? name : "";
    const CNorqString elementName = m_lastElement;
    // Compares the last five characters regardless of case, so "table" and "dbTable" both match.
    const bool table =
        elementName.size() >= 5 &&
        strcasecmp(elementName.c_str() + elementName.size() - 5, "table") == 0;
    CNorqString nodePath = m_nodeAttrPath;
    if (table && m_reader && m_reader->GetAttributeValueByName("id"))
        nodePath = JoinStoragePath(m_nodeAttrPath, m_reader->GetAttributeValueByName("id"));
    m_xml += '<';
    m_xml += elementName;
    m_xml += ' ';
    const int count = m_reader ? m_reader->GetAttributeCount() : 0;
    for (int i = 0; i < count; ++i) {
        const char* n = m_reader->GetAttributeName(i);
        const char* v = m_reader->GetAttributeValue(i);
        CNorqString attr = n ? n : "", value = v ? v : "";
        m_xml += attr;
        m_xml += "=\"";
        // The reader has decoded the value; passed through as finished text it must be escaped
        // again, or a quote in it would end the attribute early.
        if (m_passThrough) {
            CNorqString escaped = value;
            m_xml += EscapeText(escaped);
        } else {
            m_xml += value;
        }
        m_xml += "\" ";
        // Table attributes are also kept in the store, under the table's id if it has one and by
        // upper-case name: "rows" is stored as ROWS. Only '$' placeholders are expanded in the
        // stored value.
        if (table && m_dialogVars) {
            CNorqString source = value, expanded;
            CXMLDialogVarsTransformer::OpenForPasses(source);
            m_dialogVars->ReplacePlaceholders(source, expanded, '$', nullptr, false);
            CXMLDialogVarsTransformer::ReleaseSealed(expanded);
            store.SetString(JoinStoragePath(nodePath, UpperAscii(attr)).c_str(), expanded);
        }
    }
    m_xml += isEmpty ? "/>" : ">";
}

void CXMLSAXBuilder::OnElementEnd(const char* name) {
    if (m_depth < 0 || m_buildingDepth == -1)
        return;
    // Closes the listed subtree. The check above has already passed, so this element's own end tag
    // is still written below.
    if (!m_buildAll && m_depth == m_buildingDepth)
        m_buildingDepth = -1;
    // The extra markup becomes the last content of the root dialog. In a partial build that
    // happens only when the dialog itself is being built.
    if (m_depth == 0 && name && strcasecmp(name, "dialog") == 0) {
        CNorqString add;
        GetGlobalStore().GetString(JoinStoragePath(m_sessionPath, "ADD_TO_DIALOG").c_str(), add);
        m_xml += add;
    }
    m_xml += "</";
    m_xml += name ? name : "";
    m_xml += '>';
    // Chunks are cut only here, right after an end tag, so no tag or text is split between two
    // Flush calls. Outer elements may still be open; the transform carries its depth over.
    if (m_xml.size() > kChunkSize) {
        Flush(m_xml);
        m_xml.clear();
    }
}

void CXMLSAXBuilder::OnText(const char* text) {
    if (m_depth < 0 || m_buildingDepth == -1 || !text)
        return;
    // The reader has decoded the entities: written back as it came, a "<"
    // of the text would open an element of its own when the page is read
    // again.
    CNorqString escaped = text;
    m_xml += EscapeText(escaped);
}

void CXMLSAXBuilder::OnCData(const char* text) {
    m_xml += "<![CDATA[";
    m_xml += text ? text : "";
    m_xml += "]]>";
}

namespace irr::io {

bool QVDraloTransform::Run(CNorqString& inFile, CNorqString& outFile, const CNorqString& dialogId,
                           const CNorqString& sessionPath,
                           std::map<CNorqString, CNorqString>* variables,
                           QVB::CorvelCallback* callback) {
    SetHtmlFallback(false);
    const CNorqString mask = inFile;
    if (!IsReadable(inFile) && EndsWith(inFile, "xml")) {
        SetHtmlFallback(true);
        inFile = inFile.substr(0, inFile.size() - 3) + "html";
        if (EndsWith(outFile, "xml")) {
            outFile = outFile.substr(0, outFile.size() - 3) + "html";
            if (CTmpFiles* tmp = GetApp()->GetTmpFiles())
                tmp->AddFile(outFile, "DEFFSET");
        }
    }
    // A missing input does not end the run: the page file is still created, and the result is
    // false at the end.
    const bool inputMissing = !IsReadable(inFile);
    if (inputMissing) {
        if (mask == inFile)
            LogPrintf(GetLogFile(), "[DRALO: the mask %s is missing; the page stays empty]\n",
                      mask.c_str());
        else
            LogPrintf(GetLogFile(),
                      "[DRALO: neither the mask %s nor %s is there; the page stays empty]\n",
                      mask.c_str(), inFile.c_str());
    }
    SetCallback(callback);
    // Only a non-HTML input with an HTML output is transformed: "m.xml" to "p.html" is, "m.xml" to
    // "p.xml" and "m.html" to "p.html" are passed through.
    const bool passThrough = !IsHtmlName(outFile) || IsHtmlName(inFile);
    // Needs the callback set before it, because the auto style setting is read from the page
    // object.
    SetOutputMode(passThrough);
    CNorqString screen;
    m_store.GetString("CATALOG.ENCODING.SCREEN", screen);
    SetUtf8Screen(strcasecmp(screen.c_str(), "utf-8") == 0);

    CNorqString target = outFile;
    if (IsFullOutput()) {
        // "p.htm" becomes "p.tmp.htm", while "p.html" becomes "p.html.tmp.htm". The work file
        // never has the name of the page file itself, which it is copied to later.
        while (EndsWith(target, ".htm"))
            target.resize(target.size() - 4);
        target += ".tmp.htm";
    }
    QVFileWriter writer(target);
    if (writer.HasError()) {
        LogPrintf(GetLogFile(), "[DRALO: the page file %s cannot be written]\n", target.c_str());
        FreeWorkBuffer();
        return false;
    }
    if (!IsFullOutput()) {
        // The UTF-8 byte order mark has to be the first bytes of the file, so it is written before
        // the transform gets the writer.
        if (!passThrough && m_utf8Screen)
            writer.Write("\xEF\xBB\xBF", 3);
        else if (passThrough && EndsWith(outFile, "xml")) {
            static const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
            writer.Write(kDeclaration, sizeof kDeclaration - 1);
        }
    }
    SetOutput(&writer);
    bool ok = false;
    {
        CXMLSAXBuilder builder(*this, sessionPath, variables, dialogId, passThrough);
        ok = builder.Run(inFile);
    }
    // The order matters: the buffered rest is written while the writer is still attached, then the
    // pointer to this local object is dropped. The error state is read after Close, so a failure
    // while closing counts too.
    bool written = FlushOutput();
    SetOutput(nullptr);
    writer.Close();
    written = written && !writer.HasError();
    if (!written)
        LogPrintf(GetLogFile(), "[DRALO: the page file %s could not be written whole]\n",
                  target.c_str());
    if (IsFullOutput()) {
        if (!CopyFileOverwrite(target, outFile)) {
            LogPrintf(GetLogFile(), "[DRALO: the page file %s cannot be written]\n",
                      outFile.c_str());
            written = false;
        }
        // The work file is removed whether or not the copy succeeded.
        DeleteFileUtf8(CUtf8Conv(target.c_str()), false);
    }
    FreeWorkBuffer();
    return ok && written && !inputMissing;
}

} // namespace irr::io
