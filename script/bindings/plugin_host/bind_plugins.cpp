// The plug-in script classes and usePlugin.
//
// dyn_plugin wraps a script plug-in (dynamic_interface): its methods are
// the functions the plug-in registers when it is attached, each called
// through the plug-in's Invoke. compress_plugin, decompress_plugin,
// saprfc_plugin and ftp_plugin wrap plug-ins of the four fixed interfaces:
// each method calls one operation of the plug-in object directly, texts
// going in as UTF-16 and coming back copied at once.
//
// Every plug-in class, and every class usePlugin registers, is restricted:
// code parsed by restricted evaluation cannot load native code.
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/bindings/plugin_host/host_interfaces.h"
#include "script/bindings/plugin_host/script_plugin_loader.h"
#include "script/executer.h"
#include "script/function.h"
#include "script/object_runtime.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace QVB {

// setType's text: a writable UTF-16 copy with room for at least 260 units,
// as the archive plug-ins write their normalised type back into it.
template <> struct ArgConvert<char16_t*> {
    std::u16string value;
    bool Load(CVVal& v) {
        value = v.ToWString();
        value.resize(std::max<size_t>(value.size() + 1, 260), u'\0');
        return true;
    }
    char16_t* Get() { return value.data(); }
};

namespace {

const char kDynamicInterface[] = "dynamic_interface";

// What every plug-in binding holds: the plug-in object and, when the object
// loaded its library for itself, that library (which then owns the object).
template <class I> class PluginBinding : public ObjectBind {
public:
    ~PluginBinding() override {
        if (!m_library)
            delete m_plugin;
        m_plugin = nullptr;
        m_library.Release();
    }

protected:
    // Loads the plug-in of the new object; false when there is none.
    bool LoadPlugin(const char* interfaceName) {
        m_plugin = LoadScriptPlugin<I>(*this, interfaceName, m_library);
        if (!m_plugin)
            return false;
        SetValue(new QVBValue<I*>(&m_plugin, false), false);
        return true;
    }
    // A method calling an operation of the plug-in; its arity is the
    // operation's parameter count.
    template <class M> void Add(const char* name, M operation) {
        IFunctor* functor = MakeFunctor(m_plugin, operation);
        AddMethod(name, functor->GetArgCount(), functor);
    }

    I* m_plugin = nullptr;
    PDL::PluginLibraryPtr m_library;
};

// ---------------------------------------------------------------------
// dyn_plugin

class Bind_DynPlugin;

// A method registered by the plug-in: calls the function of the name id it
// was registered with, whatever name the method value is later called by.
class PluginFunction final : public IFunctor {
public:
    PluginFunction(Bind_DynPlugin* binding, int32_t id) : m_binding(binding), m_id(id) {}
    const std::type_info& GetFunctorType() const override { return typeid(PluginFunction); }
    const std::type_info& GetClassType() const override;
    const std::type_info& GetResultType() const override { return typeid(CVVal); }
    int GetArgCount() const override { return -1; }
    void Invoke(TreeNode* argumentList) override;

private:
    Bind_DynPlugin* m_binding;
    int32_t m_id;
};

class Bind_DynPlugin final : public PluginBinding<dynamic_interface> {
public:
    // An object made for a plug-in's own native object has no creating
    // node: only the executer and the table are needed.
    bool Init(CCorvelExecuter* executer, TreeNode* node, Symt* table) override {
        ObjectBind::Init(executer, node, table);
        return executer && table;
    }

    bool CreateInstance(bool refill) override {
        if (refill || !m_node)
            return true;
        dynamic_interface* plugin =
            LoadScriptPlugin<dynamic_interface>(*this, kDynamicInterface, m_library);
        return SetPlugin(plugin);
    }

    // Takes the plug-in object (one of the binding's library, or one that a
    // plug-in handed over through CreateObject), attaches a root interface
    // bound to this object and lets the plug-in register its functions.
    bool SetPlugin(void* native) override {
        auto* object = static_cast<PDL::DynamicClass*>(native);
        if (!object)
            return false;
        const char* kind = object->GetClassName();
        if (!kind || std::strcmp(kind, kDynamicInterface) != 0)
            return false;
        if (m_plugin && m_plugin != object && !m_library)
            delete m_plugin;
        m_plugin = static_cast<dynamic_interface*>(object);
        SetValue(new QVBValue<dynamic_interface*>(&m_plugin, false), false);
        try {
            m_plugin->AttachHost(new iqvia_impl(this));
            m_plugin->RegisterBaseFunctions();
            m_plugin->RegisterFunctions();
        } catch (...) {
            // A plug-in that lets an exception escape keeps what it registered.
        }
        return true;
    }

