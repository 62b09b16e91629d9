// The product tree: inserting children and siblings, and what its listener hears.

#include "configurator/data/data_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns the events of a product tree into lines of text, so that their order, places and parents
// can be compared as one list. The test inserts nodes, swaps one value on the way in and then
// destroys the tree to hear the removals. The tree pointer has to be set before the first event,
// because it is compared with the event's source.
struct Recorder : ITreeListener<CQVContainer*> {
    void OnTreeEvent(CTreeEvent<CQVContainer*>& event) override {
        auto* value = static_cast<CQVContainer*>(GetTreeEventValue(event).GetObject());
        auto parent = event.GetParentPosition();
        std::string line = std::to_string(event.GetKind()) + " ";
        line += value ? std::string(value->GetID()) : std::string("-");
        line += " at " + std::to_string(event.GetPlace()) + " under ";
        line += parent.node ? std::string(parent.node->GetValue()->GetID()) : std::string("-");
        if (!event.GetNodePosition().IsEnd())
            line += " (made)";
        lines.push_back(line);
        EXPECT_EQ(event.GetSource(), tree);
        // The line is already recorded here, so the insertion reads B although the node ends up
        // holding C; the removal later reads C.
        if (replaceWith && value && value->GetID() == "B") {
            EXPECT_TRUE(SetTreeEventValue(event, CVariant(static_cast<IQVObject*>(replaceWith))));
        }
    }
    CQVProductTree* tree = nullptr;
    CQVContainer* replaceWith = nullptr;
    std::vector<std::string> lines;
};

TEST(ProductTree, ChildrenSiblingsAndTheListener) {
    CQVContainer a("A"), b("B"), c("C"), d("D"), e("E");
    Recorder recorder;
    {
        // The containers and the recorder live outside this block because the tree's destruction
        // still sends events, which read the containers' IDs and append to the recorder's lines.
        CQVProductTree tree;
        recorder.tree = &tree;
        recorder.replaceWith = &c;
        tree.SetListener(&recorder);
        EXPECT_TRUE(tree.GetRootPosition().IsEnd());
        auto root = tree.InsertNode(tree.GetRootPosition(), &a, false);
        ASSERT_FALSE(root.IsEnd());
        auto first = tree.InsertNode(root, &b, false);
        ASSERT_FALSE(first.IsEnd());
        EXPECT_EQ(first.node->GetValue(), &c) << "the listener replaced the value";
        tree.InsertNode(root, &d, false);
        // With true the new node goes in right after the given one: the first child has place 0,
        // so E takes 1 and D moves on to 2.
        auto between = tree.InsertNode(first, &e, true);
        EXPECT_EQ(between.place, 1u);
        EXPECT_TRUE(tree.InsertNode(root, &e, true).IsEnd()) << "the root has no siblings";
        ASSERT_EQ(root.node->GetChildCount(), 3u);
        EXPECT_EQ(root.node->GetChild(1)->GetValue(), &e);
        EXPECT_EQ(root.node->GetChild(2)->GetValue(), &d);
        EXPECT_EQ(root.node->GetChild(2)->GetParent(), root.node);
        EXPECT_EQ(tree.GetCount(), 4u);
        recorder.lines.push_back("clear");
    }
    // Removal tells each node before its children, depth first.
    const std::vector<std::string> expected = {
        "3 A at 0 under -",    "3 B at 0 under A",       "3 D at 1 under A",
        "3 E at 1 under A",    "clear",
        "0 A at 0 under - (made)", "0 C at 0 under A (made)", "0 E at 1 under A (made)",
        "0 D at 2 under A (made)"};
    EXPECT_EQ(recorder.lines, expected);

    // A value that is no object is accepted and leaves a null pointer, which still reads back as
    // an OBJECT variant.
    CTreeEvent<CQVContainer*> event(3, nullptr, &a, 0, {}, {});
    EXPECT_TRUE(SetTreeEventValue(event, CVariant("not an object")));
    EXPECT_EQ(event.GetValue(), nullptr);
    EXPECT_EQ(GetTreeEventValue(event).GetType(), CVariant::TYPE_OBJECT);
}

} // namespace
