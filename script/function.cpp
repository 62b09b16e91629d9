// Function objects attached by the parser, and the registration list of
// built-in global functions.
#include "script/function.h"

#include "script/tree_node.h"
#include "script/value_methods.h"

#include <cctype>
#include <vector>

namespace QVB {

bool ConstValueFn::Run(CCorvelExecuter*, TreeNode* node, CVVal*) {
    node->SetResult(m_value);
    return true;
}

CorvelUserFn::CorvelUserFn(const char* name, bool returnsValue, int32_t argCount, bool lowerCase)
    : m_name(name), m_returnsValue(returnsValue ? 1 : 0), m_argCount(argCount) {
    if (lowerCase)
        m_name.MakeLower();
    List().push_back(this);
}

namespace {
template <class T> void RemoveRegistration(std::vector<T*>& list, T* registration) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == registration) {
            list.erase(it);
            return;
        }
    }
}
} // namespace

CorvelUserFn::~CorvelUserFn() {
    RemoveRegistration(List(), this);
}

std::vector<CorvelUserFn*>& CorvelUserFn::List() {
    static std::vector<CorvelUserFn*>* list = new std::vector<CorvelUserFn*>();
    return *list;
}

bool UserFnCall::Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal*) {
    m_registration->Run(executer, callNode);
    callNode->ReleaseChildResults();
    return true;
}

} // namespace QVB

namespace QVB {

CorvelValueFn::CorvelValueFn(const char* name, bool returnsValue, int32_t argCount)
    : m_name(name), m_returnsValue(returnsValue ? 1 : 0), m_argCount(argCount) {
    List().push_back(this);
}

CorvelValueFn::~CorvelValueFn() {
    RemoveRegistration(List(), this);
    // Values still holding the shared function keep it.
    IFunction::ReleaseHolder(m_shared.exchange(nullptr));
}

IFunction* CorvelValueFn::SharedFunction() {
    IFunction* shared = m_shared.load(std::memory_order_acquire);
    if (!shared) {
        // Runs on several threads may ask first at once: one function wins.
        auto made = std::make_unique<CVValFunction>(this);
        if (m_shared.compare_exchange_strong(shared, made.get(), std::memory_order_acq_rel))
            shared = made.release();
    }
    shared->AddHolder();
    return shared;
}

std::vector<CorvelValueFn*>& CorvelValueFn::List() {
    // Whoever reads the list links the value-method files, whose static
    // instances fill it.
    LinkValueMethods();
    static std::vector<CorvelValueFn*>* list = new std::vector<CorvelValueFn*>();
    return *list;
}

bool CVValFunction::Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) {
    return RunMethod(m_registration, executer, callNode, thisValue);
}

bool CVValFunction::RunMethod(CorvelValueFn* method, CCorvelExecuter* executer,
                              TreeNode* callNode, CVVal* thisValue) {
    TreeNode* args = callNode->ChildCount() > 2 ? callNode->GetChild(3) : nullptr;
    const int32_t count = args ? static_cast<int32_t>(args->ChildCount()) : 0;
    if (method->m_argCount != -1 && method->m_argCount != count)
        return false;
    // The arguments are evaluated before the method runs, left to right: a
    // throwing argument ends the call (handled, so no other method is tried)
    // before the method acts on a value it never got. The arguments fixed
    // here are listed in a small buffer first (most calls have few).
    constexpr size_t kInline = 8;
    TreeNode* fixedInline[kInline];
    std::vector<TreeNode*> fixedMore;
    size_t fixedCount = 0;
    if (args) {
        for (TreeNode* arg : args->Children()) {
            if (arg->HasFlag(kNodeFixedResult))
                continue;
            executer->Evaluate(arg);
            arg->AddFlags(kNodeFixedResult);
            if (fixedCount < kInline)
                fixedInline[fixedCount] = arg;
            else
                fixedMore.push_back(arg);
            ++fixedCount;
            if (executer->GetState() & CCorvelExecuter::kException)
                break;
        }
    }
    const bool thrown = executer->GetState() & CCorvelExecuter::kException;
    CVVal none;
    bool handled = thrown || method->Run(thisValue ? *thisValue : none, callNode, args, executer);
    for (size_t i = 0; i < fixedCount && i < kInline; ++i)
        fixedInline[i]->RemoveFlags(kNodeFixedResult);
    for (TreeNode* arg : fixedMore)
        arg->RemoveFlags(kNodeFixedResult);
    if (args)
        args->ReleaseChildResults();
    return handled;
}

} // namespace QVB
