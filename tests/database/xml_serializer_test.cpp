// The XML serializer: element layout by type, identical text and buffer output, escaping that
// the XML reader takes back unchanged, and technical values and vectors.

#include "database/tech_value.h"
#include "database/xml_serializer.h"
#include "foundation/irr_xml.h"
#include "foundation/qv_file_callbacks.h"

#include "units_fixture.h"

#include "database/data_server.h"
#include "database/qv_objects.h"

#include <gtest/gtest.h>

namespace {

// The result starts as "unset", so a Serialize call that writes nothing fails a comparison instead
// of passing as empty output. The null-object case relies on this: it expects "", which means
// Serialize has to overwrite the text even when there is nothing to write.
CNorqString Xml(IQVObject* object) {
    CNorqString out = "unset";
    CXMLSerializator().Serialize(out, object);
    return out;
}

// Takes the second output route, through a string buffer, so that each test can compare it with
// the text from Xml. The success flag is checked here as well, and a null object has to report
// success with empty text.
CNorqString XmlBuffer(IQVObject* object) {
    CBigNorqStringBuffer buffer(64, 64, 20);
    EXPECT_TRUE(CXMLSerializator().SerializeToBuffer(object, buffer));
    return buffer.GetText();
}

TEST(XmlSerializer, AContainerWithOneChild) {
    CQVContainer a("A");
    a.AddChild("B", CVariant(5));
    // The low 16 bits of the type word repeat vt_type: 1610612740 is 0x60000004, which gives 4,
    // and 536870924 is 0x2000000C, which gives 12. Replay depends on this when it masks the word
    // with 0xFFFF.
    EXPECT_EQ(Xml(&a), "<obj type=\"47\" name=\"A\">\n"
                       "<item name=\"B\">\n"
                       "<value vt_type=\"4\" type=\"1610612740\"><![CDATA[5]]></value>\n"
                       "</item>\n"
                       "</obj>\n");
    EXPECT_EQ(XmlBuffer(&a), Xml(&a));
    EXPECT_EQ(Xml(nullptr), "");
    EXPECT_EQ(XmlBuffer(nullptr), "");
    CNorqString value;
    EXPECT_EQ(CFormatXML().Format(value, CVariant("t")),
              "<value vt_type=\"12\" type=\"536870924\"><![CDATA[t]]></value>\n");
}

TEST(XmlSerializer, AttributesRangesIntervalsAndOperators) {
    CFormatServer formats;
    CQVContainer root("ROOT");
    auto* attribute = new CQVAttribute();
    attribute->RawValue() = CVariant("b");
    attribute->SetFormat(formats.GetOrCreate("%s!"));
    attribute->SetFlagWord(2);
    attribute->SetVersion(3);
    attribute->SetValueAsString("CONDITION", "C1", nullptr);
    auto* range = new CQVRange();
    range->SetName("R");
    range->Add(CVariant("a"));
    range->Add(CVariant("b"));
    attribute->SetRange(range, false, true);
    auto* interval = new CQVIntervallStep();
    interval->SetBounds(CVariant(1), CVariant(9), false, false);
    interval->SetStep(CVariant(2));
    attribute->SetExtraInfo(interval, true);
    root.AddChild("ATTR", CVariant(static_cast<IQVObject*>(attribute)));

    const CNorqString xml = Xml(&root);
    // The comparison is exact, so spacing counts: an object without a name leaves two blanks after
    // its type attribute, as types 48 and 57 show. Items follow in a fixed order, RAW, RANGE,
    // EXINFO, and range entries are named by their index from 0. The negative type word is the
    // signed reading of 0xA0000064, whose low 16 bits are 100, the code for a nested object.
    EXPECT_EQ(xml, "<obj type=\"47\" name=\"ROOT\">\n"
                   "<item name=\"ATTR\">\n"
                   "<value vt_type=\"100\" type=\"-1610612636\">"
                   "<obj type=\"48\"  format=\"%s!\" flags=\"2\" version=\"3\" condition=\"C1\">\n"
                   "<item name=\"RAW\">\n"
                   "<value vt_type=\"12\" type=\"536870924\"><![CDATA[b]]></value>\n"
                   "</item>\n"
                   "<item name=\"RANGE\">\n"
                   "<value vt_type=\"100\" type=\"-1610612636\">"
                   "<obj type=\"55\" name=\"R\" size=\"2\" flags=\"1\">\n"
                   "<item name=\"0\">\n"
                   "<value vt_type=\"12\" type=\"536870924\"><![CDATA[a]]></value>\n"
                   "</item>\n"
                   "<item name=\"1\">\n"
                   "<value vt_type=\"12\" type=\"536870924\"><![CDATA[b]]></value>\n"
                   "</item>\n"
                   "</obj>\n"
                   "</value>\n"
                   "</item>\n"
                   "<item name=\"EXINFO\">\n"
                   "<value vt_type=\"100\" type=\"-1610612636\">"
                   "<obj type=\"57\"  flags=\"0\">\n"
                   "<item name=\"LBOUND\">\n"
                   "<value vt_type=\"4\" type=\"1610612740\"><![CDATA[1]]></value>\n"
                   "</item>\n"
                   "<item name=\"UBOUND\">\n"
                   "<value vt_type=\"4\" type=\"1610612740\"><![CDATA[9]]></value>\n"
                   "</item>\n"
                   "<item name=\"STEP\">\n"
                   "<value vt_type=\"4\" type=\"1610612740\"><![CDATA[2]]></value>\n"
                   "</item>\n"
                   "</obj>\n"
                   "</value>\n"
                   "</item>\n"
                   "</obj>\n"
                   "</value>\n"
                   "</item>\n"
                   "</obj>\n");
    EXPECT_EQ(XmlBuffer(&root), xml);

    // A static extra information is written as a stub that names the data server's object.
    CQVContainer shared("SHARED");
    // The attribute only refers to this object, which is a local of the test, whereas the range
    // and interval above were allocated with new and handed over.
    attribute->SetStaticExtraInfo(&shared);
    // Passing null drops the range and the ordinary extra information, so the attribute is left
    // with its raw value and the static one. The check then searches for the stub alone and does
    // not depend on the text around it.
    attribute->SetRange(nullptr, false, false);
    attribute->SetExtraInfo(nullptr, false);
    EXPECT_NE(Xml(attribute).find("<item name=\"SEXINFO\">\n<value vt_type=\"100\" "
                                  "type=\"-1610612636\"><obj type=\"47\" name=\"SHARED\" "
                                  "sto=\"**DS\">\n</obj>\n</value>\n</item>\n"),
              std::string::npos)
        << Xml(attribute);
}

TEST(XmlSerializer, EscapedAttributesAndSplitCDataReadBackUnchanged) {
    const CNorqString id = "a\"<b>&c";
    const CNorqString text = "x]]>y]]>z";
    CQVContainer c(id);
    c.AddChild("k&\"", CVariant(text));
    const CNorqString xml = Xml(&c);
    EXPECT_NE(xml.find("name=\"a&quot;&lt;b&gt;&amp;c\""), std::string::npos) << xml;
    // A CDATA section ends at the first "]]>", so the writer cuts between "]]" and ">" and opens a
    // new section. The text x]]>y]]>z becomes three sections holding "x]]", ">y]]" and ">z", and
    // none of them contains the terminator.
    EXPECT_NE(xml.find("<![CDATA[x]]]]><![CDATA[>y]]]]><![CDATA[>z]]>"), std::string::npos) << xml;

    // The project's XML reader gives the attribute and the joined CDATA texts back.
    QVirrXMLStringReader source(xml);
    irr::io::CXMLReaderImpl reader(&source);
    CNorqString objName, itemName, data;
    while (reader.Read()) {
        if (reader.GetNodeType() == irr::io::EXN_ELEMENT) {
            const CNorqString name = reader.GetNodeName();
            if (name == "obj")
                objName = reader.GetAttributeValueSafe("name");
            else if (name == "item")
                itemName = reader.GetAttributeValueSafe("name");
        } else if (reader.GetNodeType() == irr::io::EXN_CDATA) {
            // The reader reports each CDATA section as its own node, so the pieces must be
            // appended. Plain assignment would leave just the last one, ">z".
            data += reader.GetNodeData();
        }
    }
    EXPECT_EQ(objName, id);
    EXPECT_EQ(itemName, "k&\"");
    EXPECT_EQ(data, text);
    // Empty text still yields one empty section, so a value element has a CDATA child even when it
    // has no text.
    EXPECT_EQ(CDataSections(""), "<![CDATA[]]>");
    EXPECT_EQ(CDataSections("]]>"), "<![CDATA[]]]]><![CDATA[>]]>");
}

// Technical values need the profiles and conversion factors of the units database, hence the
// fixture; the plain container tests above run without it.
class XmlTechTest : public dbtest::UnitsTest {};

TEST_F(XmlTechTest, TechnicalValuesCarryTheirOperatorAndUnit) {
    CQVTechvalue t(2.5, "P_LEN", "m");
    t.SetValue("OPERATOR.STOPATH", CVariant("SN1.L"), nullptr);
    const CNorqString xml = Xml(&t);
    // RAW is held in the profile's base unit, not in the unit given. P_LEN has mm as its base, so
    // 2.5 m becomes 2.5 * 1 / 0.001 = 2500, while UNIT keeps the m that was asked for.
    EXPECT_EQ(xml, "<obj type=\"49\" op_type=\"54\" name=\"P_LEN\" op_sto=\"SN1.L\" flags=\"0\" "
                   "version=\"0\">\n"
                   "<item name=\"RAW\">\n"
                   "<value vt_type=\"11\" type=\"1610612747\"><![CDATA[2500]]></value>\n"
                   "</item>\n"
                   "<item name=\"UNIT\">\n"
                   "<value vt_type=\"12\" type=\"536870924\"><![CDATA[m]]></value>\n"
                   "</item>\n"
                   "</obj>\n");
    EXPECT_EQ(XmlBuffer(&t), xml);
}

TEST_F(XmlTechTest, AnEmptyVectorComponentIsTheEmptyDouble) {
    CQVTechvector3D v;
    v.SetValueAsString("PROFILEID", "P_LEN", nullptr);
    v.SetValue("Y.RAW", CVariant(2.5), nullptr);
    const CNorqString xml = Xml(&v);
    // Only Y was set. X and Z are still written, with an empty section and a type word whose upper
    // bits differ (0x5000000B against 0x6000000B for Y), so a reader can tell an empty component
    // from zero. No unit was given, so the profile's mm appears, and the raw 2.5 is written
    // unconverted.
    EXPECT_EQ(xml, "<obj type=\"63\" op_type=\"54\" name=\"P_LEN\">\n"
                   "<item name=\"X\">\n"
                   "<value vt_type=\"11\" type=\"1342177291\"><![CDATA[]]></value>\n"
                   "</item>\n"
                   "<item name=\"Y\">\n"
                   "<value vt_type=\"11\" type=\"1610612747\"><![CDATA[2.5]]></value>\n"
                   "</item>\n"
                   "<item name=\"Z\">\n"
                   "<value vt_type=\"11\" type=\"1342177291\"><![CDATA[]]></value>\n"
                   "</item>\n"
                   "<item name=\"UNIT\">\n"
                   "<value vt_type=\"12\" type=\"536870924\"><![CDATA[mm]]></value>\n"
                   "</item>\n"
                   "</obj>\n");
    EXPECT_EQ(XmlBuffer(&v), xml);
}

// Rebuilds objects from serializer output through the calls that the storage-XML reader makes:
// the factory for each <obj> and its operator for op_type 54, SetID and the range's name and size
// from the attributes, SetValue of each item (the receiver takes nested objects over).
class Replay {
public:
    explicit Replay(const CNorqString& xml) : m_source(xml), m_reader(&m_source) {}

