#include "configurator/data/cfg_object.h"

#include "configurator/data/data_server.h"
#include "configurator/data/record_text.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/record_set.h"
#include "foundation/system_utils.h"

#include <cstdlib>

CCFGObject::CCFGObject() {
    InitEntries();
    AddChild("GUID", CVariant(CreateGuidString()));
}

CCFGObject::CCFGObject(const CQVContainer* prototype) {
    if (prototype)
        CopyFrom(*prototype);
    InitEntries();
}

CCFGObject::CCFGObject(const CCFGObject& other)
    : CQVContainer(other), m_completeStatus(other.m_completeStatus) {
    AddChild("GUID", CVariant(CreateGuidString()));
}

void CCFGObject::InitEntries() {
    AddChild("BINIT", CVariant(true));
    AddChild("VISITED", CVariant(false));
    SetAttribute("DDX", GetObjectFactory().Create(QVOBJ_CONTAINER));
    SetAttribute("SEQUENCE", GetObjectFactory().Create(QVOBJ_RANGE));
}

CQVRange* CCFGObject::GetSequenceRange() {
    CVariant* v = FindChild("SEQUENCE");
    return v ? dynamic_cast<CQVRange*>(v->GetObject()) : nullptr;
}

CVariant CCFGObject::AttributeEntry(const char* path, const char* name) {
    CVariant out;
    GetValue(JoinDotted(path ? path : "", CNorqString(name)).c_str(), out, nullptr);
    return out;
}

CNorqString CCFGObject::GetControlType(const char* path) {
    CNorqString out;
    if (!GetValueAsString(JoinDotted(path ? path : "", CNorqString("CONTROL_TYPE")).c_str(), out,
                          static_cast<IFormat*>(nullptr), nullptr))
        return CNorqString();
    return out;
}

bool CCFGObject::IsAttributeVisible(const char* path) {
    CVariant v = AttributeEntry(path, "VISIBLE");
    if (IQVObject* o = v.GetObject()) {
        CVariant raw;
        return o->GetValue("RAW", raw, nullptr) && raw.ToBool();
    }
    return v.GetType() != CVariant::TYPE_NONE && v.ToBool();
}

long CCFGObject::AddStructureRow(CDBRecSet& rs, CDataServer& data) {
    CQVContainer* objItem = data.GetCachedObject("CFGOBJITEM_OBJ");
    CQVContainer* attrItem = data.GetCachedObject("CFGOBJITEM_ATTR");
    CQVRange* sequence = GetSequenceRange();
    const int attributeColumn = rs.GetFieldIndex("ATTRIBUTE");
    const int objTypeColumn = rs.GetFieldIndex("OBJTYPE");
    const int condColumn = rs.GetFieldIndex("CONDID");
    long count = 0;
    rs.MoveFirst();
    for (; !rs.IsEOF(); rs.MoveNext(), ++count) {
        const CNorqString name = FieldText(rs.Get(), attributeColumn);
        if (sequence) {
            if (count < sequence->GetSize())
                sequence->At(static_cast<int>(count)) = CVariant(name);
            else
                sequence->Append(CVariant(name));
        }
        const bool child = atoi(FieldText(rs.Get(), objTypeColumn).c_str()) == 1;
        CQVContainer* prototype = child ? objItem : attrItem;
        IQVObject* node = prototype
                              ? GetObjectFactory().Copy(prototype, this, QVCOPY_FULL)
                              : GetObjectFactory().Create(QVOBJ_CONTAINER);
        CQVContainer* item = dynamic_cast<CQVContainer*>(node);
        if (!item) {
            delete node;
            continue;
        }
        item->SetID(name.c_str());
        const CNorqString condId = FieldText(rs.Get(), condColumn);
        if (CConditionComplex* condition = data.LoadComplexCondition(condId)) {
            IQVObject* visible = GetObjectFactory().Create(QVOBJ_ATTRIBUTE);
            visible->SetValue("RAW", CVariant(true), nullptr);
            visible->SetCondition(condition);
            item->SetAttribute("VISIBLE", visible);
        } else {
            item->AddChild("VISIBLE", CVariant(true));
        }
        SetAttribute(name, item);
        item->FillFromRecord(rs);
    }
    return count;
}
