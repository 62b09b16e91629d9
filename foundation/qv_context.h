#pragma once
// The evaluation context that object-model reads, operators, conversions and script evaluations
// receive.
//
// A context is made on the stack for one evaluation, filled with what the callee reads and
// destroyed afterwards: named objects ("OWNER" and "CONTAINER" for the container being read,
// "CFGDATA_THIS" and "CONFIGURATIONS_THIS" for the configurator's current data node and
// object), a name (the language handed to translations and unit texts), a path, the session
// path, the map of text variables ("DESTUNIT" for one unit conversion, mask values), the
// parameters of a command and an opaque pointer of the creator (a container puts the name of
// the attribute being read there). Nothing in it is owned but the parameter list.

#include "foundation/norq_string.h"
#include "foundation/variant_value.h"

#include <map>
#include <string>
#include <vector>

class IQVObject;

using CQVContextValueMap = std::map<std::string, std::string>;

class IQVContext {
public:
    virtual ~IQVContext() = default;
    // The object named by a path: the head names an object of the map; a rest is read from that
    // object and must give an object. Null when there is none.
    virtual IQVObject* GetObject(const char* path) = 0;
    // The map slot of a name, created (null) when absent; callers assign through it.
    virtual IQVObject*& GetObjectRef(const char* name) = 0;
    // The context's name (a language code when it is handed to translations).
    virtual CNorqString GetName() const = 0;
    virtual CNorqString GetPath() const = 0;
    // The session path of the context ("" for none).
    virtual CNorqString GetSessionPath() const = 0;
    virtual void* GetUserData() const = 0;
    // The map of text variables, or null when the context has none.
    virtual CQVContextValueMap* GetValueMap() = 0;
    // Attaches a map (null detaches it); the context does not own it.
    virtual void SetValueMap(CQVContextValueMap* map) = 0;
    // The parameters of a command (owned by the context).
    virtual std::vector<CVariant>* GetParameters() = 0;
};

class CContextInfo : public IQVContext {
public:
    CContextInfo() = default;
    CContextInfo(const CNorqString& name, const CNorqString& sessionPath,
                 CQVContextValueMap* map = nullptr)
        : m_name(name), m_sessionPath(sessionPath), m_map(map) {}

    IQVObject* GetObject(const char* path) override;
    IQVObject*& GetObjectRef(const char* name) override { return m_objects[name ? name : ""]; }
    CNorqString GetName() const override { return m_name; }
    CNorqString GetPath() const override { return m_path; }
    CNorqString GetSessionPath() const override { return m_sessionPath; }
    void* GetUserData() const override { return m_userData; }
    CQVContextValueMap* GetValueMap() override { return m_map; }
    void SetValueMap(CQVContextValueMap* map) override { m_map = map; }
    std::vector<CVariant>* GetParameters() override { return &m_parameters; }

    void SetName(const CNorqString& name) { m_name = name; }
    void SetPath(const CNorqString& path) { m_path = path; }
    void SetSessionPath(const CNorqString& path) { m_sessionPath = path; }
    void SetUserData(void* data) { m_userData = data; }

private:
    std::map<CNorqString, IQVObject*> m_objects;
    CNorqString m_name;
    CNorqString m_path;
    CNorqString m_sessionPath;
    CQVContextValueMap* m_map = nullptr;
    std::vector<CVariant> m_parameters;
    void* m_userData = nullptr;
};
