#pragma once
// The definition side of a configurable product: one CCFGObject per CFG object of the
// catalogue, built from its object row and its structure rows (one attribute node per row).
//
// Everything the object knows is an entry of its attribute map, so scripts and page builders
// read the same entries that the loader writes. The attribute nodes are clones of the two
// catalogue prototypes "CFGOBJITEM_OBJ" (child-node attributes, OBJTYPE 1) and
// "CFGOBJITEM_ATTR" (plain attributes); a structure row fills the entries its prototype has.
#include "configurator/objectmodel/qv_objects.h"

class CDBRecSet;
class CQVRange;
class CDataServer;

class CCFGObject : public CQVContainer {
public:
    // Stores BINIT, VISITED, a fresh GUID and the empty DDX container and SEQUENCE range.
    CCFGObject();
    // A copy of the catalogue's CFG object prototype (null: an empty object) with the entries
    // of a new object.
    explicit CCFGObject(const CQVContainer* prototype);
    // Values and clones of all objects, the complete status and a fresh GUID.
    CCFGObject(const CCFGObject& other);
    CCFGObject& operator=(const CCFGObject&) = delete;
    ~CCFGObject() override = default;

    IQVObject* Clone() const override { return new CCFGObject(*this); }
    int GetTypeId() const override { return QVOBJ_CFGOBJECT; }

    // Turns every row of a structure record set into an attribute node (cloned from the data
    // server's prototypes, named by the row's ATTRIBUTE, filled from the row) and records the
    // names in SEQUENCE in row order. A row with a CONDID gets VISIBLE as an attribute object
    // that carries the complex condition. The number of rows used.
    long AddStructureRow(CDBRecSet& rs, CDataServer& data);

    // The attribute names in structure order; null when missing.
    CQVRange* GetSequenceRange();
    // The attribute's CONTROL_TYPE text (empty when missing).
    CNorqString GetControlType(const char* path);
    // The attribute's VISIBLE: a BOOL, or the RAW of the attribute object that carries the
    // attribute's condition; false when missing.
    bool IsAttributeVisible(const char* path);
    // 0 check completeness, 1 always incomplete, 2 always complete; other values are ignored.
    int GetCompleteStatus() const { return m_completeStatus; }
    void SetCompleteStatus(int status) {
        if (status >= 0 && status <= 2)
            m_completeStatus = status;
    }

private:
    void InitEntries();
    // The attribute's entry at path.name, or an empty value.
    CVariant AttributeEntry(const char* path, const char* name);

    int m_completeStatus = 0;
};
