// Text form of syntax trees.
#include "script/tree_dump.h"

#include "script/tree_node.h"

#include <cstdio>
#include <vector>

namespace QVB {

namespace {

// Writes a syntax tree as indented text by walking it depth first, parents before children.
// DumpTree starts DumpNode at depth 0, and DumpNode writes one line for its node and then calls
// itself for the children, handing down its own mode bits so that a mode appears only where it
// changes. Optional parts are left out when they are absent, and a plain node has no class name
// because ClassName returns null for it. Everything is appended to the caller's string, so earlier
// content stays.
const char* ClassName(NodeClass c) {
    switch (c) {
    case NodeClass::Block:
        return "Node_Block";
    case NodeClass::BlockInit:
        return "Node_BlockInit";
    case NodeClass::ExecMute:
        return "Node_ExecMute";
    case NodeClass::ConstValue:
        return "Node_ConstValue";
    case NodeClass::Value:
        return "Node_Value";
    case NodeClass::NOOP:
        return "Node_NOOP";
    case NodeClass::Function:
        return "Node_Function";
    default:
        return nullptr;
    }
}

// Compares the whole mode value, so bits that equal none of the three constants, a combination
// included, give "?".
const char* ModeName(uint32_t bits) {
    switch (bits) {
    case kModeLegacy:
        return "legacy";
    case kModeEcma:
        return "ecma";
    case kModeFullEcma:
        return "full-ecma";
    default:
        return "?";
    }
}

void Quote(const CNorqString& text, CNorqString& out) {
    out += '"';
    // The unsigned type matters: as signed char, bytes from 0x80 up could be negative, pass the
    // test below 0x20 and be escaped. Here they are copied unchanged, while a byte of value 1
    // becomes \x01.
    for (unsigned char c : text) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Builds the line in a fixed order, so equal trees give equal text. An Add node without name or
// result at depth 1, position 7 and in its parent's mode gives two blanks and then "add fast=12
// @7".
void DumpNode(const TreeNode* node, int depth, uint32_t parentMode, CNorqString& out) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += NodeOpName(node->GetOp());
    if (const char* cls = ClassName(node->RuntimeType())) {
        out += ' ';
        out += cls;
    }
    if (node->GetNameKey() != 0) {
        out += " name=";
        Quote(AtomToKey(node->GetNameKey()), out);
    }
    // A constant held by the function object comes first; a stored result is shown only when there
    // is no such constant.
    if (const CVVal* constant = node->GetConstant()) {
        out += " value=";
        out += DescribeValue(*constant);
    } else if (node->ResultPtr()) {
        out += " result=";
        out += DescribeValue(*node->ResultPtr());
    }
    if (node->GetOp() == NodeOp::BuiltinCall) {
        IFunction* fn = node->GetFunction();
        out += " fn=";
        out += fn && fn->Registration() ? fn->Registration()->m_name : CNorqString("(none)");
    }
    const uint32_t flags = node->GetFlags();
    static const struct {
        uint32_t bit;
        const char* name;
    } kFlags[] = {{kNodeResultUnused, "unused"},
                  {kNodeFixedResult, "fixed"},
                  {kNodeObjectCreation, "creation"},
                  {kNodeReadOnly, "readonly"},
                  {kNodeStatic, "static"},
                  {kNodeGetter, "getter"},
                  {kNodeSetter, "setter"}};
    // Names follow the table order, not the bit values. Flags without an entry, such as
    // kNodeFrozen, leave no trace in the dump.
    for (const auto& f : kFlags) {
        if (flags & f.bit) {
            out += ' ';
            out += f.name;
        }
    }
    if (node->FastKind()) {
        char buf[24];
        std::snprintf(buf, sizeof buf, " fast=%u", node->FastKind());
        out += buf;
    }
    // The class is tested rather than the operation, because Node_BlockInit is also bound to
    // NodeOp::Block but has no m_letCount, and the cast would be wrong for it.
    if (node->RuntimeType() == NodeClass::Block &&
        static_cast<const Node_Block*>(node)->m_letCount) {
        char buf[24];
        std::snprintf(buf, sizeof buf, " lets=%d",
                      static_cast<const Node_Block*>(node)->m_letCount);
        out += buf;
    }
    if (node->RuntimeType() == NodeClass::Function) {
        auto* fn = static_cast<const Node_Function*>(node);
        char buf[48];
        std::snprintf(buf, sizeof buf, " text=%d..%d", fn->m_textStart, fn->m_textEnd);
        out += buf;
    }
    // The root is compared with 0, so it shows its mode whenever any mode bit is set.
    if (node->ModeBits() != parentMode) {
        out += " mode=";
        out += ModeName(node->ModeBits());
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, " @%d\n", node->GetPosition());
    out += buf;
    for (const TreeNode* child : node->Children())
        DumpNode(child, depth + 1, node->ModeBits(), out);
}

} // namespace

CNorqString DescribeValue(const CVVal& value) {
    CNorqString out;
    switch (value.BaseType()) {
    case kTypeInt:
        out = "int " + value.GetString();
        break;
    case kTypeDouble:
        out = "double " + value.GetString();
        break;
    case kTypeString:
        out = "string ";
        // Quoting keeps the string "5" distinct from the integer 5 and keeps line feeds from
        // breaking the one-line form.
        Quote(value.GetString(), out);
        break;
    case kTypeBool:
        out = value.ToBool() ? "bool true" : "bool false";
        break;
    case kTypeNull:
        out = "null";
        break;
    case kTypeUndefined:
        out = "undefined";
        break;
    default:
        out = value.GetFunction() ? "function" : "object";
        break;
    }
    return out;
}

void DumpTree(const TreeNode* root, CNorqString& out) {
    if (!root) {
        out += "(no tree)\n";
        return;
    }
    DumpNode(root, 0, 0, out);
}

} // namespace QVB
