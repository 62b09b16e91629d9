// Function objects attached by the parser, and the registration list of
// built-in global functions.
#include "script/function.h"

#include "script/tree_node.h"

#include <cctype>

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

CorvelUserFn::~CorvelUserFn() {
    std::vector<CorvelUserFn*>& list = List();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == this) {
            list.erase(it);
            break;
        }
    }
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
