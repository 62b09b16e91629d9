/*
 * Holds a tree of named values and nested containers that answers object-model calls and logs
 * them. Reads given a dotted path descend from child to child, and each container on the way logs
 * the part of the path it received. Writes don't descend: the whole path becomes one key in the
 * container that was called. Logs and recorded unit arguments are public, so a test can compare
 * them after driving the store.
 */
#pragma once
// A small object-model container for the data-store tests: an id, named children in name order
// (values or nested containers it owns), and a record of the calls it received.

#include "foundation/qv_object.h"
#include "foundation/variant_value.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class TestContainer : public IQVObject {
public:
    explicit TestContainer(int typeId = QVOBJ_CONTAINER, int* deaths = nullptr)
        : m_typeId(typeId), m_deaths(deaths) {}
    // Clones share the death counter, so their destruction counts too. The call logs, unit strings
    // and refuseWrites are not copied and start fresh.
    TestContainer(const TestContainer& other)
        : IQVObject(other), m_typeId(other.m_typeId), m_values(other.m_values),
          m_deaths(other.m_deaths) {
        // Each child is cloned in turn, so the copy owns a separate tree and neither side frees
        // the other's nodes.
        for (const auto& [name, child] : other.m_children)
            m_children[name].reset(static_cast<TestContainer*>(child->Clone()));
    }
    ~TestContainer() override {
        if (m_deaths)
            ++*m_deaths;
    }

    TestContainer* Clone() const override { return new TestContainer(*this); }
    int GetTypeId() const override { return m_typeId; }

    // Dotted paths: the first name selects a child; "SIZE" is the number of children.
    bool GetValueAsString(const char* path, CNorqString& out, IQVContext*, int) override {
        reads.push_back(std::string("text:") + path);
        CVariant v;
        if (!Lookup(path, v))
            return false;
        out = v.ToString();
        return true;
    }
    bool GetValue(const char* path, CVariant& out, IQVContext* = nullptr) override {
        reads.push_back(path);
        return Lookup(path, out);
    }
    // For "IN.D" the child "IN" is asked for "D". On failure out stays unchanged.
    bool Lookup(const char* path, CVariant& out) {
        std::string p(path);
        if (p == "SIZE") {
            out = CVariant(static_cast<int>(m_values.size() + m_children.size()));
            return true;
        }
        const size_t dot = p.find('.');
        const std::string head = p.substr(0, dot);
        if (auto c = m_children.find(head); c != m_children.end()) {
            if (dot == std::string::npos) {
                // The variant gets a raw pointer while m_children keeps ownership, so it must not
                // outlive this container.
                out = CVariant(static_cast<IQVObject*>(c->second.get()));
                return true;
            }
            return c->second->GetValue(p.substr(dot + 1).c_str(), out);
        }
        // The whole path is looked up, not just head, so a value written under "POS[2].NAME" is
        // found again by that same text.
        if (auto v = m_values.find(p); v != m_values.end()) {
            out = v->second;
            return true;
        }
        return false;
    }
    bool SetValue(const char* path, const CVariant& value, IQVContext* = nullptr) override {
        // Logged before the refusal check, so refused writes show up as well.
        writes.push_back(path);
        if (refuseWrites)
            return false;
        if (IQVObject* object = value.GetObject()) {
            // Takes ownership and destroys any earlier child of that name. The cast is unchecked:
            // the object must be a TestContainer.
            m_children[path].reset(static_cast<TestContainer*>(object));
            return true;
        }
        m_values[path] = value;
        return true;
    }
    bool SetValueAsString(const char* path, const char* text, IQVContext* = nullptr) override {
        writes.push_back(std::string("text:") + path);
        m_values[path] = CVariant(text);
        return true;
    }
    void UpdateUnitFromProfile(const char* system) override { unitSystem = system; }
    int ChangeUnitProfileUnit(const char* dimension, const char* unit) override {
        changedUnit = std::string(dimension) + "=" + unit;
        return 1;
    }

    int GetChildCount() const override {
        return static_cast<int>(m_values.size() + m_children.size());
    }
    bool GetChildAt(int position, CNorqString& name, CVariant* value) const override {
        // Values and children merged in name order.
        std::map<std::string, CVariant> all(m_values);
        for (const auto& [n, child] : m_children)
            all[n] = CVariant(static_cast<IQVObject*>(child.get()));
        if (position < 0 || position >= static_cast<int>(all.size()))
            return false;
        auto it = std::next(all.begin(), position);
        name = it->first;
        if (value)
            *value = it->second;
        return true;
    }

    void Put(const std::string& name, const CVariant& value) { m_values[name] = value; }
    TestContainer* AddChild(const std::string& name, TestContainer* child) {
        m_children[name].reset(child);
        return child;
    }

    std::vector<std::string> reads;
    std::vector<std::string> writes;
    std::string unitSystem;
    std::string changedUnit;
    bool refuseWrites = false;

private:
    int m_typeId;
    std::map<std::string, CVariant> m_values;
    std::map<std::string, std::unique_ptr<TestContainer>> m_children;
    // Not owned, may be null; the counter must outlive every container that shares it.
    int* m_deaths;
};
