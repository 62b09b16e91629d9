#pragma once
// The data side of a configurable product: one CCFGData per CFG object ident, whose
// attributes (named like the CFG object's) carry the selectable values as ranges and the
// chosen value as their RAW value. The data server loads them with the configurator statics.
#include "configurator/objectmodel/qv_objects.h"

class CCFGData : public CQVContainer {
public:
    CCFGData() = default;
    explicit CCFGData(const CNorqString& id) { SetID(id.c_str()); }
    CCFGData(const CCFGData& other) = default;
    CCFGData& operator=(const CCFGData&) = delete;
    IQVObject* Clone() const override { return new CCFGData(*this); }
    int GetTypeId() const override { return QVOBJ_CFGDATA; }
};
