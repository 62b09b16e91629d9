// qvia_interface: the root interface a plug-in receives.
//
// Through it a plug-in reaches the rest of the host: storage objects, the
// script interface and record sets (each new and the plug-in's), the
// application's language, translations, unit system, program folder,
// temporary file names and log, and the methods of its own script object.
#include "script/bindings/plugin_host/host_guard.h"
#include "script/bindings/plugin_host/host_interfaces.h"

#include "foundation/app_services.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/tmp_files.h"
#include "platform/paths.h"
#include "script/bindings/object_bind.h"
#include "script/engine.h"

namespace QVB {

namespace {

const char kQviaName[] = "qvia_interface";

} // namespace

iqvia_impl::iqvia_impl(ObjectBind* binding) : m_binding(binding) {}

iqvia_impl::~iqvia_impl() = default;

const char* iqvia_impl::GetClassName() {
    return kQviaName;
}

const char16_t* iqvia_impl::GetInterfaceVersion() {
    return u"1.02";
}

qvstorage_interface* iqvia_impl::OpenSessionStorage() {
    return HostGuard<qvstorage_interface*>(
        nullptr, [&] { return new iqvstorage_impl(PluginSessionPath()); });
}

corvel_interface* iqvia_impl::GetScriptInterface() {
    return HostGuard<corvel_interface*>(nullptr, [&] {
        CCorvelEngine* engine = GetApp()->GetScriptEngine();
        return new icorvel_impl(engine ? engine : CCorvelEngine::Get(), m_binding);
    });
}

bool iqvia_impl::RegisterMethodById(int32_t nameId, int32_t argumentCount) {
    return HostGuard(false,
                     [&] { return m_binding && m_binding->AddNamedMethod(nameId, argumentCount); });
}

bool iqvia_impl::RegisterMethod(const char* name, int32_t argumentCount) {
    return HostGuard(
        false, [&] { return m_binding && name && m_binding->AddNamedMethod(name, argumentCount); });
}

void iqvia_impl::SetLanguage(const char* code) {
    HostGuardVoid([&] {
        if (code)
            GetApp()->SetLanguage(code);
    });
}

void iqvia_impl::GetLanguage(char* buffer, int32_t size) {
    HostGuardVoid([&] { CopyTextOut(GetApp()->GetLanguage(), buffer, size); });
}

void iqvia_impl::GetText(const char* text, char* buffer, int32_t size) {
    HostGuardVoid([&] {
        if (!buffer || size <= 0)
            return;
        CNorqString translated;
        if (text)
            GetApp()->Translate(translated, text, 1);
        CopyTextOut(translated, buffer, size);
    });
}

bool iqvia_impl::IsMetricUnits() {
    return GetApp()->IsUnitSystemSI();
}

void iqvia_impl::SetMetricUnits(bool metric) {
    GetApp()->SetUnitSystemSI(metric);
}

// The program folder is the catalogue folder; the separator is "/".
void iqvia_impl::GetProgramDir(char* buffer, int32_t size, bool withSlash) {
    HostGuardVoid([&] {
        CopyTextOut(withSlash ? GetApp()->GetProgramFolderWithSlash()
                              : GetApp()->GetProgramFolder(),
                    buffer, size);
    });
}

// The folder (else CATALOG.HTMLTEMP) serves this one name only: the
// temporary folder of the process stays what it was. The path is handed
// out in the form the plug-in's own file calls take.
void iqvia_impl::GetTempFileName(char* buffer, int32_t size, const char* extension,
                                 const char* folder) {
    HostGuardVoid([&] {
        if (!buffer || size <= 0)
            return;
        buffer[0] = '\0';
        CNorqString where = folder ? folder : "";
        if (where.empty())
            GetGlobalStore().GetString("CATALOG.HTMLTEMP", where);
        CNorqString name;
        GetApp()->GetTmpFiles()->CreateTempFileNameIn(name, extension ? extension : "", where);
        if (!name.empty())
            CopyTextOut(platform::ToNativePath(name), buffer, size);
    });
}

void iqvia_impl::WriteLog(const char* text, bool flush) {
    HostGuardVoid([&] {
        if (text)
            Log() << text << "\n";
        if (flush || (FindLogFile() && FindLogFile()->GetAutoFlush()))
            if (CLogFile* log = FindLogFile())
                log->Flush();
    });
}

void iqvia_impl::CloseLog() {
    HostGuardVoid([&] {
        if (CLogFile* log = FindLogFile()) {
            log->Close();
            log->SetEnabled(false);
        }
    });
}

// "ROOT" exactly is the store's root; null the session; any other path lies
// below the session (the store's path rules apply to the joined text).
qvstorage_interface* iqvia_impl::OpenStorage(const char* path) {
    return HostGuard<qvstorage_interface*>(nullptr, [&] {
        CNorqString root;
        if (!path)
            root = PluginSessionPath();
        else if (std::string(path) != "ROOT")
            root = JoinStoragePath(PluginSessionPath(), path);
        return new iqvstorage_impl(root);
    });
}

dbrecset_interface* iqvia_impl::CreateRecordSet() {
    return HostGuard<dbrecset_interface*>(nullptr, [&] { return new dbrecset_impl(); });
}

int32_t iqvia_impl::GetSessionPath(char* buffer, int32_t size) {
    return HostGuard<int32_t>(0, [&] { return CopyTextOut(PluginSessionPath(), buffer, size); });
}

int32_t iqvia_impl::GetSessionId(char* buffer, int32_t size) {
    return HostGuard<int32_t>(0, [&] {
        CNorqString id;
        if (!GetGlobalStore().GetString(JoinStoragePath(PluginSessionPath(), "sessionid"), id))
            id.clear();
        return CopyTextOut(id, buffer, size);
    });
}

} // namespace QVB
