// Loading the browser plug-in, and the callback object it reports to.
#include "app/shell/browser_plugin.h"

#include "Plugin/abi/plugin_abi.h"
#include "app/shell/browser_window.h"
#include "app/shell/shell.h"
#include "foundation/log_file.h"
#include "script/bindings/plugin_host/host_interfaces.h"
#include "script/bindings/plugin_host/plugin_library.h"

#include <sys/stat.h>

namespace {

// The library stays loaded as long as this pointer holds it. g_plugin is an object out of that
// library, so every place that resets both clears g_plugin first.
PDL::PluginLibraryPtr g_library;
browser_interface* g_plugin = nullptr;

// The view of a callback's context, when it is one that still exists.
CNQBrowserView* ContextView(void* context) {
    // The cast reads nothing from the memory behind the pointer, and IsLiveView looks up the
    // address in the set of views. A context whose view has been deleted therefore gives null
    // instead of a read of freed memory.
    auto* view = static_cast<CNQBrowserView*>(context);
    return shell::IsLiveView(view) ? view : nullptr;
}

// The host's side of the plug-in's events. The plug-in may call from its
// own threads: every call that touches windows or scripts runs on the GUI
// thread, and the caller waits for its answer.
class MozillaCallBackImpl final : public mozilla_callback_interface {
public:
    const char* GetClassName() override { return "mozilla_callback_interface"; }

    void OpenNewWindow(void* context) override {
        if (!context)
            return;
        shell::RunOnGuiThread([context] {
            if (!ContextView(context))
                return;
            // The frame enters itself into the set of frames and is deleted by its window's
            // destroy signal, so no owner is kept here. A frame without a browser is destroyed at
            // once.
            auto* frame = new CMainFrame();
            if (!frame->IsValid())
                frame->Destroy();
        });
    }

    void CloseWindow(void* context) override {
        if (!context)
            return;
        shell::RunOnGuiThread([context] {
            // The plug-in can be dropped while the call waits for the GUI thread, so g_plugin is
            // tested there.
            if (CNQBrowserView* view = ContextView(context); view && g_plugin)
                view->GetBrowser().Detach();
        });
    }

    void BeforeNavigate(void* context, const char* url, const char* frame, bool* cancel) override {
        if (!context || !cancel)
            return;
        // Null texts become empty ones. The lambda may capture these locals by reference because
        // the caller waits until it has run. When the view is gone the answer stays false and the
        // navigation is not cancelled.
        const CNorqString urlText = url ? url : "", frameText = frame ? frame : "";
        bool answer = false;
        shell::RunOnGuiThread([&] {
            if (CNQBrowserView* view = ContextView(context))
                answer = view->NavigationHook(urlText, frameText);
        });
        *cancel = answer;
    }

    void Log(const char* text) override {
        if (text)
            ::Log() << text;
    }

    void LogWide(const char16_t* text) override {
        if (!text)
            return;
        CNorqString utf8;
        WideToUtf8(std::u16string(text), utf8);
        ::Log() << utf8;
    }

    void FinishedLoading(void* context, const char* url, const char* frame, bool* result) override {
        if (!context || !result)
            return;
        const CNorqString urlText = url ? url : "", frameText = frame ? frame : "";
        bool answer = false;
        shell::RunOnGuiThread([&] {
            if (CNQBrowserView* view = ContextView(context))
                answer = view->FinishedLoading(urlText, frameText);
        });
        *result = answer;
    }
};

bool IsFile(const CNorqString& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

namespace shell {

bool LoadBrowserPlugin(const CNorqString& folderText, const CNorqString& name) {
    CNorqString folder = folderText;
    // "/a/b//" becomes "/a/b", while the root "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty() && folder[0] != '/') {
        char* real = realpath(folder.c_str(), nullptr);
        folder = real ? real : "";
        std::free(real);
    }
    ReleaseBrowserPlugin();
    try {
        // "<name>" or "<name>.so" (the loader tries both), else "lib<name>.so".
        CNorqString path = folder + "/" + name;
        // For the name "x_plugin" the "lib" form is taken when "x_plugin" and "x_plugin.so" are
        // both no regular files and "libx_plugin.so" is one.
        if (!IsFile(path) && !IsFile(path + ".so") && IsFile(folder + "/lib" + name + ".so"))
            path = folder + "/lib" + name + ".so";
        g_library = PDL::PluginLibraryPtr(new PDL::PluginLibrary());
        if (!g_library->Open(path.c_str()))
            throw PDL::LoaderException("the library " + path + " cannot be loaded");
        PDL::DynamicClass* object = g_library->GetClassInstance(name.c_str());
        g_plugin = PDL::InterfaceCast<browser_interface>(object, "browser_interface");
        if (!g_plugin)
            throw PDL::LoaderException("the library " + path + " has no browser object " + name);
        // The plug-in is initialised before it is given the callback and the host, so Init runs
        // without either of them.
        g_plugin->Init();
        g_plugin->SetCallback(new MozillaCallBackImpl());
        g_plugin->SetHost(new QVB::iqvia_impl(nullptr));
        return true;
    } catch (const PDL::LoaderException& error) {
        Log() << "[MozPlugIn Loader exception: " << error.what() << ")]\n";
    } catch (...) {
        Log() << "[MozPlugIn Loader exception: " << folder << ", " << name << ")]\n";
    }
    // Failures of every kind end here. With g_plugin null, GetBrowserPlugin reports no plug-in and
    // the views are made with WebKitGTK.
    g_plugin = nullptr;
    g_library = PDL::PluginLibraryPtr();
    return false;
}

browser_interface* GetBrowserPlugin() {
    return g_plugin;
}

void DropBrowserPlugin() {
    g_plugin = nullptr;
}

void ReleaseBrowserPlugin() {
    g_plugin = nullptr;
    g_library = PDL::PluginLibraryPtr();
}

} // namespace shell
