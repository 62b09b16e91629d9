// A configuration shown as a tree for the GUI description: the root configurator object
// with its child-object instances below it, three levels deep, as nested treeitem elements.
//
// Every item carries the node handle of its object (the session's handle registry, see
// qv_object_watch.h): a click posts the submit event "CFG_TREE" with that handle, and the
// catalogue's scripts find the node again through it (new CCFGObject(handle)). A handle is
// the only reference to a node that leaves the server, and it resolves only in the session
// that built the tree.
#pragma once

#include "foundation/norq_string.h"

class CCFGObject;
class CQVConfiguration;
class IIterator;
class IQVObject;

class CCFGTreeBuilder {
public:
    // The deepest level of child items written; the root is level 0.
    static constexpr int kDefaultMaxDepth = 3;

    CCFGTreeBuilder() = default;
    CCFGTreeBuilder(const CCFGTreeBuilder&) = delete;
    CCFGTreeBuilder& operator=(const CCFGTreeBuilder&) = delete;
    virtual ~CCFGTreeBuilder() = default;

    // The decimal text of the node's handle in the builder's session (empty for a node that
    // is no container).
    virtual CNorqString GetNodeHandle(IQVObject* node);
    // The configuration of the ident in the session (created when missing, the data server
    // started first when a command-line script runs before start-up) with its required
    // child objects instantiated down to the maximum depth; its root object, else null.
    virtual CCFGObject* GetRoot();
    // The builder's one-argument setting operation: the tree takes no setting, so it changes
    // nothing and answers true (a builder derived from this one may take one).
    virtual bool Configure(const CNorqString&) { return true; }

    // Appends the tree to out and answers the number of items written. A root that cannot be
    // built writes nothing and answers 0.
    int Build(CNorqString& out);

    bool WriteRootItem(CCFGObject* root, CNorqString& out);
    // One instance of a child-object row with its own children (below the maximum depth);
    // the number of items written. An entry that is no object names no node: nothing.
    int WriteNode(IIterator* row, IIterator* instance, CNorqString& out, int depth);
    bool WriteNodeItem(IIterator* row, IIterator* instance, CNorqString& out);

    void SetSessionPath(const CNorqString& path) { m_sessionPath = path; }
    void SetConfigurationIdent(const CNorqString& ident) { m_configurationIdent = ident; }
    // Kept for the caller; the tree does not depend on them.
    void SetStorePath(const CNorqString& path) { m_storePath = path; }
    void SetFormat(const CNorqString& format) { m_format = format == "0" ? "XML" : format; }
    const CNorqString& GetStorePath() const { return m_storePath; }
    const CNorqString& GetFormat() const { return m_format; }

private:
    // Makes the required child objects (CARD_MIN of each child-object row) of the object and
    // of every instance below it, down to the maximum depth.
    void InstantiateRequired(CQVConfiguration* configuration, CCFGObject* object, int depth);
    // The items of every instance of the object's child-object rows at the depth; -1 when
    // the object offers no child-node walk.
    int WriteChildren(IQVObject* object, CNorqString& out, int depth);

    CNorqString m_sessionPath;
    CNorqString m_configurationIdent;
    CNorqString m_storePath;
    CNorqString m_format;
    int m_maxDepth = kDefaultMaxDepth;
};
