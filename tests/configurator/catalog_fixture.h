#pragma once
// A copy of the product catalogue fixture as the default database, with an initialised data
// server over it. Extra SQL runs on the copy before the server starts.

#include "configurator/data/data_server.h"
#include "database/db_server.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"

#include "tests/database/db_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

class ProductCatalogTest : public dbtest::DbTest {
protected:
    void OpenCatalog(const std::vector<const char*>& extraSql = {}) {
        std::filesystem::copy_file(VARNEL_PRODUCTS_DB, Path("catalog.db"));
        ASSERT_NE(server.InitDB("SQLITE;" + Path("catalog.db"), "CATALOG", ""), nullptr);
        server.SetDefaultDatabaseName("CATALOG");
        for (const char* sql : extraSql)
            ASSERT_TRUE(server.ExecSQL("CATALOG", sql)) << sql;
        GetApp()->SetDBServer(&server);
        GetUnitServer().Clear();
        GetUnitProfileServer().Clear();
        ds = std::make_unique<CDataServer>();
        ds->Init();
    }
    void TearDown() override {
        ds.reset();
        GetUnitServer().Clear();
        GetUnitProfileServer().Clear();
        GetApp()->SetDBServer(nullptr);
        DbTest::TearDown();
    }

    void Exec(const std::string& sql) { ASSERT_TRUE(server.ExecSQL("CATALOG", sql)) << sql; }
    // The plain text of a path.
    static CNorqString Text(IQVObject* object, const char* path) {
        CNorqString out;
        object->GetValueAsString(path, out, static_cast<IFormat*>(nullptr), nullptr);
        return out;
    }

    CDBServer server;
    std::unique_ptr<CDataServer> ds;
};
