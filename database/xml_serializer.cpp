// The XML serializer of object values.

#include "database/xml_serializer.h"

#include "database/qv_objects.h"
#include "database/tech_value.h"
#include "foundation/irr_xml.h"

#include <cstdio>

// Writes object values as nested XML elements into a sink. A value that holds an object goes to
// WriteObject, which puts the start tag with its attributes and lets WriteItemsOf write the
// content item by item; each item is a value again, so the recursion follows the objects downwards
// and needs them to be free of cycles. Plain text goes into CDATA sections, except while the
// writer's m_rawText flag is set. The format classes at the end choose the target, a string or a
// big buffer.
CNorqString CDataSections(std::string_view text) {
    CNorqString out = "<![CDATA[";
    size_t start = 0;
    // The terminator "]]>" may not occur inside a section, so it is split in two. For "a]]>b" pos
    // is 1: this section takes "a]]", and the next starts at 3 with ">b". An empty text still
    // gives one empty section.
    for (size_t pos; (pos = text.find("]]>", start)) != std::string_view::npos; start = pos + 2) {
        // "]]" ends this section, ">" opens the next one.
        out.append(text.substr(start, pos + 2 - start));
        out += "]]><![CDATA[";
    }
    out.append(text.substr(start));
    out += "]]>";
    return out;
}

namespace {

// The value is escaped but the name is not, so names must be fixed words. No space is added;
// callers separate the attributes themselves.
CNorqString Attr(const char* name, const CNorqString& value) {
    return CNorqString(name) + "=\"" + irr::io::EscapeXmlText(value) + "\"";
}

CNorqString Number(long n) {
    return CNorqString(std::to_string(n));
}

CNorqString PathText(IQVObject* object, const char* path) {
    CNorqString text;
    // The success flag is ignored. Callers test the text and leave the attribute out when it is
    // empty.
    object->GetValueAsString(path, text, static_cast<IFormat*>(nullptr), nullptr);
    return text;
}

// Types listed here carry their id as the "name" attribute. A new container type has to be
// entered, or AttributeText falls through to its switch and the id is not written that way.
bool IsContainerType(int type) {
    return type == 47 || (type >= 59 && type <= 61) || type == 64 || (type >= 66 && type <= 68);
}

// The id a container-like object writes as its name.
CNorqString ObjectId(IQVObject* object) {
    if (auto* c = dynamic_cast<CQVContainer*>(object))
        return c->GetID();
    return object->GetOwnValue().ToString();
}

// Operators and attributes with an operator and a format.
struct OperatorAndFormat {
    // Null means that there is none; the object that delivers the pointers keeps them.
    IQVOperator* op = nullptr;
    IFormat* format = nullptr;
};

// The two classes are tried in turn because both offer an operator and a format. An object of
// neither kind yields two nulls, and its tag then lacks those parts.
OperatorAndFormat OperatorOf(IQVObject* object) {
    if (auto* a = dynamic_cast<CQVAttribute*>(object))
        return {a->GetOperator(), a->GetFormat()};
    if (auto* p = dynamic_cast<CQVPreAttribute*>(object))
        return {p->GetOperator(), p->GetFormat()};
    return {};
}

} // namespace

CNorqString CXMLObjectWriter::AttributeText(IQVObject* object) {
    const int type = object->GetTypeId();
    if (IsContainerType(type) || type == QVOBJ_SEQCONTAINER)
        return Attr("name", ObjectId(object));
    switch (type) {
    case QVOBJ_ATTRIBUTE:
    case QVOBJ_TECHVALUE:
    case QVOBJ_TECHVECTOR: {
        const OperatorAndFormat of = OperatorOf(object);
        // The operator gets no element of its own: the method calls itself, and the operator's
        // attributes join those of the object.
        CNorqString text = of.op ? AttributeText(of.op) : CNorqString();
        // A pattern can be written for a CFormatString alone; other kinds of format leave no trace
        // in the output.
        if (auto* pattern = dynamic_cast<CFormatString*>(of.format))
            text += " " + Attr("format", pattern->GetPattern());
        // A vector ends here, without the flags, version and condition that the other two types
        // write.
        if (type == QVOBJ_TECHVECTOR)
            return text;
        auto* a = dynamic_cast<CQVAttribute*>(object);
        text += " flags=\"" + Number(a ? a->GetFlags() : 0) + "\"";
        text += " version=\"" + Number(object->GetVersion()) + "\"";
        if (a && !a->GetConditionId().empty())
            text += " " + Attr("condition", a->GetConditionId());
        return text;
    }
    case QVOBJ_TRANSLATOR:
    case QVOBJ_OP_TECHVALUE:
    case QVOBJ_TEXTREPLACER: {
        CNorqString text =
            "op_type=\"" + Number(type) + "\" " + Attr("name", object->GetOwnValue().ToString());
        // The path and the flags are optional and appear just when they have a text.
        const CNorqString sto = PathText(object, "STOPATH");
        if (!sto.empty())
            text += " " + Attr("op_sto", sto);
        const CNorqString flags = PathText(object, "FLAGS");
        if (!flags.empty())
            text += " " + Attr("op_flags", flags);
        return text;
    }
    case QVOBJ_FSREFERENCE: {
        auto* fs = dynamic_cast<COpFSReference*>(object);
        CNorqString ext;
        long access = 0;
        int alias = 0;
        CNorqString path;
        // If the cast fails, the attributes are still written, with empty texts and zeros, so the
        // tag keeps its form.
        if (fs) {
            path = fs->GetPathText();
            // The comma goes before each entry but the first, so "txt" and "csv" become "txt,csv".
            if (const auto* list = fs->GetExtensionList())
                for (size_t i = 0; i < list->size(); ++i)
                    ext += (i ? "," : "") + (*list)[i];
            access = fs->GetSearchMode();
            alias = fs->IsAliasEnabled() ? 1 : 0;
        }
        return "op_type=\"" + Number(type) + "\" " + Attr("path", path) + " " + Attr("ext", ext) +
               " fileaccess=\"" + Number(access) + "\" replalias=\"" + Number(alias) + "\"";
    }
    case QVOBJ_DEREFERENCER:
        return "op_type=\"" + Number(type) + "\"";
    case QVOBJ_RANGE: {
        auto* r = dynamic_cast<CQVRange*>(object);
        return Attr("name", r ? r->GetName() : CNorqString()) + " size=\"" +
               Number(r ? r->GetSize() : 0) + "\" flags=\"" + Number(object->GetSetFlags()) + "\"";
    }
    case QVOBJ_INTERVALL:
    case QVOBJ_INTERVALL_STEP:
        return " flags=\"" + Number(object->GetSetFlags()) + "\"";
    default:
        return CNorqString();
    }
}

