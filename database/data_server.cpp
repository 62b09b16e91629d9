// The basic data server and the object factory of this layer.

#include "database/data_server.h"

#include "database/file_ext_server.h"
#include "database/qv_format.h"
#include "database/qv_objects.h"
#include "database/record_set.h"
#include "database/tech_value.h"
#include "database/unit_server.h"
#include "database/ztable.h"

namespace {

// Creates the layer's objects by type number and hands out the data server that the rest of the
// layer asks for formats, file extensions and object definitions. An installed server wins over
// the built-in one, and the object model's services are set to whichever is in force. The layer's
// classes are entered in the factory during static initialisation and once more when the factory
// is installed, so creating by type works before any explicit set-up.
IQVDataServer* s_installed = nullptr;

// Built on the first call rather than at load time, because class registration during static
// initialisation may already ask for it.
CQVBasicDataServer& BasicDataServer() {
    static CQVBasicDataServer server;
    return server;
}

} // namespace

IQVDataServer* GetQVDataServer() {
    return s_installed ? s_installed : &BasicDataServer();
}

void SetQVDataServer(IQVDataServer* server) {
    s_installed = server;
    // Reads the server back through the getter, so passing null gives the object model the basic
    // server and not a null pointer.
    SetQVModelServices(GetQVDataServer());
}

CQVBasicDataServer::CQVBasicDataServer()
    : m_formats(std::make_unique<CFormatServer>()), m_fileExts(std::make_unique<CFileExtServer>()) {
}

CQVBasicDataServer::~CQVBasicDataServer() = default;

IQVObject* CQVBasicDataServer::CreateObject(int typeId, const CNorqString& id) {
    IQVObject* object = CreateQVObject(typeId);
    // An empty id leaves the new object's ID untouched; a failed creation falls through and
    // returns null.
    if (object && !id.empty())
        object->SetValueAsString("ID", id.c_str(), nullptr);
    return object;
}

IQVObject* CQVBasicDataServer::GetObjectDefinition(const CNorqString& id) {
    // A find, not an index access, so asking for an unknown id adds no empty entry.
    auto it = m_definitions.find(id);
    return it == m_definitions.end() ? nullptr : it->second.get();
}

void CQVBasicDataServer::RegisterObjectDefinition(const CNorqString& id, IQVObject* definition) {
    // Destroys an earlier definition under the same id, so pointers to it obtained from
    // GetObjectDefinition end here.
    m_definitions[id].reset(definition);
}

IFormat* CQVBasicDataServer::FindFormat(const CNorqString& text) {
    return m_formats->GetOrCreate(text);
}

IQVObject* CQVBasicDataServer::CreateOperator(int typeId, const CNorqString& name) {
    if (typeId != QVOBJ_OP_TECHVALUE)
        return nullptr;
    return CreateObject(typeId, name);
}

IQVObject* CreateQVObject(int typeId) {
    return GetObjectFactory().Create(typeId);
}

namespace {

void RegisterLayerClasses() {
    CQVObjectFactory::RegisterClass(QVOBJ_UNITINPROFILE, &CreateAs<CUnitInProfile>,
                                    &CopyAs<CUnitInProfile>);
    CQVObjectFactory::RegisterClass(QVOBJ_UNITINPROFILE2, &CreateAs<CUnitInProfile2>,
                                    &CopyAs<CUnitInProfile2>);
    CQVObjectFactory::RegisterClass(QVOBJ_TECHVALUE, &CreateAs<CQVTechvalue>,
                                    &CopyAs<CQVTechvalue>);
    CQVObjectFactory::RegisterClass(QVOBJ_OP_TECHVALUE, &CreateAs<COpTechvalue>,
                                    &CopyAs<COpTechvalue>);
    CQVObjectFactory::RegisterClass(QVOBJ_TECHVECTOR, &CreateAs<CQVTechvector3D>,
                                    &CopyAs<CQVTechvector3D>);
    CQVObjectFactory::RegisterClass(QVOBJ_ZTABLE, &CreateAs<CQVZTable>, &CopyAs<CQVZTable>);
    // Services that are already set stay in place; the data server only fills a gap.
    if (!GetQVModelServices())
        SetQVModelServices(GetQVDataServer());
}

// The layer's classes are known to the factory from the start, as they were before the
// factory moved below this layer.
const bool s_registered = (RegisterLayerClasses(), true);

} // namespace

void InstallObjectFactory() {
    (void)s_registered;
    RegisterLayerClasses();
    // Likewise keeps a factory that was set earlier.
    if (!GetQVObjectFactory())
        SetQVObjectFactory(&GetObjectFactory());
}
