// The configuration tree of the GUI description (see cfg_tree_builder.h).
//
// The walk follows the objects' own iterators: an object's "CHILDNODES" iterator stands on
// its child-object rows in SEQUENCE order, and each row's range iterator on the row's
// instances in range order. Captions are texts inside attribute values, so they carry the
// GUI-XML escape; handles are decimal numbers and need none.
#include "configurator/ui/cfg_tree_builder.h"

#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_object_watch.h"
#include "configurator/objectmodel/qv_range.h"
#include "configurator/ui/cfg_conventions.h"
#include "foundation/app_services.h"
#include "foundation/gui_escape.h"

#include <memory>

namespace {

constexpr const char kChildNodes[] = "CHILDNODES";
constexpr const char kItemEnd[] = "</treeitem>";

void AppendItemHead(CNorqString& out, const CNorqString& handle, const CNorqString& caption) {
    out += "<treeitem ID=\"";
    out += handle;
    out += "\" url=\"javascript: qvCFGTreeSubmit('CFG_TREE', '";
    out += handle;
    out += "');\" onmouseover=\"makeHandcursor(this)\" label=\"";
    out += caption;
    out += "\">\r\n";
}

// The object that the iterator's current element holds, else null.
IQVObject* CurrentObject(IIterator* it) {
    CVariant* current = it && !it->IsEnd() ? it->GetCurrent() : nullptr;
    return current ? current->GetObject() : nullptr;
}

// Calls visit(row iterator, instance iterator) for every instance of the object's child-object
// rows: rows in SEQUENCE order, instances in range order. A row whose value has no range has
// no instances. False when the object offers no child-node walk.
template <class Visit> bool ForEachInstance(IQVObject* object, Visit visit) {
    auto* iterable = dynamic_cast<IIterable*>(object);
    std::unique_ptr<IIterator> rows(iterable ? iterable->CreateIterator(kChildNodes) : nullptr);
    if (!rows)
        return false;
    for (rows->First(); !rows->IsEnd(); rows->Next()) {
        IQVObject* row = CurrentObject(rows.get());
        auto* range = dynamic_cast<IIterable*>(row ? row->GetRange() : nullptr);
        std::unique_ptr<IIterator> instances(range ? range->CreateIterator(nullptr) : nullptr);
        if (!instances)
            continue;
        for (instances->First(); !instances->IsEnd(); instances->Next())
            visit(rows.get(), instances.get());
    }
    return true;
}

} // namespace

CNorqString CCFGTreeBuilder::GetNodeHandle(IQVObject* node) {
    auto* container = dynamic_cast<CQVContainer*>(node);
    const int64_t handle = container ? GetObjectHandle(m_sessionPath, container) : 0;
    return handle > 0 ? CNorqString(std::to_string(handle)) : CNorqString();
}

CCFGObject* CCFGTreeBuilder::GetRoot() {
    CQVConfiguration* configuration =
        cfgui::OpenConfiguration(m_sessionPath, m_configurationIdent);
    CCFGObject* root = configuration ? configuration->RootObject() : nullptr;
    if (!root)
        return nullptr;
    InstantiateRequired(configuration, root, 0);
    return root;
}

void CCFGTreeBuilder::InstantiateRequired(CQVConfiguration* configuration, CCFGObject* object,
                                          int depth) {
    // The instantiation stops at an object that already has its children (the root always
    // has: the configuration's creation made them), so the levels below are reached through
    // the instances that exist.
    if (!object->IsInitialised()) {
        configuration->InstChildNodes(object, depth, m_maxDepth);
        return;
    }
    if (depth >= m_maxDepth)
        return;
    ForEachInstance(object, [&](IIterator*, IIterator* instance) {
        if (auto* child = dynamic_cast<CCFGObject*>(CurrentObject(instance)))
            InstantiateRequired(configuration, child, depth + 1);
    });
}

int CCFGTreeBuilder::Build(CNorqString& out) {
    CCFGObject* root = GetRoot();
    if (!root)
        return 0;
    int count = WriteRootItem(root, out) ? 1 : 0;
    const int children = WriteChildren(root, out, 1);
    if (children > 0)
        count += children;
    // Closed also when the root offers no child-node walk, so the markup stays well formed.
    out += kItemEnd;
    return count;
}

bool CCFGTreeBuilder::WriteRootItem(CCFGObject* root, CNorqString& out) {
    const CNorqString handle = GetNodeHandle(root);
    if (handle.empty())
        return false;
    CNorqString caption = root->GetID();
    EscapeGuiText(caption, 0);
    AppendItemHead(out, handle, caption);
    return true;
}

int CCFGTreeBuilder::WriteChildren(IQVObject* object, CNorqString& out, int depth) {
    int count = 0;
    const bool walked = ForEachInstance(object, [&](IIterator* row, IIterator* instance) {
        count += WriteNode(row, instance, out, depth);
    });
    return walked ? count : -1;
}

int CCFGTreeBuilder::WriteNode(IIterator* row, IIterator* instance, CNorqString& out,
                               int depth) {
    IQVObject* node = CurrentObject(instance);
    if (!node || !WriteNodeItem(row, instance, out))
        return 0;
    int count = 1;
    // Children only above the deepest level; the item is closed either way.
    if (depth + 1 <= m_maxDepth) {
        const int children = WriteChildren(node, out, depth + 1);
        if (children > 0)
            count += children;
    }
    out += kItemEnd;
    return count;
}

bool CCFGTreeBuilder::WriteNodeItem(IIterator* row, IIterator* instance, CNorqString& out) {
    const CNorqString handle = GetNodeHandle(CurrentObject(instance));
    if (handle.empty())
        return false;
    CNorqString caption;
    GetApp()->TranslateAttribute(caption, row->GetName(), 1);
    // The caption may number the instance; the range iterator's key is the empty text.
    const size_t at = caption.find("%NR%");
    if (at != std::string::npos)
        caption.replace(at, 4, instance->GetName());
    AppendItemHead(out, handle, caption);
    return true;
}