void CXMLObjectWriter::WriteObject(IQVObject* object) {
    // A null object writes nothing, and the value element around it stays empty.
    if (!object)
        return;
    m_sink.Put("<obj type=\"" + Number(object->GetTypeId()) + "\" " + AttributeText(object) +
               ">\n");
    WriteItemsOf(object);
    m_sink.Put("</obj>\n");
}

void CXMLObjectWriter::WriteValue(const CVariant& value) {
    const uint32_t word = value.GetTypeWord();
    // vt_type is the low 16 bits of the type word and type is the whole word as a signed number.
    // The word 0x80000003 gives 3 and -2147483645. The cast to int32_t comes first so that the
    // sign does not depend on the width of long.
    m_sink.Put("<value vt_type=\"" + Number(static_cast<long>(word & 0xFFFF)) + "\" type=\"" +
               Number(static_cast<long>(static_cast<int32_t>(word))) + "\">");
    // An object is written as a nested element, while a plain value is reduced to its text.
    if (value.GetType() == CVariant::TYPE_OBJECT)
        WriteObject(value.GetObject());
    else if (m_rawText)
        m_sink.Put(irr::io::EscapeXmlText(value.ToString()));
    else
        m_sink.Put(CDataSections(value.ToString()));
    m_sink.Put("</value>\n");
}

void CXMLObjectWriter::WriteItem(const CNorqString& name, const CVariant& value) {
    m_sink.Put("<item " + Attr("name", name) + ">\n");
    WriteValue(value);
    m_sink.Put("</item>\n");
}

