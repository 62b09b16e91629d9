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

IQVDataServer* s_installed = nullptr;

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
}

CQVBasicDataServer::CQVBasicDataServer()
    : m_formats(std::make_unique<CFormatServer>()), m_fileExts(std::make_unique<CFileExtServer>()) {
}

CQVBasicDataServer::~CQVBasicDataServer() = default;

IQVObject* CQVBasicDataServer::CreateObject(int typeId, const CNorqString& id) {
    IQVObject* object = CreateQVObject(typeId);
    if (object && !id.empty())
        object->SetValueAsString("ID", id.c_str(), nullptr);
    return object;
}

IQVObject* CQVBasicDataServer::GetObjectDefinition(const CNorqString& id) {
    auto it = m_definitions.find(id);
    return it == m_definitions.end() ? nullptr : it->second.get();
}

void CQVBasicDataServer::RegisterObjectDefinition(const CNorqString& id, IQVObject* definition) {
    m_definitions[id].reset(definition);
}

bool CQVBasicDataServer::FillFromRecord(CQVContainer& container, CDBRecSet& record) {
    if (record.IsEOF())
        return false;
    const int n = record.GetFieldCount();
    for (int i = 0; i < n; ++i) {
        std::string text;
        record.GetValueFromIdx(i, text);
        const CNorqString name = record.GetFieldName(i);
        CVariant* child = container.FindChild(name);
        if (child && child->GetObject())
            child->GetObject()->SetValueAsString("RAW", text.c_str(), nullptr);
        else
            container.SetValueAsString(name.c_str(), text.c_str(), nullptr);
    }
    return true;
}

IQVObject* CreateQVObject(int typeId) {
    if (IQVObjectFactory* factory = GetQVObjectFactory())
        if (IQVObject* object = factory->Create(typeId))
            return object;
    return CreateBasicQVObject(typeId);
}

IQVObject* CQVBasicObjectFactory::Create(int typeId) {
    return CreateBasicQVObject(typeId);
}

IQVObject* CQVBasicObjectFactory::CreateOperator(int typeId, const char* name) {
    if (typeId != QVOBJ_OP_TECHVALUE)
        return nullptr;
    IQVObject* op = CreateBasicQVObject(typeId);
    op->SetValueAsString("ID", name ? name : "", nullptr);
    return op;
}

void InstallBasicObjectFactory() {
    static CQVBasicObjectFactory factory;
    if (!GetQVObjectFactory())
        SetQVObjectFactory(&factory);
}

IQVObject* CreateBasicQVObject(int typeId) {
    switch (typeId) {
    case QVOBJ_DIMENSION_CONTAINER:
        return new CQVTypedContainer(QVOBJ_DIMENSION_CONTAINER);
    case QVOBJ_CONTAINER:
        return new CQVContainer();
    case QVOBJ_ATTRIBUTE:
        return new CQVAttribute();
    case QVOBJ_RANGE:
        return new CQVRange();
    case QVOBJ_INTERVALL:
        return new CQVIntervall();
    case QVOBJ_INTERVALL_STEP:
        return new CQVIntervallStep();
    case QVOBJ_UNITINPROFILE:
        return new CUnitInProfile();
    case QVOBJ_UNITINPROFILE2:
        return new CUnitInProfile2();
    case QVOBJ_TECHVALUE:
        return new CQVTechvalue();
    case QVOBJ_OP_TECHVALUE:
        return new COpTechvalue();
    case QVOBJ_TECHVECTOR:
        return new CQVTechvector3D();
    case QVOBJ_ZTABLE:
        return new CQVZTable();
    default:
        return nullptr;
    }
}
