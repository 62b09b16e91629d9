// The whole state of one configuration as one text for the pages: the configuration, its tree
// of CFG objects with their attributes and selectable values, the matching data, bills of
// materials, and on request translations, information files, store data and conditions. Page
// scripts read it as a JavaScript object literal, or with DumpJson as strict JSON.
#pragma once

#include "foundation/norq_string.h"

#include <cstdint>
#include <map>

class CCFGData;
class CCFGObject;
class CQVConfiguration;
class IQVObject;
class CVariant;

class CCFGDumper {
public:
    // Bits of the option word.
    enum : uint32_t {
        DumpTranslations = 0x1,   // "trans", "unit_trans" and the "_TRANS" companions
        DumpActive = 0x2,         // the active pair; only attributes in view, shown values
        DumpFlags = 0x4,          // "flags" records from key=value option texts
        DumpDynData = 0x8,        // "dyndata" records from the store
        DumpConditions = 0x10,    // "conditions" texts
        DumpKeyed = 0x20,         // records keyed '%03d_%s' instead of arrays
        DumpSelectedOnly = 0x40,  // only selected values
        DumpActiveStart = 0x100,  // the active pair, without the filters of DumpActive
        DumpObjectBom = 0x200,    // "bom" of every CFG object
        DumpInfoContent = 0x400,  // "INFOFILE_CONTENT"
        DumpVisitedOnly = 0x800,  // unvisited objects with head and info only
        DumpNoExtraData = 0x1000, // no "data" of a value's extra information
        DumpRootBom = 0x2000,     // "bom" of the root object in the configuration record
        DumpNewGuids = 0x4000,    // a new "guid" in every record
        DumpJson = 0x8000,        // strict JSON in one line
        DumpHiddenObjects = 0x10000,
        DumpTopAttributesOnly = 0x20000,
        DumpStoredTypes = 0x80000000u, // "__stored_object_type" in every record
    };

    CCFGDumper();
    virtual ~CCFGDumper() = default;
    virtual void SetOptions(uint32_t options) { m_options = options; }
    virtual int Identity(int value) { return value; }
    // The store node below which "dyndata" is read (the session path and a store name).
    virtual void SetStorePath(const CNorqString& path) { m_storePath = path; }
    // The text of the configuration into out (and answered); empty for a null configuration,
    // one without root pair or, when the active pair is asked for, without one; empty too
    // when writing fails.
    virtual CNorqString& Dump(CNorqString& out, CQVConfiguration* configuration);

private:
    class Writer;

    uint32_t m_options = 0;
    CNorqString m_storePath;
};

// The dump of the configuration at <session>.<configName> with the options and the store
// node <session>.<storeName>; "{}" when no configuration is there.
CNorqString DumpSessionConfiguration(const CNorqString& session, uint32_t options,
                                     const CNorqString& configName = "CFG_THIS",
                                     const CNorqString& storeName = "DYNDATA");
