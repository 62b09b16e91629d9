// The configurator markup over the door configuration of the fixture: WIDTH (an edit between
// 500 and 1200), COLOR, HANDLE (BRASS, STEEL) and FRAME (CFG_FRAME children, CARD_MIN 1,
// CARD_MAX 2).
#include "configurator/ui/cfg_xml_builder.h"

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "tests/configurator/ui/configuration_fixture.h"


namespace {

// Builds the CFGTABLE cell of CFG_DOOR, checks the markup as text, and posts control values back
// through the same builder. Set changes the object between builds, so each test picks control
// types and sequences and reads what the next Build writes. Build also leaves records of the
// written controls in the object's DDX container, and Submit places posted values through them, so
// a control must have been built before its value can be posted. Nothing is refreshed by itself:
// markup held in a string shows the state at the time of its Build.
class CfgXmlBuilderTest : public ConfigurationFixture {
protected:
    // The base fixture goes first because it sets up the catalogue and script engine that
    // Configure works with. A fatal failure here makes GoogleTest skip the test body, so tests use
    // the three pointers without checking them.
    void SetUp() override {
        ConfigurationFixture::SetUp();
        CFGXMLBuilder::RegisterCFGCellWriters();
        door = Configure("CFG_DOOR");
        ASSERT_NE(door, nullptr);
        object = door->CurrentObject();
        data = door->CurrentData();
        builder.Init("SN41", "MASK", &posted);
    }
    void TearDown() override {
        // The layout switch is static and outlives the fixture, so one test's XP layout would
        // otherwise change the markup of the next.
        CFGXMLBuilder::SetXPLayout(false);
        ConfigurationFixture::TearDown();
    }
    // The assertion leaves only this helper; a refused value fails the test, but the statements
    // after the call still run.
    void Set(const char* path, const CVariant& value) {
        ASSERT_TRUE(object->SetValue(path, value, nullptr)) << path;
    }
    // The fifth field names the configuration, here directly because the last field is empty.
    // EXPECT is needed since ASSERT cannot be used in a function that returns a value.
    CNorqString Build() {
        CNorqString out;
        EXPECT_TRUE(builder.OnTag({"D", "V", "U", "CFGTABLE", "CFG_DOOR", "", ""}, "", out, nullptr));
        return out;
    }
    bool Submit() {
        std::map<CNorqString, CNorqString> row{{"PROG_VAR", "CFG_DOOR"}};
        return builder.Submit({"SN41", &row, &posted});
    }

