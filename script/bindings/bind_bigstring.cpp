// The script class BigString: one long text built by appending in place.
// The text lives in a native buffer reserved to 256 KiB and grown by a
// quarter at a time, so that many appends do not rebuild a script string
// each; only get copies it into a script value.
#include "foundation/norq_string.h"
#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"

namespace QVB {

namespace {

constexpr size_t kInitialCapacity = 262144;
constexpr size_t kIncrement = 131072;
constexpr int kGrowthAbove100 = 25;

class Bind_BigString final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;

private:
    void Set(CVVal& value) {
        Clear();
        Add(value);
    }
    void Add(CVVal& value) {
        const CNorqString& text = value.GetString();
        m_buffer.Append(text.data(), text.size());
    }
    const CNorqString& Get() const { return m_buffer.GetText(); }
    // Keeps the reserved capacity.
    void Clear() {
        CNorqString text;
        m_buffer.SwapText(text);
        text.clear();
        m_buffer.SwapText(text);
    }

    CBigNorqStringBuffer m_buffer{kInitialCapacity, kIncrement, kGrowthAbove100};
};

bool Bind_BigString::CreateInstance(bool refill) {
    if (refill)
        return true;
    SetValue(new QVBValue<CBigNorqStringBuffer>(&m_buffer, false), false);
    using B = Bind_BigString;
    AddMethod("BigString", 1, MakeFunctor(this, &B::Set));
    AddMethod("set", 1, MakeFunctor(this, &B::Set));
    AddMethod("add", 1, MakeFunctor(this, &B::Add));
    AddMethod("get", 0, MakeFunctor(this, &B::Get));
    AddMethod("clear", 0, MakeFunctor(this, &B::Clear));
    return true;
}

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_BigString());
}

} // namespace

void RegisterBigStringClass(ClassRegistry& registry) {
    registry.RegisterClass("BigString", Factory);
}

} // namespace QVB
