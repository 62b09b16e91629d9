#pragma once
// The evaluation context that configurator expressions and object-model reads receive.
//
// The GUI description layer implements it fully (its CContextInfo carries named objects as
// well); the lower layers use only its name (the language handed to unit translation), the
// session path and the map of named values (mask values, "DESTUNIT" for one unit conversion).

#include "foundation/norq_string.h"

#include <map>
#include <string>

using CQVContextValueMap = std::map<std::string, std::string>;

class IQVContext {
public:
    virtual ~IQVContext() = default;
    // The context's name (a language code when it is handed to unit translation).
    virtual CNorqString GetName() const = 0;
    // The session path of the context ("" for none).
    virtual CNorqString GetSessionPath() const = 0;
    // The map of named values, or null when the context has none.
    virtual CQVContextValueMap* GetValueMap() = 0;
    // Attaches a map (null detaches it); the context does not own it.
    virtual void SetValueMap(CQVContextValueMap* map) = 0;
};

// A plain context: a name, a session path and an attached value map.
class CContextInfo : public IQVContext {
public:
    CContextInfo() = default;
    CContextInfo(const CNorqString& name, const CNorqString& sessionPath,
                 CQVContextValueMap* map = nullptr)
        : m_name(name), m_sessionPath(sessionPath), m_map(map) {}

    CNorqString GetName() const override { return m_name; }
    CNorqString GetSessionPath() const override { return m_sessionPath; }
    CQVContextValueMap* GetValueMap() override { return m_map; }
    void SetValueMap(CQVContextValueMap* map) override { m_map = map; }

    void SetName(const CNorqString& name) { m_name = name; }
    void SetSessionPath(const CNorqString& path) { m_sessionPath = path; }

private:
    CNorqString m_name;
    CNorqString m_sessionPath;
    CQVContextValueMap* m_map = nullptr;
};
