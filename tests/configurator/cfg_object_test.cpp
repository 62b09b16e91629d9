// CFG object definitions over the product catalogue fixture: the object row, the structure
// rows in sort order, control types and conditions on attributes, the catalogue's replacement
// of the structure query and the cache.

#include "configurator/data/cfg_object.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/db_server.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"

#include "tests/configurator/catalog_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

class CfgObjectTest : public ProductCatalogTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        OpenCatalog();
    }
    // The prototypes of objects and attribute nodes, as the statics load them.
    void LoadPrototypes() {
        for (const char* name : {"CFGOBJ", "CFGOBJITEM_ATTR", "CFGOBJITEM_OBJ"})
            ASSERT_NE(ds->GetObject(name), nullptr);
    }
    void Exec(const std::string& sql) { ASSERT_TRUE(server.ExecSQL("CATALOG", sql)) << sql; }
    static CNorqString Text(IQVObject* object, const char* path) {
        CNorqString out;
        object->GetValueAsString(path, out, static_cast<IFormat*>(nullptr), nullptr);
        return out;
    }
    static std::vector<CNorqString> Sequence(CCFGObject* object) {
        std::vector<CNorqString> names;
        CQVRange* r = object->GetSequenceRange();
        for (int i = 0; r && i < r->GetSize(); ++i)
            names.push_back(r->At(i).ToString());
        return names;
    }

};

TEST_F(CfgObjectTest, DefinitionHasObjectRowAndAttributesInStructureOrder) {
    LoadPrototypes();
    CCFGObject* door = ds->GetCfgObject("CFG_DOOR");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetTypeId(), QVOBJ_CFGOBJECT);
    EXPECT_EQ(door->GetID(), "CFG_DOOR");
    // The object row fills the prototype's entries, the GUI row joined in.
    EXPECT_EQ(Text(door, "1"), "T_DOOR");
    EXPECT_EQ(Text(door, "TYPECODE.RAW"), "D-($WIDTH$)");
    EXPECT_EQ(Text(door, "META_SCRIPT"), "door_meta");
    EXPECT_EQ(Text(door, "CDATA5"), "c5");
    EXPECT_EQ(Text(door, "CFG_CONTROL"), "WIZARD");
    EXPECT_EQ(door->FindChild("SEPARATOR_SISTER"), nullptr) << "not an entry of the prototype";
    CVariant binit;
    ASSERT_TRUE(door->GetValue("BINIT", binit, nullptr));
    EXPECT_TRUE(binit.ToBool());
    EXPECT_EQ(door->FindChild("GUID"), nullptr) << "definitions get theirs when cloned";

    // Sort numbers compare by absolute value: 1, -2, 3, 4.
    EXPECT_EQ(Sequence(door), (std::vector<CNorqString>{"HANDLE", "COLOR", "WIDTH", "FRAME"}));
    EXPECT_EQ(door->GetControlType("WIDTH"), "EDIT");
    EXPECT_EQ(door->GetControlType("COLOR"), "COMBO01");
    EXPECT_EQ(door->GetControlType("HANDLE"), "CHECK01");
    EXPECT_EQ(door->GetControlType("FRAME"), "CONTAINER");
    EXPECT_EQ(Text(door, "WIDTH.MIN_VALUE"), "500");
    EXPECT_EQ(Text(door, "WIDTH.REQUIRED"), "1");
    EXPECT_EQ(Text(door, "COLOR.CONDID"), "CC_COLOR");
    EXPECT_EQ(Text(door, "HANDLE.CONDID"), "");
    // Child-node attributes come from the other prototype.
    EXPECT_EQ(Text(door, "FRAME.PROTOTYPE"), "CFG_FRAME");
    EXPECT_EQ(Text(door, "FRAME.CARD_MAX"), "2");
    EXPECT_EQ(door->FindChild("WIDTH")->GetObject()->GetValueVariant("PROTOTYPE", nullptr)
                  .GetType(),
              CVariant::TYPE_NONE);
    EXPECT_TRUE(door->IsAttributeVisible("HANDLE"));
    EXPECT_FALSE(door->IsAttributeVisible("NOTHERE"));

    // Cached: the same object again; a clone is a CFG object with its own GUID.
    EXPECT_EQ(ds->GetCfgObject("CFG_DOOR"), door);
    std::unique_ptr<IQVObject> clone(door->Clone());
    auto* copy = dynamic_cast<CCFGObject*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Sequence(copy), Sequence(door));
    EXPECT_FALSE(Text(copy, "GUID").empty());
}

