// QVBExecuterAddOn: what the built-ins keep for one executer.
//
// The db* built-ins keep their results as named record sets. A name is
// compared byte for byte (so names are case-sensitive); its entry is made,
// holding no record set, the first time a built-in asks for its slot, and
// the database server's select operations replace what a slot holds. The
// add-on belongs to its executer and deletes every record set with it, so
// a result lives as long as the script run that made it; a script started
// by name runs in an executer of its own and sees none of its caller's.
#pragma once

#include "database/record_set.h"

#include <map>
#include <memory>
#include <string>

// What a library above the script layer keeps for one executer (the named
// RTF templates of the rtf* built-ins), deleted with the executer.
class QVBAddOnPart {
public:
    virtual ~QVBAddOnPart() = default;
};

class QVBExecuterAddOn {
public:
    // The handle of a name, made empty when missing.
    CDBRecSet& RecordSetSlot(const std::string& name) { return m_recordSets[name]; }
    // The record set of a name; null when the name has no entry or its
    // entry holds no record set.
    IRecSet* FindRecordSet(const std::string& name) const {
        auto it = m_recordSets.find(name);
        return it == m_recordSets.end() ? nullptr : it->second.Get();
    }

    // The part kept under a name; empty until its library makes it.
    std::unique_ptr<QVBAddOnPart>& Part(const std::string& name) { return m_parts[name]; }

private:
    std::map<std::string, CDBRecSet> m_recordSets;
    std::map<std::string, std::unique_ptr<QVBAddOnPart>> m_parts;
};