    // Makes one forward pass, using stacks for the elements that are still open. A finished nested
    // object is parked in the value that encloses it, and that value goes to the parent when its
    // item closes. The outermost object is returned and belongs to the caller; the result is null
    // if no object was completed.
    IQVObject* Read() {
        IQVObject* result = nullptr;
        while (m_reader.Read()) {
            const auto type = m_reader.GetNodeType();
            const CNorqString name = m_reader.GetNodeName();
            if (type == irr::io::EXN_ELEMENT && name == "obj") {
                m_objects.push_back(Make());
            } else if (type == irr::io::EXN_ELEMENT && name == "item") {
                m_items.push_back(m_reader.GetAttributeValueSafe("name"));
            } else if (type == irr::io::EXN_ELEMENT && name == "value") {
                // The attribute may be negative, so it is parsed as signed and then cast:
                // -1610612636 becomes 0xA0000064.
                m_word.push_back(static_cast<uint32_t>(
                    std::strtoll(m_reader.GetAttributeValueSafe("type"), nullptr, 10)));
                // The new entry stays empty until either a nested object ends inside it or its own
                // text is parsed at the closing tag. Clearing the text here also discards the line
                // breaks collected between earlier elements.
                m_values.emplace_back();
                m_text.clear();
            } else if (type == irr::io::EXN_CDATA || type == irr::io::EXN_TEXT) {
                m_text += m_reader.GetNodeData();
            } else if (type == irr::io::EXN_ELEMENT_END && name == "value") {
                // A value that already holds a nested object must be left alone, because the text
                // gathered by then belongs to the inner elements. Otherwise the low 16 bits select
                // the type to parse, for example 0x60000004 & 0xFFFF = 4.
                if (m_values.back().GetType() != CVariant::TYPE_OBJECT)
                    m_values.back().ParseText(m_text, m_word.back() & 0xFFFF, false);
                m_word.pop_back();
            } else if (type == irr::io::EXN_ELEMENT_END && name == "item") {
                // Each item must contain exactly one value, since this takes the top of the value
                // stack without checking that it is there.
                CVariant v = m_values.back();
                m_values.pop_back();
                // On success the receiver owns a nested object. If it refuses the value, the
                // object still belongs to this class and is deleted here.
                if (!m_objects.back()->SetValue(m_items.back().c_str(), v, nullptr))
                    delete v.GetObject();
                m_items.pop_back();
            } else if (type == irr::io::EXN_ELEMENT_END && name == "obj") {
                IQVObject* done = m_objects.back();
                m_objects.pop_back();
                if (m_objects.empty())
                    result = done;
                else
                    m_values.back() = CVariant(done);
            }
        }
        return result;
    }

private:
    // Applies the attributes before any item arrives, because the items are set on the finished
    // object. It reads only type, op_type, name, format and size; flags, version, condition and
    // op_sto are not replayed, so test data that sets them by hand would not come back the same.
    IQVObject* Make() {
        const int type = std::atoi(m_reader.GetAttributeValueSafe("type"));
        IQVObject* object = m_factory.Create(type);
        const CNorqString name = m_reader.GetAttributeValueSafe("name");
        // For operator 54 the name attribute is the profile id, such as P_LEN, and the operator is
        // created from it.
        if (std::atoi(m_reader.GetAttributeValueSafe("op_type")) == 54)
            object->SetValue("OPERATOR", CVariant(m_factory.CreateOperator(54, name.c_str())),
                             nullptr);
        if (const char* format = m_reader.GetAttributeValueByName("format"))
            object->SetValue("FORMAT", CVariant(format), nullptr);
        // Type 55 is a range. Its size is set first because its entries then arrive one by one as
        // items named "0", "1" and so on.
        if (type == 55) {
            object->SetValue("SIZE", CVariant(std::atoi(m_reader.GetAttributeValueSafe("size"))),
                             nullptr);
            object->SetObjectName(name.c_str());
        }
        // The id is set only if the attribute is present, so an object written without a name is
        // not given an empty one.
        if (m_reader.GetAttributeValueByName("name"))
            object->SetID(name.c_str());
        return object;
    }