TEST_F(CfgObjectTest, MissingDefinitionsAreNullAndNotCached) {
    LoadPrototypes();
    EXPECT_EQ(ds->GetCfgObject("NO_SUCH"), nullptr);
    // An object row without structure rows gives null; once rows exist it loads.
    EXPECT_EQ(ds->GetCfgObject("CFG_EMPTY"), nullptr);
    Exec("INSERT INTO QVTR_CFG_OBJECT_STRUCTURE (QVCR_IDENT_CFG_OBJECT, QVCR_OBJ_IDENT, "
         "QVCR_ID_OBJ_TYPE, QVCR_SORT) VALUES ('CFG_EMPTY','X',2,1)");
    CCFGObject* empty = ds->GetCfgObject("CFG_EMPTY");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Sequence(empty), (std::vector<CNorqString>{"X"}));
    // A quote in the ident matches its own rows and nothing else.
    CCFGObject* oneil = ds->GetCfgObject("CFG_O'NEIL");
    ASSERT_NE(oneil, nullptr);
    EXPECT_EQ(Text(oneil, "1"), "T_ONEIL");
    EXPECT_EQ(Sequence(oneil), (std::vector<CNorqString>{"SIZE"}));
    EXPECT_EQ(ds->GetCfgObject("CFG_O' OR '1'='1"), nullptr);
}

TEST_F(CfgObjectTest, WithoutPrototypesOnlyTheNewObjectEntriesExist) {
    // Nothing cached under CFGOBJ: the object has its own entries, the nodes theirs.
    CCFGObject* door = ds->GetCfgObject("CFG_DOOR");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->FindChild("TYPECODE"), nullptr);
    EXPECT_EQ(Sequence(door).size(), 4u);
    EXPECT_TRUE(door->IsAttributeVisible("COLOR"));
    EXPECT_EQ(door->GetControlType("WIDTH"), "");
    // Prototypes loaded later serve the next definition.
    LoadPrototypes();
    CCFGObject* frame = ds->GetCfgObject("CFG_FRAME");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Text(frame, "TYPECODE.RAW"), "F");
}

TEST_F(CfgObjectTest, NamedStructureStatementReplacesTheQueryOrFallsBack) {
    LoadPrototypes();
    // The replacement gives the door two rows of its own; the frame none, so the built-in
    // query serves it.
    Exec("INSERT INTO SQL_STATEMENTS VALUES ('SQL_CFG_OBJ_ITEMS', 'SELECT QVCR_OBJ_IDENT AS "
         "ATTRIBUTE, 2 AS OBJTYPE, ''EDIT'' AS CONTROL_TYPE FROM QVTR_CFG_OBJECT_STRUCTURE "
         "WHERE QVCR_IDENT_CFG_OBJECT = ''%s'' AND QVCR_ID_OBJ_TYPE = 2 AND QVCR_SORT > 0 "
         "AND QVCR_IDENT_CFG_OBJECT <> ''CFG_FRAME'' ORDER BY QVCR_SORT', '')");
    CCFGObject* door = ds->GetCfgObject("CFG_DOOR");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(Sequence(door), (std::vector<CNorqString>{"HANDLE", "WIDTH"}));
    EXPECT_EQ(door->GetControlType("HANDLE"), "EDIT");
    CCFGObject* frame = ds->GetCfgObject("CFG_FRAME");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Sequence(frame), (std::vector<CNorqString>{"DEPTH"}));
    // The ident goes into the statement with its quotes doubled.
    CCFGObject* oneil = ds->GetCfgObject("CFG_O'NEIL");
    ASSERT_NE(oneil, nullptr);
    EXPECT_EQ(oneil->GetControlType("SIZE"), "EDIT");
}

} // namespace