    CFGXMLBuilder builder;
    // The builder gets this map's address in SetUp, so tests refill the map in place.
    CDialogVariableMap posted;
    // These pointers are borrowed: SetUp fetches them and nothing here deletes them.
    CQVConfiguration* door = nullptr;
    CCFGObject* object = nullptr;
    CCFGData* data = nullptr;
};

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t Count(const CNorqString& text, const char* part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != CNorqString::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The text between the first occurrence of `from` and the next `to`.
CNorqString Between(const CNorqString& text, const char* from, const char* to) {
    // The result keeps `from` and leaves out `to`. Without `from` it is empty; without a later
    // `to` it runs to the end of the text.
    const size_t a = text.find(from);
    if (a == CNorqString::npos)
        return CNorqString();
    const size_t b = text.find(to, a);
    return text.substr(a, b == CNorqString::npos ? CNorqString::npos : b - a);
}

TEST_F(CfgXmlBuilderTest, RowsFollowTheSequenceWithTheNextRowMarked) {
    Set("MAXVIEW_LEVEL", CVariant(5L));
    Set("HANDLE.CONTROL_TYPE", CVariant(CNorqString("RADIO")));
    const CNorqString out = Build();
    const size_t handle = out.find("<TR id=\"HANDLE\">");
    const size_t width = out.find("<TR id=\"WIDTH\">");
    const size_t frame = out.find("<TR id=\"FRAME_0\">");
    ASSERT_NE(handle, CNorqString::npos);
    EXPECT_LT(handle, width);
    EXPECT_LT(width, frame);
    // One marker in the whole table, together with the next check that WIDTH's row has it, shows
    // that no other row is marked.
    EXPECT_EQ(Count(out, "marker.gif"), 1u);
    EXPECT_NE(Between(out, "<TR id=\"WIDTH\">", "</TR>").find("marker.gif"), CNorqString::npos);
    // The default sequences are stored back in the object.
    CNorqString sequence;
    object->GetValueAsString("WIDTH.CTRLSEQUENCE", sequence, static_cast<IFormat*>(nullptr),
                             nullptr);
    EXPECT_EQ(sequence, "MARKER|INFO|LABEL|CTRL|UNIT|ENDEDIT");
    object->GetValueAsString("FRAME.CTRLSEQUENCE", sequence, static_cast<IFormat*>(nullptr),
                             nullptr);
    EXPECT_EQ(sequence, "MARKER|INFO|LABEL|ACTIONS");
    // The interval of WIDTH goes into its range check.
    EXPECT_NE(out.find("onchanged=\"CheckAndSubmitCFG('CFG', 'CFG_DOOR', 'WIDTH', this, "
                       "{dVal:500, bIncl:true, strMsg:'CFG_MSG_OUTOFRANGE_LB'}, {dVal:1200, "
                       "bIncl:true, strMsg:'CFG_MSG_OUTOFRANGE_UB'});\""),
              CNorqString::npos);
    // Group layout: the group carries the selection, each button its submit.
    EXPECT_NE(out.find("<group id=\"CFG_DOOR_CFG_DOOR_HANDLE_GROUP\" selected=\"STEEL\"/>"),
              CNorqString::npos);
    // The button submits its own value, BRASS, although the group has STEEL selected.
    EXPECT_NE(out.find("onclicked=\"qvSubmitCFG('CFG', 'CFG_DOOR', 'HANDLE', 'BRASS');\""),
              CNorqString::npos);
}

TEST_F(CfgXmlBuilderTest, ChildRowButtonsFollowCardMinAndCardMax) {
    Set("MAXVIEW_LEVEL", CVariant(5L));
    // One frame, CARD_MIN 1, CARD_MAX 2: edit, copy and insert, no delete.
    CNorqString out = Build();
    CNorqString frame = Between(out, "<TR id=\"FRAME_0\">", "</TR>");
    EXPECT_NE(frame.find("colspan=\"4\""), CNorqString::npos);
    EXPECT_NE(frame.find("qvSubmitCFG('CFG_ACTION_EDIT', 'CFG_DOOR', 'FRAME', '0');"),
              CNorqString::npos);
    EXPECT_NE(frame.find("qvSubmitCFG('CFG_ACTION_COPY', 'CFG_DOOR', 'FRAME', '0');"),
              CNorqString::npos);
    EXPECT_NE(frame.find("text=\"CFG_ACTION_INSERT\""), CNorqString::npos);
    // The button labelled INSERT submits the action NEW, so label and action are checked
    // separately.
    EXPECT_NE(frame.find("'CFG_ACTION_NEW', 'CFG_DOOR', 'FRAME', '0'"), CNorqString::npos);
    // Deleting the only frame would leave 0, below CARD_MIN 1.
    EXPECT_EQ(frame.find("CFG_ACTION_DELETE"), CNorqString::npos);
    EXPECT_EQ(frame.find("width=\"0\""), CNorqString::npos) << "no blank cell inside ACTIONS";
    // Two frames: rows _0 and _1, delete offered, nothing new beyond CARD_MAX.
    ASSERT_GE(door->NewChildNode("FRAME", 1), 0);
    out = Build();
    EXPECT_NE(out.find("<TR id=\"FRAME_1\">"), CNorqString::npos);
    // Rows must stay balanced when a child attribute writes several of them: as many row ends as
    // row starts.
    EXPECT_EQ(Count(out, "</TR>\n"), Count(out, "<TR id="));
    frame = Between(out, "<TR id=\"FRAME_1\">", "</TR>");
    EXPECT_NE(frame.find("qvSubmitCFG('CFG_ACTION_DELETE', 'CFG_DOOR', 'FRAME', '1');"),
              CNorqString::npos);
    // With two frames CARD_MAX 2 is reached, and both a new frame and a copy would make a third.
    EXPECT_EQ(frame.find("CFG_ACTION_NEW"), CNorqString::npos);
    EXPECT_EQ(frame.find("CFG_ACTION_COPY"), CNorqString::npos);
    // Single buttons outside ACTIONS leave a blank cell when refused.
    Set("FRAME.CTRLSEQUENCE", CVariant(CNorqString("MARKER||LABEL|ACTION_EDIT|ACTION_COPY|"
                                                   "ACTION_DELETE|ACTION_NEW")));
    out = Build();
    frame = Between(out, "<TR id=\"FRAME_1\">", "</TR>");
    EXPECT_EQ(Count(frame, "<TD style=\"CFG_CELL\" width=\"0\" text=\"&nbsp;\"/>"), 3u)
        << "the blank keyword, copy and new";
    // Edit is offered, and so is delete, as two frames are more than CARD_MIN 1.
    EXPECT_EQ(Count(frame, "<button"), 2u);
}

TEST_F(CfgXmlBuilderTest, TextsAreEscapedForMarkupAndScripts) {
    // Holds what could end a string, a CDATA section or a script element early, plus the dollar
    // sign and the tilde, which must not reach the option array as they are.
    const CNorqString nasty = "a\"b'c\\d$e~f<g]]>h</i";
    Set("MAXVIEW_LEVEL", CVariant(5L));
    Set("HANDLE.CONTROL_TYPE", CVariant(CNorqString("COMBO")));
    // HANDLE has two entries, so index 2 appends; the text becomes the last option, which the
    // check for a missing trailing comma relies on.
    data->GetAttributeRange("HANDLE")->InsertAt(2, CVariant(nasty.c_str()));
    ASSERT_TRUE(door->SetValue("__CFG_MSG__", CVariant(nasty), nullptr));
    CNorqString out = Build();
    // The option array: JavaScript strings, no "]]>", "$", "~" or "</" left.
    const CNorqString options = Between(out, "QVCombos[", "]]></script>");
    // The raw literal shows the script text exactly as written. JavaScript reads two hex digits
    // after \x, so \x7ef is a tilde followed by the letter f.
    EXPECT_NE(options.find(R"({"value": "a\"b\'c\\d\x24e\x7ef<g]]\x3eh<\/i", "text": )"),
              CNorqString::npos)
        << options;
    EXPECT_EQ(options.find("$"), CNorqString::npos);
    // Between stops before the closing "]]>" of the section itself, so a hit here could only come
    // from an option's text.
    EXPECT_EQ(options.find("]]>"), CNorqString::npos);
    EXPECT_NE(options.find("\"}];\n"), CNorqString::npos) << "no comma after the last option";
    // The message is alerted once.
    EXPECT_NE(out.find(R"(<script><![CDATA[alert('a\"b\'c\\d\x24e\x7ef<g]]\x3eh<\/i')]]></script>)"),
              CNorqString::npos);
    // The build above used up the message, so a second build must not alert it again.
    EXPECT_EQ(Build().find("alert("), CNorqString::npos);
    Set("HANDLE.CONTROL_TYPE", CVariant(CNorqString("RADIO")));
    // The double quote first gets a backslash for JavaScript, then becomes an entity whose
    // ampersand is escaped once more. The dollar sign becomes an entity here, not \x24 as in the
    // option array.
    out = Build();
    // Handler arguments are JavaScript-escaped, then the GUI-XML escape.
    EXPECT_NE(out.find("onclicked=\"qvSubmitCFG('CFG', 'CFG_DOOR', 'HANDLE', "
                       "'a\\&amp;quot;b\\'c\\\\d&amp;#x24;e&amp;#x7e;f&amp;lt;g]]&amp;gt;h&amp;lt;\\/i');\""),
              CNorqString::npos);
    // An edit shows a posted text escaped for the markup; the text is stored as posted.
    Set("HANDLE.CONTROL_TYPE", CVariant(CNorqString("EDIT")));
    // Called for the control's record, which Submit needs; the markup is not looked at.
    Build();
    posted["CFG_DOOR_CFG_DOOR_HANDLE_CTRL"] = nasty;
    ASSERT_TRUE(Submit());
    CNorqString stored;
    data->GetValueAsString("HANDLE.VALUE", stored, static_cast<IFormat*>(nullptr), nullptr);
    EXPECT_EQ(stored, nasty);
    out = Build();
    // No script layer is involved here, so the apostrophe and the backslash stay as they are.
    EXPECT_NE(out.find("text=\"a&amp;quot;b'c\\d&amp;#x24;e&amp;#x7e;f&amp;lt;g]]&amp;gt;h&amp;lt;/i\""),
              CNorqString::npos)
        << Between(out, "<EDIT", "/>");
}

TEST_F(CfgXmlBuilderTest, SubmitPlacesPostedControlsThroughTheirRecords) {
    Set("MAXVIEW_LEVEL", CVariant(5L));
    Set("HANDLE.CONTROL_TYPE", CVariant(CNorqString("COMBO")));
    Build();
    // Reads the data side, so the checks show what Submit stored and not what a build would
    // display.
    const auto raw = [this](const char* path) {
        CNorqString text;
        data->GetValueAsString(path, text, static_cast<IFormat*>(nullptr), nullptr);
        return text;
    };
    ASSERT_EQ(raw("HANDLE.RAW"), "STEEL");
    // Unknown fields, near-miss ids and values outside the list change nothing.
    posted = {{"cfg_door_cfg_door_handle_ctrl", "BRASS"},
              {"CFG_DOOR_CFG_DOOR_HANDLE_CTRL ", "BRASS"},
              {"OTHER", "x"}};
    // Ids match exactly: other case or a trailing blank finds no record. True means that the
    // configuration was found, not that a value was placed; the refused GOLD below returns true as
    // well.
    ASSERT_TRUE(Submit());
    EXPECT_EQ(raw("HANDLE.RAW"), "STEEL");
    posted = {{"CFG_DOOR_CFG_DOOR_HANDLE_CTRL", "GOLD"}};
    ASSERT_TRUE(Submit());
    EXPECT_EQ(raw("HANDLE.RAW"), "STEEL") << "refused";
    posted = {{"CFG_DOOR_CFG_DOOR_HANDLE_CTRL", "BRASS"}};
    ASSERT_TRUE(Submit());
    EXPECT_EQ(raw("HANDLE.RAW"), "BRASS");
    EXPECT_NE(Build().find("selected=\"BRASS\""), CNorqString::npos);
    // A record of a control no longer written still applies.
    Set("HANDLE.VISIBLE", CVariant(false));
    // HANDLE is hidden and gets no control now, so the post below depends on the record of an
    // earlier build.
    Build();
    posted = {{"CFG_DOOR_CFG_DOOR_HANDLE_CTRL", "STEEL"}};
    ASSERT_TRUE(Submit());
    EXPECT_EQ(raw("HANDLE.RAW"), "STEEL");
    // No configuration: false.
    std::map<CNorqString, CNorqString> row{{"PROG_VAR", "NO_SUCH_PRODUCT"}};
    EXPECT_FALSE(builder.Submit({"SN41", &row, &posted}));
    // Without a row there is no PROG_VAR to name a configuration.
    EXPECT_FALSE(builder.Submit({"SN41", nullptr, &posted}));
}

TEST_F(CfgXmlBuilderTest, ChoiceControlsListTheirRangeEntries) {
    Set("MAXVIEW_LEVEL", CVariant(5L));
    CQVRange* range = data->GetAttributeRange("HANDLE");
    ASSERT_EQ(range->GetSize(), 2);
    // Hides BRASS at index 0 and leaves STEEL at index 1 as the only visible entry.
    range->At(0).SetFlags(CVariant::FLAG_HIDDEN, true);
    // The row must contain `want` and must not contain `absent`; null skips that check. COMBO
    // expects STEEL right after the blank option, which shows BRASS being left out. ENHCO, a mere
    // prefix of ENHCOMBO, must give no control cell.
    const struct {
        const char* type;
        bool xp;
        const char* want;
        const char* absent;
    } cases[] = {
        {"COMBO", false, "[{\"value\": \"\", \"text\": \"\"},{\"value\": \"STEEL\", \"text\": ",
         "BRASS"},
        {"COMBO_D", false, "\"CFG_COMBO_OPTION_INVALID\"", nullptr},
        {"ENHCOMBO", false, "[{\"value\": \"\", \"text\":['','']},", "BRASS"},
        {"ENHCOMBO_D", false, "[{\"value\": \"\", \"text\": \"\"},", nullptr},
        {"CHECK", false, "CFG_DOOR_CFG_DOOR_HANDLE_STEEL", "HANDLE_BRASS"},
        {"RADIO", true, "labelstyle=\"CFG_RADIOBUTTON_LABEL\"", "BRASS"},
        {"RADIO_D", true, "labelstyle=\"CFG_RADIOBUTTON_LABEL_INVALID\"", nullptr},
        {"CHECK_D", true, "labelstyle=\"CFG_CHECK_LABEL_INVALID\"", nullptr},
        {"ENHCO", false, nullptr, "<TD id = \"CFG_DOOR_CFG_DOOR_HANDLE\""},
    };
    for (const auto& c : cases) {
        CFGXMLBuilder::SetXPLayout(c.xp);
        Set("HANDLE.CONTROL_TYPE", CVariant(CNorqString(c.type)));
        const CNorqString row = Between(Build(), "<TR id=\"HANDLE\">", "</TR>");
        if (c.want) {
            EXPECT_NE(row.find(c.want), CNorqString::npos) << c.type << "\n" << row;
        }
        if (c.absent) {
            EXPECT_EQ(row.find(c.absent), CNorqString::npos) << c.type << "\n" << row;
        }
    }
    // Check boxes record the entry's position, hidden entries counted.
    CQVContainer* ddx = object->GetDDX();
    // The check box cases left this record; the control types built after them did not remove it.
    CVariant* entry = ddx->FindChild("CFG_DOOR_CFG_DOOR_HANDLE_STEEL");
    ASSERT_NE(entry, nullptr);
    // STEEL keeps index 1 although BRASS is hidden. Counting visible entries only would give 0 and
    // tick BRASS.
    EXPECT_EQ(entry->ToString(), "HANDLE.RANGE.1.CHECKED");
    // All entries hidden: the XP radio cell holds a blank.
    range->At(1).SetFlags(CVariant::FLAG_HIDDEN, true);
    // The last case of the loop switched the XP layout off.
    CFGXMLBuilder::SetXPLayout(true);
    Set("HANDLE.CONTROL_TYPE", CVariant(CNorqString("RADIO")));
    EXPECT_NE(Between(Build(), "<TR id=\"HANDLE\">", "</TR>").find("&nbsp;\t\t</TD>"),
              CNorqString::npos);
}

TEST_F(CfgXmlBuilderTest, UnknownConfigurationAndMissingRecord) {
    // Starts filled, so that the next check shows the output being cleared even when the tag
    // fails.
    CNorqString out = "old";
    EXPECT_FALSE(builder.OnTag({}, "", out, nullptr));
    EXPECT_EQ(out, "");
    // Without a catalogue script "ExternalConfig" the cell is empty.
    EXPECT_TRUE(builder.OnTag({"D", "V", "U", "CFGTABLE", "NO_SUCH", "", ""}, "", out, nullptr));
    EXPECT_EQ(out, "");
    // The ident may come from the store.
    ASSERT_TRUE(GetGlobalStore().SetString("SN41.PICK.WHICH", "CFG_DOOR"));
    // With PICK as the last field, WHICH is no ident but the end of the store path
    // SN41.PICK.WHICH, whose value CFG_DOOR is used.
    EXPECT_TRUE(builder.OnTag({"D", "V", "U", "CFGTABLE", "WHICH", "", "PICK"}, "", out, nullptr));
    EXPECT_NE(out.find("<TR id=\"WIDTH\">"), CNorqString::npos);
}

} // namespace
