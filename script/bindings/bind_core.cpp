// Error, Array and Object: constructors that fill the new object.
#include "script/bindings/bind_core.h"

#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/executer.h"
#include "script/language_mode.h"
#include "script/symt.h"
#include "script/tree_node.h"

namespace QVB {

namespace {

// Builds the new script object for each core class name: the factory hands a fresh binding to
// InitObjectBinding, and CreateInstance evaluates the constructor's argument nodes and stores the
// results in m_table. Nothing is registered with AddMethod here, so the result lives in the table
// alone. The refill argument is ignored, so each call fills the table again.
template <class B> IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new B());
}

// A constructor call without an argument node counts as zero arguments, so callers can test the
// count before they touch m_node.
size_t ArgCount(TreeNode* node) {
    return node ? node->ChildCount() : 0;
}

} // namespace

bool Bind_Error::CreateInstance(bool) {
    SetValue(new QVBValue<Bind_Error*>(&m_self, false), false);
    const Atoms& a = GetAtoms();
    CVVal message("");
    // Children are numbered from 1, so GetChild(1) is the first argument; further arguments are
    // not evaluated here.
    if (ArgCount(m_node) >= 1)
        message.SetString(EvalArg(m_node->GetChild(1))->GetString(m_executer));
    m_table->SetOwnProperty(a.message, message, Symt::kTake);
    // The name comes from the table's class key, which lets one binding class serve all seven
    // error names.
    CVVal name(AtomToKey(m_table->GetClassKey()));
    m_table->SetOwnProperty(a.name, name, Symt::kTake);
    m_table->ClearFlag(Symt::kFlagNativeBound);
    return true;
}

bool Bind_Array::CreateInstance(bool) {
    SetValue(new QVBValue<Bind_Array*>(&m_self, false), false);
    const size_t n = ArgCount(m_node);
    if (n >= 2) {
        for (TreeNode* child : m_node->Children())
            m_table->Push(*EvalArg(child));
    } else if (n == 1) {
        CVVal* v = EvalArg(m_node->GetChild(1));
        // The type decides, not the content: new Array("3") holds the one text "3", while new
        // Array(3) holds three undefined elements.
        if (v->IsString()) {
            m_table->Push(*v);
        } else if (v->IsNumber()) {
            const int32_t count = v->ToInt();
            // The limit itself is still filled: 1048576 pushes that many elements, 1048577 only
            // sets the length. A negative count skips the loop and leaves the array empty.
            if (count > kMaxFilledLength) {
                m_table->SetArrayLength(count);
            } else {
                for (int32_t i = 0; i < count; ++i)
                    m_table->Push(UndefinedValue());
            }
        }
    }
    m_table->ClearFlag(Symt::kFlagNativeBound);
    return true;
}

bool Bind_Object::CreateInstance(bool) {
    SetValue(new QVBValue<Bind_Object*>(&m_self, false), false);
    // Unlike the array case no count is taken first, so a null node must be caught before
    // Children() is called.
    if (m_node)
        for (TreeNode* child : m_node->Children()) {
            CVVal* v = EvalArg(child);
            m_table->SetOwnProperty(child->GetNameKey(), *v, 0);
        }
    m_table->ClearFlag(Symt::kFlagNativeBound);
    return true;
}

void RegisterCoreClasses(ClassRegistry& registry) {
    static const char* const kErrors[] = {"Error",          "EvalError",   "RangeError",
                                          "ReferenceError", "SyntaxError", "TypeError",
                                          "URIError"};
    for (const char* name : kErrors)
        registry.RegisterClass(name, Factory<Bind_Error>);
    registry.RegisterClass("Array", Factory<Bind_Array>);
    registry.RegisterClass("Object", Factory<Bind_Object>);
}

} // namespace QVB
