// A stand-in object of the object model for the foundation's tests: it
// holds one text as its own value, answers it for the empty path, and counts
// its copies, destructions and text reads.
#pragma once

#include "foundation/norq_string.h"
#include "foundation/qv_object.h"
#include "foundation/variant_value.h"

#include <cstring>

// Kept outside the objects, so a test can still read the counts after the last object is gone.
struct FakeObjectCounters {
    int clones = 0;
    int destroyed = 0;
    int textReads = 0;
};

class FakeQVObject : public IQVObject {
public:
    // The counters are borrowed and must outlive this object and its clones; with null nothing is
    // counted.
    FakeQVObject(const char* text, FakeObjectCounters* counters = nullptr)
        : m_text(text), m_counters(counters) {}
    ~FakeQVObject() override {
        if (m_counters)
            ++m_counters->destroyed;
    }

    // The caller owns the result. The copy shares the counters pointer, so one object cloned once,
    // with both then deleted, gives clones 1 and destroyed 2.
    IQVObject* Clone() const override {
        if (m_counters)
            ++m_counters->clones;
        return new FakeQVObject(*this);
    }
    int GetTypeId() const override { return QVOBJ_ATTRIBUTE; }

    bool GetValueAsString(const char* path, CNorqString& out, IQVContext*, int) override {
        // Counted before the path check, so a refused read counts too; GetValue does not count.
        if (m_counters)
            ++m_counters->textReads;
        // Null and "" both mean the object itself. On failure this method empties out, while
        // GetValue leaves it untouched.
        if (path && *path) {
            out = CNorqString();
            return false;
        }
        out = m_text;
        return true;
    }
    bool GetValue(const char* path, CVariant& out, IQVContext*) override {
        if (path && *path)
            return false;
        out = CVariant(m_text);
        return true;
    }
    bool SetValue(const char* path, const CVariant& value, IQVContext*) override {
        if (path && *path)
            return false;
        m_text = value.ToString();
        return true;
    }
    bool SetValueAsString(const char* path, const char* text, IQVContext*) override {
        if (path && *path)
            return false;
        // Null text is stored as an empty string.
        m_text = CNorqString(text ? text : "");
        return true;
    }

    const CNorqString& Text() const { return m_text; }

private:
    // Private, so code outside the class has to copy through Clone, where copies are counted.
    FakeQVObject(const FakeQVObject&) = default;

    CNorqString m_text;
    FakeObjectCounters* m_counters;
};

// A storable object that is not an object-model object.
class FakeStoreOnlyObject : public IQVSObject {
public:
    // There is no state to copy, so a new object is as good as a copy.
    IQVSObject* Clone() const override { return new FakeStoreOnlyObject; }
    // Ignores the path and succeeds with a fixed text, which a test can recognise; the other
    // accessors refuse.
    bool GetValueAsString(const char*, CNorqString& out, IQVContext*, int) override {
        out = CNorqString("store-only");
        return true;
    }
    bool GetValue(const char*, CVariant&, IQVContext*) override { return false; }
    bool SetValue(const char*, const CVariant&, IQVContext*) override { return false; }
    bool SetValueAsString(const char*, const char*, IQVContext*) override { return false; }
};