    // Plug-in functions are keyed by their plain name: the plug-in's Invoke
    // checks its minimum argument count, so every call reaches it.
    bool AddNamedMethod(int32_t atom, int argCount) override {
        (void)argCount;
        if (!m_table)
            return false;
        if (atom == GetAtoms().metaGet || atom == GetAtoms().metaSet)
            m_table->SetFlag(Symt::kFlagAccessors);
        return AddMethod(atom, -1, new PluginFunction(this, atom));
    }

    void Call(int32_t id, TreeNode* argumentList) {
        CVVal arguments, result;
        MakeArgumentTable(argumentList, arguments);
        CallPluginFunction(m_plugin, id, arguments, result);
        argumentList->GetResult().MoveFrom(result);
    }
};

const std::type_info& PluginFunction::GetClassType() const {
    return typeid(Bind_DynPlugin);
}

void PluginFunction::Invoke(TreeNode* argumentList) {
    if (argumentList)
        m_binding->Call(m_id, argumentList);
}

// ---------------------------------------------------------------------
// The fixed interfaces

class Bind_CompressPlugin final : public PluginBinding<compress_interface> {
public:
    bool CreateInstance(bool refill) override {
        if (refill)
            return true;
        if (!LoadPlugin("compress_interface"))
            return false;
        using I = compress_interface;
        Add("cleanUp", &I::CleanUp);
        Add("getValue", &I::GetValue);
        Add("setValue", &I::SetValue);
        Add("create", &I::Create);
        Add("close", &I::Close);
        Add("setTarget", &I::SetTarget);
        Add("addFile", &I::AddFile);
        Add("addFileAs", &I::AddFileAs);
        Add("addFolder", &I::AddFolder);
        Add("setType", &I::SetType);
        Add("setLevel", &I::SetLevel);
        Add("getLastError", &I::GetLastError);
        return true;
    }
};

class Bind_DecompressPlugin final : public PluginBinding<decompress_interface> {
public:
    bool CreateInstance(bool refill) override {
        if (refill)
            return true;
        if (!LoadPlugin("decompress_interface"))
            return false;
        using I = decompress_interface;
        Add("cleanUp", &I::CleanUp);
        Add("getValue", &I::GetValue);
        Add("setValue", &I::SetValue);
        Add("open", &I::Open);
        Add("close", &I::Close);
        Add("setTarget", &I::SetTarget);
        Add("getItem", &I::GetItem);
        Add("getItemName", &I::GetItemName);
        Add("getItemPath", &I::GetItemPath);
        Add("getItemSize", &I::GetItemSize);
        Add("extractItem", &I::ExtractItem);
        Add("extractItemTo", &I::ExtractItemTo);
        Add("extractAllFiles", &I::ExtractAllFiles);
        Add("setType", &I::SetType);
        Add("getLastError", &I::GetLastError);
        return true;
    }
};

class Bind_SAPRFC final : public PluginBinding<qvsaprfc_interface> {
public:
    bool CreateInstance(bool refill) override {
        if (refill)
            return true;
        if (!LoadPlugin("qvsaprfc_interface"))
            return false;
        using I = qvsaprfc_interface;
        Add("open", &I::Open);
        Add("close", &I::Close);
        Add("isOpen", &I::IsOpen);
        Add("cleanUp", &I::CleanUp);
        Add("initFunctionCall", &I::InitFunctionCall);
        Add("execFunctionCall", &I::ExecFunctionCall);
        Add("addExportParam", &I::AddExportParam);
        Add("addImportParam", &I::AddImportParam);
        Add("getExportParam", &I::GetExportParam);
        Add("getImportParam", &I::GetImportParam);
        Add("addExportTableFile", &I::AddExportTableFile);
        Add("addImportTableFile", &I::AddImportTableFile);
        Add("setWriteFilemode", &I::SetWriteFilemode);
        Add("setReadFilemode", &I::SetReadFilemode);
        Add("getSAPInfo", &I::GetSAPInfo);
        Add("getLastErrorTxt", &I::GetLastErrorTxt);
        return true;
    }
};

class Bind_FTPPlugin final : public PluginBinding<ftp_interface> {
public:
    bool CreateInstance(bool refill) override {
        if (refill)
            return true;
        if (!LoadPlugin("ftp_interface"))
            return false;
        using I = ftp_interface;
        Add("cleanUp", &I::CleanUp);
        Add("getValue", &I::GetValue);
        Add("setValue", &I::SetValue);
        Add("open", &I::Open);
        Add("openEx", &I::OpenEx);
        Add("close", &I::Close);
        Add("setFirewall", &I::SetFirewall);
        Add("disableFirewall", &I::DisableFirewall);
        Add("isConnected", &I::IsConnected);
        Add("isTransferringData", &I::IsTransferringData);
        Add("setResumeMode", &I::SetResumeMode);
        Add("setPassiveMode", &I::SetPassiveMode);
        Add("setBinaryMode", &I::SetBinaryMode);
        Add("getDirList", &I::GetDirList);
        Add("getNameList", &I::GetNameList);
        Add("downloadFile", &I::DownloadFile);
        Add("uploadFile", &I::UploadFile);
        Add("renameFile", &I::RenameFile);
        Add("deleteFile", &I::DeleteFile);
        Add("deleteDir", &I::DeleteDir);
        Add("makeDir", &I::MakeDir);
        // changeDir comes before changeToParent, whose slot is lower.
        Add("changeDir", &I::ChangeDir);
        Add("changeToParent", &I::ChangeToParent);
        Add("getDir", &I::GetDir);
        Add("siteParam", &I::SiteParam);
        Add("getStatus", &I::GetStatus);
        Add("getSystem", &I::GetSystem);
        Add("reinitialize", &I::Reinitialize);
        Add("restart", &I::Restart);
        Add("abort", &I::Abort);
        Add("getFileSize", &I::GetFileSize);
        // A 64-bit time becomes a number.
        IFunctor* mtime = MakeFunctor(this, &Bind_FTPPlugin::GetFileMTime);
        AddMethod("getFileMTime", 1, mtime);
        Add("setTransferMode", &I::SetTransferMode);
        Add("getResponse", &I::GetResponse);
        Add("getLastError", &I::GetLastError);
        return true;
    }

private:
    double GetFileMTime(const char16_t* file) {
        return static_cast<double>(m_plugin->GetFileMTime(file));
    }
};

template <class B> IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new B());
}

