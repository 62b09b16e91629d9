// The native class registry and the interpreter's hooks into it.
#include "script/bindings/class_registry.h"

#include "foundation/log_file.h"
#include "script/bindings/builtin_classes.h"
#include "script/bindings/object_bind.h"
#include "script/bindings/plugin_host/script_plugin_loader.h"
#include "script/engine.h"
#include "script/executer.h"
#include "script/object_runtime.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <algorithm>
#include <string_view>

namespace QVB {

namespace {

// Maps class names to native factories and script tables to their native bindings, and plugs both
// into the interpreter through function pointers. InstallNativeBindings sets the hooks; engine
// start creates the registry, whose constructor runs the built-in registrations and then the
// provided ones, so ProvideClasses has to be called before that. A new object passes from a hook
// to its factory and then to AddInstance, after which the registry owns the binding until
// RemoveInstance or shutdown. Outside the engine's run this pointer is null, and the hooks that
// use it test for that.
ClassRegistry* g_registry = nullptr;

// A function-local static is made on first use, so static initialisers of other files can add to
// it in whatever order they run.
std::vector<void (*)(ClassRegistry&)>& ProvidedClasses() {
    static std::vector<void (*)(ClassRegistry&)> list;
    return list;
}

// Splits at dots and drops empty parts, so "a..b" gives the keys of a and b. Null or empty text
// gives no keys.
std::vector<int32_t> ParseNameSpace(const char* text) {
    std::vector<int32_t> keys;
    std::string_view rest(text ? text : "");
    while (!rest.empty()) {
        const size_t dot = rest.find('.');
        // Without a dot, find returns npos and substr takes the whole rest. The part is not
        // terminated, which is why its length is passed along with it below.
        std::string_view part = rest.substr(0, dot);
        if (!part.empty())
            keys.push_back(KeyToAtom(part.data(), static_cast<int32_t>(part.size())));
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    return keys;
}

// Runs the class's constructor method: the class name as a member of the
// new object, the plain atom first, then atom + 16 k for k arguments.
void RunConstructor(CCorvelExecuter* executer, Symt* table, int32_t classAtom, TreeNode* args) {
    const int32_t k = args ? static_cast<int32_t>(args->ChildCount()) : 0;
    CVVal* found = table->FindOwnProperty(classAtom, Symt::kOwnOnly);
    // The counted name is tried only when the plain one is no function and there are arguments;
    // two arguments look for atom + 32.
    if ((!found || !found->IsFunction()) && k > 0)
        found = table->FindOwnProperty(MethodKey(classAtom, k), Symt::kOwnOnly);
    // Having no such member is normal: the object then stays as the factory made it. Functions of
    // another kind are not run from here either.
    if (!found || !found->IsFunction() ||
        found->GetFunction()->RuntimeType() != FunctionType::FunctorFunction)
        return;
    // Call works on a copy of the value, since the constructor may change the table and with it
    // the entry that found points at.
    CVVal fn(*found);
    static_cast<FunctorFunction*>(fn.GetFunction())->Call(executer, args);
    if (args)
        args->ReleaseResult();
}

bool HookIsNativeClass(int32_t atom) {
    return g_registry && g_registry->IsRegistered(atom);
}

bool HookCreateInstance(int32_t atom, CCorvelExecuter* executer, TreeNode* args, Symt* table,
                        CVVal& object) {
    if (!g_registry)
        return false;
    IObjectBind* binding = g_registry->CreateInstance(atom, executer, args, table);
    if (!binding)
        return false;
    // Classes that only fill the object (Error, Array, Object) clear the
    // mark and add no methods: the object stays a plain one.
    if (!table->TestFlag(Symt::kFlagNativeBound) || binding->IsEmpty()) {
        // The binding was never registered, so it is destroyed here. The result is still true,
        // because the object itself was made.
        binding->Detach();
        delete binding;
        table->ClearFlag(Symt::kFlagNativeBound);
        return true;
    }
    // Registered ahead of the constructor, so code run by it can already find the binding through
    // the table.
    g_registry->AddInstance(table, binding);
    binding->SetScriptValue(&object);
    RunConstructor(executer, table, atom, args);
    return true;
}

bool HookCreateBoundInstance(int32_t atom, CCorvelExecuter* executer, void* nativeObject,
                             Symt* table, CVVal& object) {
    if (!g_registry)
        return false;
    // No script expression creates this object. The null node passes the restriction test in
    // CreateInstance, and no constructor runs afterwards.
    IObjectBind* binding = g_registry->CreateInstance(atom, executer, nullptr, table);
    if (!binding)
        return false;
    // A binding that refuses the native object is not registered yet, so it has to be destroyed
    // here.
    if (!binding->SetPlugin(nativeObject)) {
        binding->Detach();
        delete binding;
        return false;
    }
    g_registry->AddInstance(table, binding);
    binding->SetScriptValue(&object);
    return true;
}

void HookDefineStaticObjects(QVBObjRT& runtime, CVVal& global) {
    if (g_registry)
        g_registry->DefineStaticObjects(runtime, global);
}

std::vector<int32_t> HookClassAtoms() {
    std::vector<int32_t> atoms;
    if (g_registry)
        for (const auto& entry : g_registry->Classes())
            atoms.push_back(entry.first);
    return atoms;
}

void HookRemoveInstance(Symt* table) {
    if (g_registry)
        g_registry->RemoveInstance(table);
}

} // namespace

ClassRegistry::ClassRegistry() {
    RegisterStorageClass(*this);
    RegisterTechValClass(*this);
    RegisterPostVarsClass(*this);
    RegisterSaxXMLParserClass(*this);
    RegisterCryptClass(*this);
    RegisterRegExpClass(*this);
    RegisterDateClass(*this);
    RegisterCoreClasses(*this);
    RegisterDBServerClass(*this);
    RegisterDBRecSetClass(*this);
    RegisterFileStreamClass(*this);
    RegisterFileNameClass(*this);
    RegisterFindFilesClass(*this);
    RegisterBigStringClass(*this);
    RegisterPluginClasses(*this);
    // These come last, and RegisterClassAtom refuses an atom already taken, so a built-in class
    // wins over a provided one of the same name.
    for (void (*registration)(ClassRegistry&) : ProvidedClasses())
        registration(*this);
}

ClassRegistry::~ClassRegistry() {
    // Starts again from begin() on each round, because RemoveInstance erases the entry and a
    // binding's destructor may remove others as well.
    while (!m_instances.empty())
        RemoveInstance(const_cast<Symt*>(m_instances.begin()->first));
    m_classes.clear();
}

ClassRegistry* ClassRegistry::Get() {
    return g_registry;
}

void ClassRegistry::Create() {
    // A repeated call keeps the registry and its live instances.
    if (!g_registry)
        g_registry = new ClassRegistry();
}

void ClassRegistry::Destroy() {
    ClassRegistry* registry = g_registry;
    // Cleared before the delete, so hooks reached from a binding's destructor find no registry
    // instead of one that is half destroyed.
    g_registry = nullptr;
    delete registry;
    // No plug-in object is left: the shared libraries can go.
    ReleaseManagedPluginLibraries();
}

bool ClassRegistry::RegisterClass(const char* name, Factory factory, StaticInit staticInit,
                                  const char* nameSpace, bool restricted) {
    if (!name)
        return false;
    return RegisterClassAtom(KeyToAtom(name), factory, staticInit, nameSpace, restricted);
}

bool ClassRegistry::RegisterClassAtom(int32_t atom, Factory factory, StaticInit staticInit,
                                      const char* nameSpace, bool restricted) {
    // Accepts atoms of -2 and below; -1, 0 and positive numbers are refused. A second registration
    // of an atom fails and leaves the first in force.
    if (!factory || atom >= -1 || m_classes.count(atom))
        return false;
    ClassEntry entry;
    entry.factory = factory;
    entry.staticInit = staticInit;
    entry.nameSpace = ParseNameSpace(nameSpace);
    // Either source is enough to restrict a class, so passing false does not lift a restriction
    // the engine has on the name.
    entry.restricted = restricted || CCorvelEngine::IsRestrictedName(AtomToKey(atom));
    m_classes.emplace(atom, std::move(entry));
    return true;
}

IObjectBind* ClassRegistry::CreateInstance(int32_t atom, CCorvelExecuter* executer, TreeNode* node,
                                           Symt* table) {
    auto it = m_classes.find(atom);
    if (it == m_classes.end())
        return nullptr;
    // Both sides must agree: the class is restricted and the creating node carries the flag.
    // Creation without a node is let through.
    if (it->second.restricted && node && node->HasFlag(kNodeRestricted)) {
        Log() << "[CORVEL: eval error: restricted class '" << AtomToKey(atom) << "']\n"
              << LogFlushIfEnabled;
        return nullptr;
    }
    return it->second.factory(executer, node, table);
}

void ClassRegistry::AddInstance(Symt* table, IObjectBind* binding) {
    if (!table || !binding)
        return;
    // Ownership passes to the registry here. emplace leaves an existing entry alone, so a table
    // keeps its first binding and the newcomer is destroyed.
    if (!m_instances.emplace(table, binding).second) {
        binding->Detach();
        delete binding;
    }
}

// The registry keeps ownership; the pointer is good until the table's instance is removed.
IObjectBind* ClassRegistry::FindBinding(const Symt* table) const {
    auto it = m_instances.find(table);
    return it == m_instances.end() ? nullptr : it->second;
}

void ClassRegistry::RemoveInstance(Symt* table) {
    auto it = m_instances.find(table);
    if (it == m_instances.end())
        return;
    IObjectBind* binding = it->second;
    // Erased before the binding is destroyed, so a nested call for the same table finds nothing
    // and cannot delete it twice.
    m_instances.erase(it);
    binding->Detach();
    delete binding;
}

void ClassRegistry::DefineStaticObjects(QVBObjRT& runtime, CVVal& global) {
    Symt* root = global.GetObject();
    if (!root)
        return;
    for (const auto& entry : m_classes)
        DefineStaticObject(runtime, root, entry.first);
}

void ClassRegistry::DefineStaticObject(QVBObjRT& runtime, Symt* global, int32_t atom) {
    auto it = m_classes.find(atom);
    if (!global || it == m_classes.end())
        return;
    const ClassEntry& entry = it->second;
    Symt* scope = MakeObjectPath(global, entry.nameSpace);
    // A member of that name already in the scope is left alone, so a repeated call does not
    // replace a class object.
    if (!scope || scope->FindOwnProperty(atom, Symt::kOwnOnly))
        return;
    CVVal* proto = runtime.DefineClassObject(atom, nullptr, false, nullptr, nullptr, scope);
    // DefineClassObject returned the prototype, so the class object itself is fetched from the
    // scope.
    CVVal* classObject = scope->FindOwnProperty(atom, Symt::kOwnOnly);
    if (!classObject || !classObject->IsObject())
        return;
    if (entry.staticInit)
        AddStaticMembers(atom, entry, classObject);
    classObject->GetObject()->SetFlag(Symt::kFlagNativeBound);
    // The prototype carries the mark too: a script class whose chain
    // reaches it gets a native part of this class.
    if (proto && proto->IsObject())
        proto->GetObject()->SetFlag(Symt::kFlagNativeBound);
}

// Dropping a learned method gives back one holder instead of deleting the function, which class
// objects may still hold.
void ClassRegistry::ReleaseMethod::operator()(IFunction* fn) const {
    IFunction::ReleaseHolder(fn);
}

// Runs the static init once per class on a throwaway object and records what it added. The
// returned reference outlives the lock because an entry is not replaced once set.
const ClassRegistry::StaticMembers& ClassRegistry::LearnStaticMembers(int32_t atom,
                                                                      const ClassEntry& entry) {
    // Held while the init runs, so two threads asking for one class do not both learn it. The init
    // must not lead back here, since std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(m_staticMutex);
    std::shared_ptr<const StaticMembers>& known = m_staticMembers[atom];
    if (known)
        return *known;
    auto learned = std::make_shared<StaticMembers>();
    CVVal scratch;
    scratch.NewObject(atom);
    Symt* table = scratch.GetObject();
    // Taken before the init, to show afterwards whether it changed more than the members.
    const uint32_t flags = table->GetFlags();
    const bool hadSpecials = table->HasSpecialsBesides(-1);
    entry.staticInit(&scratch);
    // Anything but plain static methods (a value, an object, a changed
    // flag or special) is left to the init itself on every class object.
    learned->copyable = table->GetFlags() == flags && table->HasSpecialsBesides(-1) == hadSpecials;
    for (const Symt::Entry& e : table->Entries()) {
        IFunction* fn = e.value->IsFunction() ? e.value->GetFunction() : nullptr;
        // One unsuitable member rules out copying altogether: an init that adds two static
        // functors and a number leaves copyable false, and the methods gathered so far are
        // released below.
        if (!fn || fn->RuntimeType() != FunctionType::FunctorFunction ||
            !static_cast<FunctorFunction*>(fn)->IsStatic()) {
            learned->copyable = false;
            break;
        }
        // This is the holder that ReleaseMethod gives back; without it the functions would go with
        // the scratch object.
        fn->AddHolder();
        learned->methods.emplace_back(table->PropertyKey(e), SharedMethod(fn));
    }
    if (!learned->copyable)
        learned->methods.clear();
    // Stored even when nothing can be copied, so the trial run is not repeated.
    known = std::move(learned);
    return *known;
}

void ClassRegistry::AddStaticMembers(int32_t atom, const ClassEntry& entry, CVVal* classObject) {
    const StaticMembers& members = LearnStaticMembers(atom, entry);
    if (!members.copyable) {
        entry.staticInit(classObject);
        return;
    }
    // Function objects never change once made: every class object holds
    // the learned ones (their holder count is atomic, so runs on several
    // threads may share them).
    Symt* table = classObject->GetObject();
    for (const auto& [key, fn] : members.methods) {
        // Adds a holder for this class object besides the one in the learned list, so that its end
        // does not free a function that others share.
        fn->AddHolder();
        CVVal value(fn.get());
        table->SetOwnProperty(key, value, Symt::kTake);
    }
}

void InstallNativeBindings() {
    // Only pointers are set here; the registry itself does not exist until engineStarted is
    // called.
    g_nativeClasses.isNativeClass = HookIsNativeClass;
    g_nativeClasses.createInstance = HookCreateInstance;
    g_nativeClasses.createBoundInstance = HookCreateBoundInstance;
    g_nativeClasses.defineStaticObjects = HookDefineStaticObjects;
    g_nativeClasses.engineStarted = ClassRegistry::Create;
    g_nativeClasses.engineStopped = ClassRegistry::Destroy;
    g_nativeClasses.classAtoms = HookClassAtoms;
    g_removeNativeInstance = HookRemoveInstance;
}

void ProvideClasses(void (*registration)(ClassRegistry& registry)) {
    auto& list = ProvidedClasses();
    // Null is ignored and a function given twice is kept once, so its classes are not registered a
    // second time.
    if (registration && std::find(list.begin(), list.end(), registration) == list.end())
        list.push_back(registration);
}

} // namespace QVB