    CQVObjectFactory m_factory;
    // Must stay declared before the reader: members are constructed in declaration order, and the
    // reader is constructed with this object's address.
    QVirrXMLStringReader m_source;
    irr::io::CXMLReaderImpl m_reader;
    // The stacks grow and shrink together with the nesting. Inside an entry of the range in root's
    // "attr", there are three open objects, three items and three values. The type words run in
    // step with the values.
    std::vector<IQVObject*> m_objects;
    std::vector<CNorqString> m_items;
    std::vector<CVariant> m_values;
    std::vector<uint32_t> m_word;
    // One buffer is enough for all levels, because a value that encloses an object never uses its
    // text.
    CNorqString m_text;
};

TEST_F(XmlTechTest, ObjectValuesReadBackToTheSameXml) {
    CQVContainer root("R\"oot<1>");
    root.AddChild("text", CVariant("a]]>b & <c>"));
    root.AddChild("n", CVariant(7));
    auto* inner = new CQVContainer("IN");
    inner->AddChild("d", CVariant(1.25));
    root.AddChild("inner", CVariant(static_cast<IQVObject*>(inner)));
    auto* attribute = new CQVAttribute();
    attribute->RawValue() = CVariant(2);
    auto* range = new CQVRange();
    range->SetName("NR");
    range->Add(CVariant(1));
    range->Add(CVariant(2));
    attribute->SetRange(range, false, true);
    attribute->SetValue("FORMAT", CVariant("%d pcs"), nullptr);
    root.AddChild("attr", CVariant(static_cast<IQVObject*>(attribute)));
    root.AddChild("len", CVariant(static_cast<IQVObject*>(new CQVTechvalue(2.5, "P_LEN", "m"))));
    auto* vector = new CQVTechvector3D();
    vector->SetValueAsString("PROFILEID", "P_LEN", nullptr);
    vector->SetValue("Z.RAW", CVariant(4.0), nullptr);
    root.AddChild("vec", CVariant(static_cast<IQVObject*>(vector)));

    const CNorqString xml = Xml(&root);
    // The Replay temporary, including its factory, is gone at the end of this statement, so the
    // returned objects have to work without it.
    std::unique_ptr<IQVObject> back(Replay(xml).Read());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Xml(back.get()), xml);
    CVariant v;
    EXPECT_TRUE(back->GetValue("text", v, nullptr));
    EXPECT_EQ(v.ToString(), "a]]>b & <c>");
    // Checks the conversion back: RAW was restored as 2500 mm and UNIT as m, so VALUE is 2500 *
    // 0.001 = 2.5.
    EXPECT_TRUE(back->GetValue("len.VALUE", v, nullptr));
    EXPECT_DOUBLE_EQ(v.ToDouble(), 2.5);
    EXPECT_TRUE(back->GetValue("attr.RANGE.1", v, nullptr));
    EXPECT_EQ(v.ToInt(), 2);
    // Component 0 is X, which was never set. Reading back its empty text must leave it empty
    // rather than turn it into 0.
    EXPECT_TRUE(static_cast<CQVTechvector3D*>(back->GetValueVariant("vec").GetObject())
                    ->IsComponentEmpty(0));
}

} // namespace
