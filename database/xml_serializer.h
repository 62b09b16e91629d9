#pragma once
// The XML serializer: object-model objects written as the <obj> elements of storage XML.
//
// CFormatXML returns the XML as a text, CFormatXMLBuffer appends the same bytes to a large text
// buffer. Attribute values are XML-escaped and a text holding "]]>" is split over two CDATA
// sections, so every export reads back unchanged.

#include "database/qv_format.h"
#include "foundation/qv_object.h"

#include <string_view>
#include <vector>

class CBigNorqStringBuffer;

// Where the XML goes.
class IQVXMLSink {
public:
    virtual ~IQVXMLSink() = default;
    virtual void Put(std::string_view text) = 0;
};

// Writes <obj> and <value> elements to a sink.
class CXMLObjectWriter {
public:
    explicit CXMLObjectWriter(IQVXMLSink& sink) : m_sink(sink) {}
    void WriteObject(IQVObject* object);
    void WriteValue(const CVariant& value);

private:
    void WriteItem(const CNorqString& name, const CVariant& value);
    void WriteItemsOf(IQVObject* object);
    CNorqString AttributeText(IQVObject* object);

    IQVXMLSink& m_sink;
    bool m_rawText = false;
};

class CFormatXML : public IFormat {
public:
    CNorqString& Format(CNorqString& out, const CVariant& value) override;
    CNorqString& FormatObject(CNorqString& out, IQVObject* object) override;
};

class CFormatXMLBuffer : public IFormat {
public:
    explicit CFormatXMLBuffer(CBigNorqStringBuffer& buffer) : m_buffer(buffer) {}
    // Both give the empty text; the XML goes into the buffer.
    CNorqString& Format(CNorqString& out, const CVariant& value) override;
    CNorqString& FormatObject(CNorqString& out, IQVObject* object) override;

private:
    CBigNorqStringBuffer& m_buffer;
};

class CXMLSerializator : public ISerializator {
public:
    void Serialize(CNorqString& out, IQVObject* object) override;
    bool SerializeToBuffer(IQVObject* object, CBigNorqStringBuffer& buffer) override;
};

// The text as CDATA sections: "<![CDATA[" text "]]>", a "]]>" inside split over two sections.
CNorqString CDataSections(std::string_view text);
