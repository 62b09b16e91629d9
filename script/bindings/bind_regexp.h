// The script class RegExp: a compiled regular expression with a "source"
// and a "lastIndex" property, exec results carrying "index", "lastIndex"
// and "input", and the methods _search, _match, _split and _replace that
// the string methods search, match, split and replace call for a RegExp
// argument. The matching itself is CScriptRegExp's; this class converts
// the script values and keeps "lastIndex".
#pragma once

#include "foundation/script_regexp.h"
#include "script/bindings/object_bind.h"

namespace QVB {

class Bind_RegExp final : public ObjectBind {
public:
    // Compiles from the new expression's arguments (pattern [, flags]);
    // false without arguments, so no object is made.
    bool CreateInstance(bool refill) override;

    const CScriptRegExp& Engine() const { return m_regexp; }

private:
    bool Test(ArgSymt& args);
    int Search(ArgSymt& args);
    CVVal Exec(ArgSymt& args);
    CVVal Match(ArgSymt& args);
    CVVal Split(ArgSymt& args);
    CVVal Replace(ArgSymt& args);
    CVVal ExecOrMatch(ArgSymt& args, bool allWholeMatches);
    // A new Array (with the running script's Array prototype).
    CVVal NewArray() const;

    CScriptRegExp m_regexp;
    Bind_RegExp* m_self = this;
};

} // namespace QVB
