// A web session's own data: id, storage path, access time, state, its
// initial values and their deletion.
#include "server/internet_session.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/key_hash.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/number_text.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/executer.h"
#include "script/symt.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sys/random.h>
#include <vector>

// Collects 16 random bytes and writes them as text, so an id has a fixed length of 34 characters:
// "SN" plus two digits for each byte.
CNorqString QVInternetSession::NewSessionId() {
    unsigned char bytes[16] = {};
    size_t got = 0;
    // The kernel may deliver fewer bytes than asked for, so the loop continues behind what it has:
    // after 10 bytes the next call asks for 6 at offset 10. A call interrupted by a signal is
    // simply repeated.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (errno != EINTR)
            std::abort(); // no random source: a guessable id is never handed out
    }
    CNorqString id = "SN";
    // Room for two digits and the terminating zero. The zero padding in the format keeps small
    // bytes at two digits, so 10 gives "0a".
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    return id;
}

// The storage path comes from the index and not from the id, so index 3 gives "SN3" whatever id
// the session carries. The id goes to the log only through MaskSessionIds.
QVInternetSession::QVInternetSession(int32_t index, const CNorqString& id)
    : m_index(index), m_id(id.empty() ? NewSessionId() : id) {
    m_storagePath.Format("SN%d", index);
    Log() << "QVInternetSession() new session: n=" << index << " id=" << MaskSessionIds(m_id)
          << " path=" << m_storagePath << "\n";
}

QVInternetSession::~QVInternetSession() = default;

CNorqString QVInternetSession::StepText(int32_t step) {
    return step == 0 ? CNorqString() : CNorqString(std::to_string(step));
}

// The two results match the path the constructor builds for index 0 and index 1; a change to that
// format has to be made here too.
CNorqString QVInternetSession::GetDefaultSessionPath(bool catalogSession) {
    return catalogSession ? "SN0" : "SN1";
}

// Sets the member and the stored value from the same clock reading, in whole seconds, so the two
// agree after each call.
void QVInternetSession::Touch() {
    m_accessTime = static_cast<int64_t>(time(nullptr));
    GetGlobalStore().SetDouble(JoinStoragePath(m_storagePath, "actime"),
                               static_cast<double>(m_accessTime));
}

bool QVInternetSession::SetState(int32_t state) {
    Touch();
    // Passing kNew leaves the state as it is, so a session that has left kNew does not return to
    // it through this method.
    if (state == kWaiting || state == kRunning)
        m_state = state;
    return true;
}

void QVInternetSession::InitSessionValues() {
    CQVSStore& store = GetGlobalStore();
    store.SetDouble(JoinStoragePath(m_storagePath, "crtime"), static_cast<double>(time(nullptr)));
    Touch();
    store.SetString(JoinStoragePath(m_storagePath, "sessionid"), m_id);
    store.SetString(JoinStoragePath(m_storagePath, "stateid"), std::to_string(m_pageStep));
    store.SetBool(JoinStoragePath(m_storagePath, "QVCURRENTUNITSYSTEM"),
                  GetApp()->IsUnitSystemSI());
    // Loaded after the built-in values, so catalogue rows are written last. If the load returns
    // early, the session still has its built-in values and still becomes waiting.
    LoadDefaultSessionValues(m_storagePath);
    SetState(kWaiting);
}

void QVInternetSession::LoadDefaultSessionValues(const CNorqString& storagePath) {
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return;
    IRecSet* rs = nullptr;
    const long rows = server->SelectStatement(rs, "DEFAULT_SESSION_VALUES", storagePath,
                                              CDBStringMap(), 0);
    // Takes ownership before the first check, so the record set is freed on every way out,
    // including the return for an empty result.
    std::unique_ptr<IRecSet> owned(rs);
    if (rows < 1 || !rs)
        return;
    CQVSStore& store = GetGlobalStore();
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        std::string type, context, variable, value;
        rs->GetValue("data_type", type);
        rs->GetValue("prog_context", context);
        rs->GetValue("prog_var", variable);
        rs->GetValue("data_value", value);
        CNorqString key;
        BuildStoragePath(storagePath, context, variable, key);
        QVSKeyList keys;
        // Catalogue rows name program paths, but never outside the session.
        if (!QVSKeyList::ParseOutsideName(key.c_str(), keys))
            continue;
        const CNorqString kind(type);
        if (kind.CompareNoCase("STRING") == 0) {
            store.SetString(keys, CNorqString(value));
        } else if (kind.CompareNoCase("DOUBLE") == 0) {
            store.SetDouble(keys, StringToDouble(value.c_str()));
        } else if (kind.CompareNoCase("INTEGER") == 0) {
            // Text that does not begin with a number gives 0, and trailing text is ignored:
            // "12abc" stores 12.
            store.SetInt(keys, std::atoi(value.c_str()));
        } else if (kind.empty() || kind.CompareNoCase("SQLSTRING") == 0 ||
                   kind.CompareNoCase("SQLDOUBLE") == 0 || kind.CompareNoCase("SQLINT") == 0) {
            // stores nothing
        } else {
            // Any other type name is taken as that of a value with a unit, so the unit column is
            // read only here.
            std::string unit;
            rs->GetValue("data_unit", unit);
            store.SetTechValue(keys, unit.c_str(), type.c_str(), StringToDouble(value.c_str()));
        }
    }
}

void QVInternetSession::DeleteData() {
    Log() << "QVInternetSession::DeleteData() delete script session '" << m_storagePath << "'\n";
    {
        // Starts without a mutex and stays so when there is no engine. Otherwise the engine lock
        // is held to the end of this block, covering the lookup, the freeing and the removal, and
        // is released before the stored values are deleted.
        std::unique_lock<std::recursive_mutex> hold;
        if (CCorvelEngine* engine = CCorvelEngine::Get())
            hold = std::unique_lock<std::recursive_mutex>(engine->EngineLock());
        if (Symt* table = QVB::GlobalObjectTable(false)) {
            // The object table is keyed by the hash of the storage path, so the same text must be
            // hashed here as when the entry was made.
            const int32_t key = HashStringKey(m_storagePath);
            QVB::CVVal* entry = table->FindEntry(key);
            if (entry && entry->IsObject()) {
                // Detaching first breaks reference cycles among its values.
                if (Symt* object = entry->GetObject()) {
                    std::vector<QVB::CVVal*> values;
                    object->DetachValues(values);
                    for (QVB::CVVal* v : values)
                        QVB::FreeEntryValue(v);
                }
            }
            // An entry that holds no object has nothing to detach but is removed all the same.
            if (entry)
                table->Remove(key);
        }
    }
    Log() << "QVInternetSession::DeleteData() delete storage session '" << m_storagePath << "'\n";
    GetGlobalStore().Delete(m_storagePath);
}
