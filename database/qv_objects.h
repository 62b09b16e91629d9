#pragma once
// The object model as the units, formats and z-table layer uses it. The kernel (containers,
// attributes, ranges, operators, the factory) lives in configurator/objectmodel/, below this
// layer; this layer's technical values, unit entries and z-tables derive from it and register
// their type ids with the factory.

#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_objects.h"
#include "configurator/objectmodel/qv_operators.h"
#include "configurator/objectmodel/qv_seq_container.h"

// A new object of the type from the object factory; null for an unknown type.
IQVObject* CreateQVObject(int typeId);

// Registers this layer's classes (10, 49, 58, 59, 63) with the object factory, hands the
// factory to storage XML and makes the data server the object model's services. Idempotent.
void InstallObjectFactory();
