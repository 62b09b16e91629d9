// PostVars: the posted variables of the running script (the name-to-text
// map its executer carries) as the properties of a script object.
//
// The object's table is the interpreter's dialog-variables table: reading a
// member reads the map, writing one writes its text into the map, so every
// PostVars object of a run sees what another one wrote. The binding copies
// the map into the object when it is made and adds two methods:
//   update()  sets a string property for every entry of the map
//   clear()   empties the map itself; the object keeps its properties
#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/executer.h"
#include "script/symt.h"

namespace QVB {

namespace {

class Bind_DlgVarsObj final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override {
        if (refill)
            return true;
        CCorvelExecuter* executer = m_executer ? m_executer : CallingExecuter();
        if (!executer || !*executer->DialogVariablesLink())
            return false;
        m_link = executer->DialogVariablesLink();
        SetValue(new QVBValue<DialogVariables>(*m_link, false), false);
        Update();
        AddMethod("update", 0, MakeFunctor(this, &Bind_DlgVarsObj::Update));
        AddMethod("clear", 0, MakeFunctor(this, &Bind_DlgVarsObj::Clear));
        return true;
    }

private:
    void Update() {
        if (!*m_link)
            return; // the run that made the object has ended
        // The map is copied first: setting a property writes into it.
        const DialogVariables entries = **m_link;
        for (const auto& [name, text] : entries) {
            CVVal value(text);
            m_table->SetOwnProperty(KeyToAtom(name), value, Symt::kTake);
        }
    }
    void Clear() {
        if (*m_link)
            (*m_link)->clear();
    }

    // The executer's map while the executer lives.
    std::shared_ptr<DialogVariables*> m_link;
};

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_DlgVarsObj());
}

} // namespace

void RegisterPostVarsClass(ClassRegistry& registry) {
    registry.RegisterClass("PostVars", Factory);
}

} // namespace QVB
