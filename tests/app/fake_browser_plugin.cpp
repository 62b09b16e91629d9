// A browser plug-in for the tests: it records every call the host makes
// (to the file named by FAKE_BROWSER_LOG), makes a plain GTK widget as its
// browser window, and on each navigation asks the host's BeforeNavigate
// for the URL itself, the URL + "blocked" and the URL + "?report=1".
// With FAKE_BROWSER_NO_VIEW set it makes no view. With
// FAKE_BROWSER_CALLBACKS set its first navigation also calls the host's
// other callbacks: LogWide, FinishedLoading for two frames, each callback
// once without context or out argument, OpenNewWindow, and CloseWindow for
// the view that made, whose window it then destroys itself.
#include "plugin_abi.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

void Record(const std::string& line) {
    if (const char* path = std::getenv("FAKE_BROWSER_LOG"))
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text < 128 ? *text : '?');
    return out;
}

class FakeBrowser final : public browser_interface {
public:
    ~FakeBrowser() override {
        Record("Destroyed");
        delete m_callback;
        delete m_host;
    }
    const char* GetClassName() override { return "browser_interface"; }
    void Init() override { Record("Init"); }
    bool Shutdown() override { return true; }
    void Reset() override {}
    const char16_t* GetInterfaceVersion(int32_t) override { return u"1.00"; }
    const void* QueryText(int32_t) override { return nullptr; }
    const void* QueryText2(int32_t, int32_t) override { return nullptr; }
    void SetHost(qvia_interface* host) override {
        Record(std::string("SetHost ") + (host ? host->GetClassName() : "null"));
        delete m_host;
        m_host = host;
    }
    void SetCallback(mozilla_callback_interface* callback) override {
        Record(std::string("SetCallback ") + (callback ? callback->GetClassName() : "null"));
        delete m_callback;
        m_callback = callback;
    }
    void* CreateView(void* parent, void* context) override {
        Record("CreateView");
        if (std::getenv("FAKE_BROWSER_NO_VIEW"))
            return nullptr;
        m_views[parent] = context;
        m_lastParent = parent;
        return m_widgets[parent] = gtk_label_new("fake browser");
    }
    void* FindView(void*) override { return nullptr; }
    bool CloseView(void*) override { return false; }
    bool Navigate(void* parent, const char16_t* url) override {
        const std::string text = Narrow(url);
        Record("Navigate " + text);
        const auto view = m_views.find(parent);
        if (view == m_views.end() || !m_callback)
            return false;
        for (const std::string& asked : {text, text + "blocked", text + "?report=1"}) {
            bool cancel = false;
            m_callback->BeforeNavigate(view->second, asked.c_str(), "", &cancel);
            Record("BeforeNavigate " + asked + (cancel ? " cancel" : " go"));
        }
        m_callback->Log("[fake browser: navigated]\n");
        if (std::getenv("FAKE_BROWSER_CALLBACKS") && !m_calledBack) {
            m_calledBack = true;
            CallBack(view->second, text);
        }
        // The plug-in shows the window its page is in.
        gtk_widget_show(gtk_widget_get_toplevel(static_cast<GtkWidget*>(parent)));
        return true;
    }
    bool ExecuteScript(void*, const char16_t* code) override {
        Record("ExecuteScript " + Narrow(code));
        return true;
    }
    void* FindFrameWindow(void* parent, const char16_t* name) override {
        Record("FindFrameWindow [" + Narrow(name) + "]");
        return parent;
    }
    int32_t GetViewCount() override { return static_cast<int32_t>(m_views.size()); }
    bool SaveFrameSource(void*, const char16_t*) override { return false; }

private:
    void CallBack(void* context, const std::string& url) {
        m_callback->LogWide(u"[fake browser: Gr\u00fc\u00dfe 20 \u20ac]\n");
        for (const char* frame : {"contentIFRAME", "other"}) {
            bool result = false;
            m_callback->FinishedLoading(context, url.c_str(), frame, &result);
            Record(std::string("FinishedLoading ") + frame + (result ? " true" : " false"));
        }
        bool untouched = true;
        m_callback->FinishedLoading(nullptr, url.c_str(), "contentIFRAME", &untouched);
        m_callback->FinishedLoading(context, url.c_str(), "contentIFRAME", nullptr);
        m_callback->BeforeNavigate(context, url.c_str(), "", nullptr);
        m_callback->OpenNewWindow(nullptr);
        m_callback->CloseWindow(nullptr);
        m_callback->LogWide(nullptr);
        m_callback->Log(nullptr);
        Record(std::string("null arguments ") + (untouched ? "ignored" : "used"));
        const size_t before = m_views.size();
        m_callback->OpenNewWindow(context);
        Record("OpenNewWindow views " + std::to_string(before) + "->" +
               std::to_string(m_views.size()));
        if (m_views.size() == before)
            return;
        m_callback->CloseWindow(m_views[m_lastParent]);
        gtk_widget_destroy(m_widgets[m_lastParent]);
        m_widgets.erase(m_lastParent);
        Record("CloseWindow");
    }

    mozilla_callback_interface* m_callback = nullptr;
    qvia_interface* m_host = nullptr;
    std::map<void*, void*> m_views;
    std::map<void*, GtkWidget*> m_widgets;
    void* m_lastParent = nullptr;
    bool m_calledBack = false;
};

} // namespace

VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createchromium_plugin() {
    return new FakeBrowser();
}
