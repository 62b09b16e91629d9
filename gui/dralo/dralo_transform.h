// The Dralo transform: GUI-description XML becomes HTML.
//
// How an element becomes HTML is not compiled in: the catalogue keeps
// mapping tables in the data store (DRALO.MAP_COMPONENTS by element name,
// DRALO.MAP_ATTRIBUTES, DRALO.MAP_STYLES and DRALO.MAP_EVENTS by attribute
// name, DRALO.MAP_STANDARDS for placeholder defaults, DRALO.SPECIAL_COMPONENTS
// for elements that a member function of the page's script object rewrites).
// The transform is an XML reader callback: every element start fills its
// component template and writes the start text, every element end writes
// the end text kept on a stack. The search/replace pairs of
// DRALO.REPLACE_TABLE are applied to every piece of HTML written.
//
// Element names and attribute names are lower-cased before every lookup.
// A component template is plain text with placeholders: %attributes%,
// %events% and %styles% (the texts collected from the element's
// attributes), %components% (where the children go: the rest is the end
// text), %cdata_value% (the same, and the next CDATA section is written),
// %name% (the raw attribute of that name, else the standard value), and
// filters {attributes:a;b} / {styles:!top;!left} that list one group's
// texts in name order, only the named ones or all but the excluded ones.
//
// The same class applies the catalogue's alias replace tables to a text
// (LoadFileReplaceTables), for the built-in replacealiases.
#pragma once

#include "foundation/irr_xml.h"
#include "foundation/norq_string.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CQVSStore;
class IQVWriteCallback;
namespace QVB {
class CorvelCallback;
}

namespace irr::io {

class QVDraloTransform : public QVirrXMLParser {
public:
    explicit QVDraloTransform(CQVSStore& store);
    ~QVDraloTransform() override;

    // Loads DRALO.REPLACE_TABLE; then, unless passing text through, the
    // settings (CATALOG.UI.FORMATOUTPUT, m_bAutoStyle of the page object)
    // and the six mapping tables.
    void SetOutputMode(bool passThrough);
    // One chunk of GUI-description XML (or, passing through, of finished
    // text). The element depth carries over from the chunk before. False
    // when the reader failed on the chunk.
    bool ProcessChunk(const CNorqString& text);

    void OnElement(const char* name, bool isEmpty) override;
    void OnElementEnd(const char* name) override;
    void OnCData(const char* text) override;
    // Element text and comments are not written; they only end a run of
    // CDATA sections.
    void OnText(const char* text) override;
    void OnComment(const char* text) override;

    // Appends the pairs of a replace table (SEARCH, REPLACE) to the replace
    // list; the empty path means DRALO.REPLACE_TABLE.
    void LoadReplaceTable(const CNorqString& path);
    // Every pair in list order, every occurrence.
    void ApplyReplaceList(CNorqString& text) const;
    // Applies DRALO.FILE.REPLACE_TABLE (fileFlag) or
    // DRALO.RELATIVE.REPLACE_TABLE, each built from CATALOG.ALIAS and kept
    // in the store when missing. Always true.
    bool LoadFileReplaceTables(CNorqString& text, bool fileFlag);

    // The page run: the mask (inFile) is re-serialised, its dialog
    // variables expanded and the result transformed into the page file
    // (outFile), or passed through when the output is no HTML page or the
    // input is one. A missing "x.xml" is read as "x.html"; an ".xml" output
    // then becomes ".html". Both names may change. False when the input is
    // missing, cannot be parsed or the output cannot be written (each
    // logged).
    bool Run(CNorqString& inFile, CNorqString& outFile, const CNorqString& dialogId,
             const CNorqString& sessionPath, std::map<CNorqString, CNorqString>* variables,
             QVB::CorvelCallback* callback);

    // Where the HTML goes (not owned); output is buffered until
    // FlushOutput, the end of a chunk or the buffer's limit.
    void SetOutput(IQVWriteCallback* output) { m_output = output; }
    bool FlushOutput();
    // The page's script object (not owned; null: no special components,
    // no auto style).
    void SetCallback(QVB::CorvelCallback* callback) { m_callback = callback; }
    // Passing an HTML twin through, whose text the replace list reaches.
    void SetHtmlFallback(bool on) { m_htmlFallback = on; }
    void SetUtf8Screen(bool on) { m_utf8Screen = on; }
    bool IsFullOutput() const { return m_fullOutput; }
    bool IsPassThrough() const { return m_passThrough; }
    // Frees the work buffer at the end of a run.
    void FreeWorkBuffer();

private:
    enum Group { kNoGroup, kAttributeGroup, kStyleGroup };
    struct FilterSet {
        Group group = kNoGroup;
        std::map<std::string, bool> names; // name -> excluded
    };
    using TextMap = std::map<std::string, std::string>;

    void LoadMap(const char* path, TextMap& into);
    void FillTemplate(const std::string& tpl, std::string& start, std::string& end);
    void ExpandPlaceholder(const std::string& name, std::string*& current, std::string& end);
    void ExpandFilter(const std::string& text, std::string& out);
    const FilterSet& GetFilter(const std::string& text);
    void Indent(int depth);
    void Write(const std::string& text);

    CQVSStore& m_store;
    TextMap m_components, m_attributeTemplates, m_styleTemplates, m_eventTemplates, m_standards,
        m_specials;
    TextMap m_rawAttributes, m_attributeGroup, m_styleGroup;
    std::vector<std::pair<std::string, std::string>> m_replaceList;
    std::string m_attributesText, m_eventsText, m_stylesText;
    std::unique_ptr<char[]> m_work;
    size_t m_workSize = 0;
    std::vector<std::string> m_endTexts;
    std::map<std::string, FilterSet> m_filters;
    bool m_passThrough = false;
    bool m_htmlFallback = false;
    bool m_firstLine = true;
    bool m_indent = false;
    bool m_fullOutput = false;
    bool m_utf8Screen = false;
    bool m_autoStyle = false;
    bool m_cdataPending = false;
    // The last node was a CDATA section that was written.
    bool m_cdataContinues = false;
    bool m_repairChunks = false;
    int m_chunks = 0;
    int m_savedDepth = -1;
    int m_savedLastDepth = -1;
    int m_suppressDepth = -1;
    IQVWriteCallback* m_output = nullptr;
    QVB::CorvelCallback* m_callback = nullptr;
    std::string m_pending;
};

} // namespace irr::io
