// The script class System: only its static method is used,
// System.getFreeDiskSpace(path): the free space of the volume that holds
// the path, in KiB (every free block, also those kept for the superuser),
// at most 2147483647; 0 when the path names nothing.
#include "configurator/ui/cfg_bindings.h"

#include "platform/file_info.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"

#include <algorithm>
#include <cstdint>

namespace QVB {

namespace {

class Bind_System final : public ObjectBind {
public:
    bool CreateInstance(bool) override { return true; }
};

CVVal StaticFreeDiskSpace(ArgSymt& args) {
    platform::DiskSpace space;
    int64_t kib = 0;
    if (platform::GetDiskFreeSpace(ArgText(args, 0), space))
        kib = static_cast<int64_t>(std::min<uint64_t>(space.totalFree / 1024, INT32_MAX));
    CVVal out;
    out.SetInt(static_cast<int32_t>(kib));
    return out;
}

void AddStatics(CVVal* classObject) {
    AddStaticMethod(classObject, "getFreeDiskSpace", 1, MakeStaticFunctor(StaticFreeDiskSpace));
}

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_System());
}

} // namespace

void RegisterSystemClass(ClassRegistry& registry) {
    registry.RegisterClass("System", Factory, AddStatics);
}

} // namespace QVB
