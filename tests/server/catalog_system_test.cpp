// The catalogue system's session table without a server: creation, id map,
// reserved sessions, stopping and slot reuse, and the idle clean-up.
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "server/catalog_system.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

namespace {

bool Exists(const CNorqString& path) {
    return GetGlobalStore().Exists(path);
}

} // namespace

TEST(CatalogSystem, SessionsGetGeneratedIdsAndReuseStoppedSlots) {
    CQVCatalogSystem catalog;
    ASSERT_EQ(CQVCatalogSystem::Get(), &catalog);
    ASSERT_TRUE(catalog.ReserveSessions(2)); // sessions 0 and 1 reserved, first new index 2
    EXPECT_FALSE(catalog.ReserveSessions(2)) << "n must lie above the table size";
    EXPECT_EQ(catalog.GetFirstSessionIndex(), 2);
    EXPECT_FALSE(catalog.HasSessions());
    const uint32_t before = CQVCatalogSystem::GetSessionsCreated();

    QVInternetSession* a = catalog.CreateSession();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetIndex(), 2);
    EXPECT_EQ(a->GetStoragePath(), "SN2");
    EXPECT_TRUE(std::regex_match(a->GetId(), std::regex("SN[0-9a-f]{32}"))) << a->GetId();
    EXPECT_EQ(a->GetState(), QVInternetSession::kNew);
    EXPECT_EQ(a->GetPageStep(), 1);
    EXPECT_TRUE(catalog.HasSessions());

    // A given id that a session has is never shared.
    QVInternetSession* b = catalog.CreateSession(a->GetId());
    EXPECT_EQ(b->GetIndex(), 3);
    EXPECT_NE(b->GetId(), a->GetId());
    QVInternetSession* c = catalog.CreateSession("SNgiven");
    EXPECT_EQ(c->GetId(), "SNgiven");
    EXPECT_EQ(catalog.FindSession("SNgiven"), c);
    EXPECT_EQ(catalog.FindSessionIndex(a->GetId()), 2);
    EXPECT_EQ(catalog.FindSessionIndex("SNnone"), 0);
    EXPECT_EQ(catalog.FindSession(""), nullptr);
    EXPECT_EQ(CQVCatalogSystem::GetSessionsCreated() - before, 3u);

    b->InitSessionValues();
    EXPECT_EQ(b->GetState(), QVInternetSession::kWaiting);
    CNorqString stored;
    GetGlobalStore().GetString("SN3.sessionid", stored);
    EXPECT_EQ(stored, b->GetId());
    EXPECT_TRUE(Exists("SN3.crtime"));
    EXPECT_TRUE(Exists("SN3.actime"));

    const CNorqString bId = b->GetId();
    catalog.StopSession(3);
    EXPECT_EQ(catalog.GetSession(3), nullptr);
    EXPECT_EQ(catalog.FindSession(bId), nullptr);
    EXPECT_FALSE(Exists("SN3")) << "the session's values go with it";
    EXPECT_EQ(catalog.GetSessionCount(), 5);
    QVInternetSession* d = catalog.CreateSession();
    EXPECT_EQ(d->GetIndex(), 3) << "the hole is filled again";
    EXPECT_EQ(d->GetStoragePath(), "SN3");

    EXPECT_TRUE(catalog.RemoveSessionId("SNgiven"));
    EXPECT_FALSE(catalog.RemoveSessionId("SNgiven"));
    EXPECT_EQ(catalog.GetSession(4), c) << "the session stays in the table";
    catalog.StopSession("SNunknown"); // does nothing
    catalog.StopSession(99);          // logs only
    EXPECT_EQ(catalog.GetSession(99), nullptr);
    catalog.StopAllSessions();
    EXPECT_EQ(catalog.GetSession(1), nullptr);
    EXPECT_FALSE(catalog.HasSessions());
}

TEST(CatalogSystem, CleanUpDeletesTimedOutSessionsAtMostEveryTenSeconds) {
    CQVSStore& store = GetGlobalStore();
    store.SetInt("CATALOG.SESSION.TIMEOUT_SEC", 100);
    store.SetString("CATALOG.SESSION.EXIT_SESSION_SCRIPT", "NEVER_RUN");
    CQVCatalogSystem catalog;
    ASSERT_TRUE(catalog.ReserveSessions(1)); // session 0, as Init makes it
    QVInternetSession* idle = catalog.CreateSession();
    QVInternetSession* busy = catalog.CreateSession();
    busy->InitSessionValues();
    idle->InitSessionValues();
    const int32_t idleIndex = idle->GetIndex();
    // The constructor counts as the last clean-up: nothing happens yet.
    catalog.CleanUp();
    EXPECT_NE(catalog.GetSession(idleIndex), nullptr);
    // Pretend the idle session was last seen long ago; without a server the
    // exit script never runs and the session goes at once.
    store.SetInt("CATALOG.SESSION.TIMEOUT_SEC", 0); // 0 means three hours
    catalog.SetLastCleanUp(time(nullptr) - 11);
    catalog.CleanUp();
    EXPECT_NE(catalog.GetSession(idleIndex), nullptr) << "3 hours have not passed";
    store.SetInt("CATALOG.SESSION.TIMEOUT_SEC", 1);
    catalog.SetLastCleanUp(time(nullptr) - 11);
    // A session whose time-out handling began is due at once.
    idle->SetStopping(true);
    catalog.CleanUp();
    EXPECT_EQ(catalog.GetSession(idleIndex), nullptr);
    EXPECT_NE(catalog.GetSession(busy->GetIndex()), nullptr);
    // Within 10 seconds a second clean-up does nothing.
    busy->SetStopping(true);
    catalog.CleanUp();
    EXPECT_NE(catalog.GetSession(busy->GetIndex()), nullptr);
    store.Delete("CATALOG.SESSION");
}

TEST(CatalogSystem, GeneratedIdsAreMaskedInLogText) {
    const CNorqString id = QVInternetSession::NewSessionId();
    EXPECT_EQ(MaskSessionIds("id=" + id + " path=SN2"), "id=SN*** path=SN2");
    EXPECT_EQ(MaskSessionIds("SN2 SNxyz"), "SN2 SNxyz");
}