// ---------------------------------------------------------------------
// usePlugin (name): registers the plug-in's name as a class of its
// interface below the plug-in namespace, from the settings PLUGINS.<NAME>.

CNorqString UpperCase(CNorqString text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class QVBUserFn_usePlugin final : public CorvelUserFn {
public:
    QVBUserFn_usePlugin() : CorvelUserFn("usePlugin", false, 1, false) {}

    void Run(CCorvelExecuter* executer, TreeNode* callNode) override {
        if (callNode->ChildCount() != 1)
            return;
        const CNorqString name = executer->EvalArg(callNode, 1).GetString(executer);
        const CNorqString path = UpperCase("PLUGINS." + name);
        CQVSStore& store = GetGlobalStore();
        if (store.GetType(path) != QVS_MAP) {
            Log() << "[CORVEL: usePlugin: no config data @ 'ROOT." << path << "']\n"
                  << LogFlushIfEnabled;
            return;
        }
        CNorqString interfaceName, file, nameSpace;
        store.GetString(path + ".INTERFACE", interfaceName);
        store.GetString(path + ".LIBFILE", file);
        if (!store.GetString("PLUGINS.NAMESPACE", nameSpace) || nameSpace.empty())
            nameSpace = "Quorvia.plugin";
        const CNorqString folder = PluginFolder();
        store.SetString("PLUGINS.PATH", folder);
        if (FindPluginLibrary(folder, file).empty()) {
            Log() << "[CORVEL: usePlugin: file error, '" << PluginLibraryPath(folder, file)
                  << "' not found]\n"
                  << LogFlushIfEnabled;
            return;
        }
        ClassRegistry* registry = ClassRegistry::Get();
        const ClassRegistry::ClassEntry* entry = nullptr;
        if (registry && !interfaceName.empty()) {
            auto it = registry->Classes().find(KeyToAtom(interfaceName));
            if (it != registry->Classes().end())
                entry = &it->second;
        }
        if (!entry) {
            Log() << "[CORVEL: usePlugin: error, unkown interface '" << interfaceName << "']\n"
                  << LogFlushIfEnabled;
            return;
        }
        const int32_t atom = KeyToAtom(name);
        if (registry->RegisterClassAtom(atom, entry->factory, entry->staticInit, nameSpace.c_str(),
                                        true))
            registry->DefineStaticObject(executer->ObjectRuntime(), executer->GlobalTable(), atom);
    }
};

QVBUserFn_usePlugin s_usePlugin;

} // namespace

void RegisterPluginClasses(ClassRegistry& registry) {
    registry.RegisterClass("compress_plugin", Factory<Bind_CompressPlugin>, nullptr, nullptr, true);
    registry.RegisterClass("decompress_plugin", Factory<Bind_DecompressPlugin>, nullptr, nullptr,
                           true);
    registry.RegisterClass("saprfc_plugin", Factory<Bind_SAPRFC>, nullptr, nullptr, true);
    registry.RegisterClass("ftp_plugin", Factory<Bind_FTPPlugin>, nullptr, nullptr, true);
    registry.RegisterClass("dyn_plugin", Factory<Bind_DynPlugin>, nullptr, nullptr, true);
}

} // namespace QVB
