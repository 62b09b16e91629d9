#pragma once
// The CFG object definitions of a catalogue: each CFG object ident, loaded once from the
// object and structure tables into a CCFGObject and kept for the catalogue's life.
#include "foundation/norq_string.h"

#include <map>
#include <memory>

class CCFGObject;
class CDataServer;

class CCFGObjectServer {
public:
    explicit CCFGObjectServer(CDataServer& data);
    virtual ~CCFGObjectServer();
    CCFGObjectServer(const CCFGObjectServer&) = delete;
    CCFGObjectServer& operator=(const CCFGObjectServer&) = delete;

    // A new definition of the ident (owned by the caller), or null when the ident has no
    // object row or no structure rows. Each call reads the database.
    std::unique_ptr<CCFGObject> LoadObject(const CNorqString& ident);
    // The cached definition, else loaded and cached; null (and nothing cached) when there is
    // none, so a missing ident is asked for again at the next request.
    CCFGObject* GetObject(const CNorqString& ident);

    // The fixed queries, with the ident's quotes doubled.
    static CNorqString ObjectQuery(const CNorqString& ident);
    static CNorqString StructureQuery(const CNorqString& ident);

private:
    CDataServer& m_data;
    std::map<CNorqString, std::unique_ptr<CCFGObject>> m_cache;
};
