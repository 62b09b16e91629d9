// The table SCRIPTS of the catalogue's default database as the engine's
// source of scripts that exist in no folder.
#pragma once

#include "script/engine.h"

class CDBServer;

class CDBScriptTable final : public IScriptTable {
public:
    // server null: the application's database server, asked on each call.
    explicit CDBScriptTable(CDBServer* server = nullptr) : m_server(server) {}

    bool HasDefaultDatabase() override;
    // "SELECT ID FROM SCRIPTS": the row count, 0 when empty or failing.
    int32_t ProbeScripts() override;
    // The CONTENT of the first row whose upper-cased ID equals the key.
    // The key is bound as a parameter, never pasted into the SQL text.
    bool ReadScript(const CNorqString& key, CNorqString& content) override;

private:
    CDBServer* Server();

    CDBServer* m_server;
};
