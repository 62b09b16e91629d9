// The static script class WorkQueue: a script hands the run of another
// script to the HTTP server's main queue (the thread that also answers
// session requests) or to its background queue.
//
// A push copies the call's arguments after the script name into a new
// argument table whose element 0 is the task's id (a new GUID text); the
// queue's worker later runs the script with that table under the default
// web session's path. Without a running server there are no queues: sizes
// answer undefined and pushes the empty text. Queued tasks cannot be
// cancelled.
#include "foundation/app_services.h"
#include "foundation/system_utils.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/engine.h"
#include "script/executer.h"
#include "script/garbage_collector.h"
#include "script/language_mode.h"
#include "script/symt.h"
#include "server/internet_session.h"
#include "server/script_function_groups.h"
#include "server/socket_server.h"
#include "server/work_queue.h"

#include <mutex>

namespace QVB {

class Bind_WorkQueue final : public ObjectBind {
public:
    bool CreateInstance(bool) override { return true; }
};

namespace {

// One queued script run. The argument table shares objects with the
// script that pushed it, so it is made and released only under the
// engine's lock, never beside another script run.
class QVScriptWorkItem final : public WorkItemBase {
public:
    QVScriptWorkItem(CNorqString taskId, CNorqString scriptName, CVVal arguments)
        : m_taskId(std::move(taskId)), m_scriptName(std::move(scriptName)),
          m_arguments(std::move(arguments)), m_keepArguments(&m_arguments) {}

    ~QVScriptWorkItem() override {
        CCorvelEngine* engine = CCorvelEngine::Get();
        if (!engine) {
            m_arguments.SetUndefined();
            return;
        }
        std::lock_guard<std::recursive_mutex> hold(engine->EngineLock());
        m_arguments.SetUndefined();
    }

    void Run() override {
        CCorvelEngine* engine = CCorvelEngine::Get();
        CAppServices* app = GetApp();
        if (engine && !(app && app->IsExiting())) {
            CVVal result;
            engine->ExecScript(result, nullptr, QVInternetSession::GetDefaultSessionPath(false),
                               m_scriptName, m_arguments.GetObject(),
                               static_cast<CVVal*>(nullptr), nullptr);
            std::lock_guard<std::recursive_mutex> hold(engine->EngineLock());
            result.SetUndefined();
        }
        delete this;
    }

private:
    CNorqString m_taskId;
    CNorqString m_scriptName;
    CVVal m_arguments;
    // Waiting in the queue, the table must outlive other runs' collections.
    GcRootGuard m_keepArguments;
};

CWorkQueue* MainQueue() {
    QVSocketServer* server = QVSocketServer::Get();
    return server ? server->GetMainQueue(false) : nullptr;
}

CWorkQueue* BackgroundQueue() {
    QVSocketServer* server = QVSocketServer::Get();
    return server ? server->GetBackgroundQueue(false) : nullptr;
}

CVVal Size(CWorkQueue* queue) {
    return queue ? CVVal(queue->GetWaitingCount()) : UndefinedValue();
}

CVVal TextValue(const std::string& text) {
    CVVal v;
    v.SetString(text);
    return v;
}

// The push runs in a script, so the engine's lock is held while the
// arguments are copied.
CVVal Push(CWorkQueue* queue, ArgSymt& args) {
    const int32_t count = args.Length();
    if (!queue || count < 2)
        return TextValue(CNorqString());
    const CNorqString taskId = CreateGuidString();
    CVVal table;
    table.NewObject(GetAtoms().array);
    CVVal id = TextValue(taskId);
    table.GetObject()->Insert(0, id, Symt::kTake);
    for (int32_t i = 1; i < count; ++i) {
        CVVal copy = Arg(args, i);
        table.GetObject()->Insert(i, copy, Symt::kTake);
    }
    auto* item = new QVScriptWorkItem(taskId, ArgText(args, 0), std::move(table));
    // A queue that is not started destroys the item and refuses it.
    return TextValue(queue->Push(item) ? taskId : CNorqString());
}

CVVal SizeMainQueue(ArgSymt&) {
    return Size(MainQueue());
}

CVVal SizeBackgroundQueue(ArgSymt&) {
    return Size(BackgroundQueue());
}

CVVal PushMainTask(ArgSymt& args) {
    return Push(MainQueue(), args);
}

CVVal PushBackgroundTask(ArgSymt& args) {
    return Push(BackgroundQueue(), args);
}

CVVal CancelTask(ArgSymt&) {
    return CVVal::FromBool(false);
}

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_WorkQueue());
}

void AddStaticMethods(CVVal* classObject) {
    static const struct {
        const char* name;
        int argCount;
        QVBStaticArgsFunctor::Function function;
    } kMethods[] = {
        {"sizeMainQueue", 0, SizeMainQueue},
        {"sizeBackgroundQueue", 0, SizeBackgroundQueue},
        {"pushMainTask", -1, PushMainTask},
        {"pushBackgroundTask", -1, PushBackgroundTask},
        {"cancelTask", 1, CancelTask},
    };
    for (const auto& m : kMethods)
        AddStaticMethod(classObject, m.name, m.argCount, MakeStaticFunctor(m.function));
}

} // namespace

void RegisterWorkQueueClass(ClassRegistry& registry) {
    registry.RegisterClass("WorkQueue", Factory, AddStaticMethods);
}

} // namespace QVB
