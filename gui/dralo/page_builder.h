// The page builder of a page run: it reads the mask, writes it back as
// GUI-description XML, records the attributes of table elements in the
// session's data, expands the dialog variables of the text and hands the
// result in chunks of about 512 KiB to the Dralo transform.
//
// Session data of a run:
//   <session>.DRALOTRANSFORM.BUILD_ONLY.<id>   when it has entries, only the
//       elements with a listed id are written (with their contents);
//   <session>.DRALOTRANSFORM.NODE_ATTR[.<id>].<ATTRIBUTE>   the attributes
//       of every element whose name ends in "table", "$"-expanded;
//   <session>.ADD_TO_DIALOG   text put before the end of a root "dialog".
// BUILD_ONLY and NODE_ATTR are deleted when the run ends.
#pragma once

#include "foundation/irr_xml.h"
#include "foundation/norq_string.h"

#include <map>
#include <memory>

class CXMLDialogVarsTransformer;
namespace irr::io {
class QVDraloTransform;
}

class CXMLSAXBuilder : public irr::io::QVirrXMLParser {
public:
    CXMLSAXBuilder(irr::io::QVDraloTransform& transform, const CNorqString& sessionPath,
                   std::map<CNorqString, CNorqString>* variables, const CNorqString& dialogId,
                   bool passThrough);
    ~CXMLSAXBuilder() override;

    // An HTML input is read whole and flushed; any other input is parsed
    // as XML. False when the XML could not be parsed (logged with the file
    // and the element where it failed).
    bool Run(const CNorqString& inFile);
    // Expands the text's "$" and then its "~" names and hands the result
    // to the transform.
    bool Flush(const CNorqString& text);

    void OnElement(const char* name, bool isEmpty) override;
    void OnElementEnd(const char* name) override;
    void OnText(const char* text) override;
    void OnCData(const char* text) override;

    // The size past which the XML text is handed on at an element end.
    static constexpr size_t kChunkSize = 0x80000;

private:
    irr::io::QVDraloTransform& m_transform;
    std::unique_ptr<CXMLDialogVarsTransformer> m_dialogVars;
    std::map<CNorqString, CNorqString>* m_variables;
    CNorqString m_dialogId;
    CNorqString m_sessionPath;
    CNorqString m_buildOnlyPath;
    CNorqString m_nodeAttrPath;
    bool m_passThrough;
    // The input is HTML: its text reaches the page without an XML read.
    bool m_htmlInput = false;
    bool m_utf8Screen = false;
    bool m_buildAll = true;
    int m_buildingDepth = 0;
    CNorqString m_xml;
    int m_elements = 0;
    CNorqString m_lastElement;
};
