// A readable text form of a syntax tree, one node per line, for tools and
// golden-file tests of the parser.
#pragma once

#include "foundation/norq_string.h"

class TreeNode;

namespace QVB {

class CVVal;

// "<op> [class] [name=...] [value ...] [flags ...] @position", children
// indented by two blanks.
void DumpTree(const TreeNode* root, CNorqString& out);
// "int 5", "double 0.5", "string \"a\\n\"", "bool true", "undefined" ...
CNorqString DescribeValue(const CVVal& value);

} // namespace QVB
