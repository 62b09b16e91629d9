#pragma once
// What the units, formats and z-table layer asks of the object model's data server: operators
// for profile ids, the format server, the file-extension server and object definitions; and
// what the object model itself asks of it (IQVModelServices).
//
// The object model's data server implements IQVDataServer in full and installs itself with
// SetQVDataServer; until then a basic one serves (it knows no object definitions).

#include "configurator/objectmodel/qv_object_base.h"
#include "foundation/norq_string.h"

#include <map>
#include <memory>

class CDBRecSet;
class CFileExtServer;
class CFormatServer;
class CQVContainer;
class IQVObject;

class IQVDataServer : public IQVModelServices {
public:
    virtual ~IQVDataServer() = default;
    // A new object of a type for an id (type 54 with a profile id: the unit-conversion
    // operator of a technical value); the caller owns it. Null when it cannot be made.
    virtual IQVObject* CreateObject(int typeId, const CNorqString& id) = 0;
    virtual CFormatServer* GetFormatServer() = 0;
    virtual CFileExtServer* GetFileExtServer() = 0;
    // The object definition registered under an id, owned by the data server; null if none.
    virtual IQVObject* GetObjectDefinition(const CNorqString& id) = 0;
};

// The basic data server: operators of type 54 for any profile id, the two servers and object
// definitions registered by hand. It knows no catalogue objects, parents or conditions.
class CQVBasicDataServer : public IQVDataServer {
public:
    CQVBasicDataServer();
    ~CQVBasicDataServer() override;

    IQVObject* CreateObject(int typeId, const CNorqString& id) override;
    CFormatServer* GetFormatServer() override { return m_formats.get(); }
    CFileExtServer* GetFileExtServer() override { return m_fileExts.get(); }
    IQVObject* GetObjectDefinition(const CNorqString& id) override;
    IFormat* FindFormat(const CNorqString& text) override;
    IQVObject* GetCatalogObject(const CNorqString&) override { return nullptr; }
    CQVContainer* GetParentObject(const CNorqString&) override { return nullptr; }
    CConditionComplex* LoadComplexCondition(const CNorqString&) override { return nullptr; }
    IQVObject* CreateOperator(int typeId, const CNorqString& name) override;

    // Registers an object definition (owned from now on; replaces an earlier one).
    void RegisterObjectDefinition(const CNorqString& id, IQVObject* definition);

private:
    std::unique_ptr<CFormatServer> m_formats;
    std::unique_ptr<CFileExtServer> m_fileExts;
    std::map<CNorqString, std::unique_ptr<IQVObject>> m_definitions;
};

// The installed data server (the basic one until another is installed; null restores it). It
// is also the object model's services.
IQVDataServer* GetQVDataServer();
void SetQVDataServer(IQVDataServer* server);