void CXMLObjectWriter::WriteItemsOf(IQVObject* object) {
    const int type = object->GetTypeId();
    switch (type) {
    case QVOBJ_ATTRIBUTE:
    case QVOBJ_TECHVALUE: {
        auto* a = dynamic_cast<CQVAttribute*>(object);
        if (!a)
            return;
        CVariant raw;
        object->GetValue("RAW", raw, nullptr);
        // The flag is set for the RAW item and reset right after it, so that the range and extra
        // information that follow use CDATA again.
        m_rawText = a->GetOperator() && a->GetOperator()->GetTypeId() == QVOBJ_TEXTREPLACER;
        WriteItem("RAW", raw);
        m_rawText = false;
        if (a->GetRange())
            WriteItem("RANGE", CVariant(static_cast<IQVObject*>(a->GetRange())));
        if (a->GetExtraInfo())
            WriteItem("EXINFO", CVariant(a->GetExtraInfo()));
        if (IQVObject* s = a->GetStaticExtraInfo()) {
            // A stub that names the data server's object; the reader looks it up.
            m_sink.Put("<item name=\"SEXINFO\">\n");
            // Written by hand, because WriteItem would descend into the object and write its
            // content. The variant just supplies the type numbers.
            const CVariant v(s);
            m_sink.Put("<value vt_type=\"" + Number(static_cast<long>(v.GetType())) + "\" type=\"" +
                       Number(static_cast<long>(static_cast<int32_t>(v.GetTypeWord()))) + "\">");
            m_sink.Put("<obj type=\"" + Number(s->GetTypeId()) + "\" " + AttributeText(s) +
                       " sto=\"**DS\">\n</obj>\n");
            m_sink.Put("</value>\n</item>\n");
        }
        if (type == QVOBJ_TECHVALUE) {
            CVariant unit;
            object->GetValue("UNIT", unit, nullptr);
            WriteItem("UNIT", unit);
        }
        return;
    }
    case QVOBJ_PROXY: {
        // The path is all that is written for this type; its children are not visited.
        CVariant path;
        object->GetValue("PATH", path, nullptr);
        WriteItem("PATH", path);
        return;
    }
    case QVOBJ_RANGE: {
        auto* r = dynamic_cast<CQVRange*>(object);
        // Elements are named by their index, starting at "0". The test of r sits in the loop
        // condition, so a failed cast writes no items.
        for (int i = 0; r && i < r->GetSize(); ++i)
            WriteItem(Number(i), r->At(i));
        return;
    }
    case QVOBJ_INTERVALL:
    case QVOBJ_INTERVALL_STEP: {
        auto* iv = dynamic_cast<CQVIntervall*>(object);
        if (!iv)
            return;
        WriteItem("LBOUND", iv->GetLower());
        WriteItem("UBOUND", iv->GetUpper());
        // The step class is tested apart from its bounds, so a plain interval ends after UBOUND.
        if (auto* step = dynamic_cast<CQVIntervallStep*>(object))
            WriteItem("STEP", step->GetStep());
        return;
    }
    case QVOBJ_TECHVECTOR: {
        auto* v = dynamic_cast<CQVTechvector3D*>(object);
        if (!v)
            return;
        static const char* const kNames[3] = {"X", "Y", "Z"};
        for (int i = 0; i < 3; ++i) {
            CVariant component;
            // An empty component is made by parsing an empty text as a double. Taking the stored
            // number would make it look like a component that has a value.
            if (v->IsComponentEmpty(i))
                component.ParseText(CNorqString(), CVariant::TYPE_DOUBLE, false);
            else
                component = CVariant((*v)[static_cast<size_t>(i)]);
            WriteItem(kNames[i], component);
        }
        if (v->GetRange())
            WriteItem("RANGE", CVariant(static_cast<IQVObject*>(v->GetRange())));
        WriteItem("UNIT", CVariant(v->GetUnit()));
        return;
    }
    // These types write no items. Without the cases they would reach the default branch, which
    // writes children.
    case 51:
    case 52:
    case 53:
    case 54:
    case 58:
    case 62:
    case 65:
    case 70:
        return;
    default:
        // Containers, and objects of other ids that are containers, write their children. A
        // container's "ID" entry mirrors the name the <obj> element carries; the reader
        // writes it again from there.
        for (int i = 0; i < object->GetChildCount(); ++i) {
            CNorqString name;
            CVariant value;
            // A child that cannot be fetched is skipped, and the remaining ones are still written.
            if (!object->GetChildAt(i, name, &value))
                continue;
            if (name == "ID" && dynamic_cast<CQVContainer*>(object))
                continue;
            WriteItem(name, value);
        }
        return;
    }
}

namespace {

// Keeps a reference, so the target string must outlive the sink.
struct StringSink : IQVXMLSink {
    explicit StringSink(CNorqString& out) : out(out) {}
    void Put(std::string_view text) override { out.append(text); }
    CNorqString& out;
};

struct BufferSink : IQVXMLSink {
    explicit BufferSink(CBigNorqStringBuffer& buffer) : buffer(buffer) {}
    void Put(std::string_view text) override { buffer.Append(text.data(), text.size()); }
    CBigNorqStringBuffer& buffer;
};

} // namespace

CNorqString& CFormatXML::Format(CNorqString& out, const CVariant& value) {
    // The sink only appends, so old content has to be removed first.
    out.clear();
    StringSink sink(out);
    CXMLObjectWriter(sink).WriteValue(value);
    return out;
}

CNorqString& CFormatXML::FormatObject(CNorqString& out, IQVObject* object) {
    out.clear();
    StringSink sink(out);
    CXMLObjectWriter(sink).WriteObject(object);
    return out;
}

CNorqString& CFormatXMLBuffer::Format(CNorqString& out, const CVariant& value) {
    // The text goes to m_buffer, and out is merely emptied. The buffer is not cleared here, so
    // successive calls add to what it holds.
    out.clear();
    BufferSink sink(m_buffer);
    CXMLObjectWriter(sink).WriteValue(value);
    return out;
}

CNorqString& CFormatXMLBuffer::FormatObject(CNorqString& out, IQVObject* object) {
    out.clear();
    BufferSink sink(m_buffer);
    CXMLObjectWriter(sink).WriteObject(object);
    return out;
}

void CXMLSerializator::Serialize(CNorqString& out, IQVObject* object) {
    // A null object gives an empty string, since FormatObject clears out before writing.
    CFormatXML().FormatObject(out, object);
}

bool CXMLSerializator::SerializeToBuffer(IQVObject* object, CBigNorqStringBuffer& buffer) {
    // FormatObject demands a string, but this one stays empty because the text goes to the buffer.
    // The result is true for a null object too, with nothing appended.
    CNorqString unused;
    CFormatXMLBuffer(buffer).FormatObject(unused, object);
    return true;
}
