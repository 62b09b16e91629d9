// A plug-in for the tests of the plug-in host: built only against the
// public plug-in header, it links nothing of the host. Its functions, called
// by a script through the test's plug-in object, call every operation of the
// host interfaces and answer, as a text of lines, what they got.
//
// Exports: Createprobe_plugin (the probe), Createnull_probe (answers no
// object) and Createwrong_probe (an object of another interface).
#include "plugin_abi.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// Registers named functions with a host and answers a script's calls to them with text describing
// what the host interfaces returned. AttachHost comes first, because it stores the host and opens
// the session storage and script interface that Define and the reports use. Registration then
// fills a map from name id to function, and Invoke looks the id up there, checks the argument
// count and runs the body. The report functions write labelled lines into a fresh Report, whose
// text becomes the call's result. Objects the host hands out are deleted here, mostly through Own.
std::string Ascii(const char16_t* text) {
    if (!text)
        return "(null)";
    std::string out;
    // Works on single UTF-16 units, so a character outside ASCII gives one '?' and a surrogate
    // pair gives two.
    for (; *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

std::string B(bool b) {
    return b ? "true" : "false";
}

std::string N(long long n) {
    return std::to_string(n);
}

std::string D(double d) {
    char buffer[64];
    // %g keeps six significant digits and drops trailing zeros: 3.25 prints as 3.25 and 1.0 as 1.
    std::snprintf(buffer, sizeof buffer, "%g", d);
    return buffer;
}

std::string Hex(uint32_t n) {
    char buffer[32];
    // The parameter is unsigned, so a negative int32_t passed in shows its bit pattern: -1 prints
    // as 0xffffffff.
    std::snprintf(buffer, sizeof buffer, "0x%x", n);
    return buffer;
}

// The report of one call: "label: value" lines. A line is written with <<,
// whose operands run left to right, so the calls of one line happen in the
// order they are written.
class Report {
public:
    // One line under construction, writing straight into the report's text. The temporary lives to
    // the end of the full statement, so the newline from its destructor lands after the last
    // operand. Two lines open at once would mix their parts.
    class Line {
    public:
        explicit Line(std::string& text) : m_text(text) {}
        ~Line() { m_text += '\n'; }
        // A copy would add a second newline when it is destroyed. operator() can still return a
        // Line by value, since the returned temporary is built in place.
        Line(const Line&) = delete;
        Line& operator=(const Line&) = delete;
        Line& operator<<(const std::string& part) {
            m_text += part;
            return *this;
        }

    private:
        std::string& m_text;
    };
    // The label is in the text before the operands run, so a call that crashes or throws has its
    // label written already.
    Line operator()(const char* label) {
        m_text += label;
        m_text += ": ";
        return Line(m_text);
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Deletes a host object through its own destructor when it goes.
template <class T> struct Own {
    // May be null. Deleting null does nothing, but operator-> does not check, so where the host
    // may answer null the caller has to test get() first.
    T* p;
    explicit Own(T* object) : p(object) {}
    ~Own() { delete p; }
    Own(const Own&) = delete;
    Own& operator=(const Own&) = delete;
    T* operator->() const { return p; }
    T* get() const { return p; }
};

// A minimal script plug-in framework: the plug-in side of dynamic_interface.
// It keeps the root interface with the session storage and script
// interface it opens, registers functions by name with their minimum
// argument count, and lets Invoke refuse unknown ids and calls with fewer
// arguments than that minimum.
class PluginBase : public dynamic_interface {
public:
    using Body = std::function<bool(cvval_interface* result, cvval_interface* args)>;

    // The destructor body runs before the members are destroyed, so the host interfaces go first
    // and the function bodies in m_functions after them.
    ~PluginBase() override { DropHost(); }

    const char* GetClassName() override { return "dynamic_interface"; }
    void Init() override {}
    // Forgets the functions but keeps the host interfaces, which stay until DropHost. After this
    // Invoke refuses the ids until functions are registered again.
    void Shutdown() override {
        Reset();
        m_functions.clear();
    }
    void Reset() override {}
    const char16_t* GetInterfaceVersion() override { return u"2.0"; }
    const char16_t* GetPluginVersion(int32_t) override { return u"0.1"; }
    const char16_t* GetInfoText(int32_t) override { return u""; }
    const char16_t* GetInfoText2(int32_t, int32_t) override { return u""; }

    // Takes ownership of host and lets go of the interfaces of an earlier one. With null the
    // plug-in ends up detached: the three pointers are null and Define does nothing.
    void AttachHost(qvia_interface* host) override {
        DropHost();
        m_host = host;
        if (!m_host)
            return;
        m_session = m_host->OpenSessionStorage();
        m_script = m_host->GetScriptInterface();
        // The path starts at ROOT although it is read through the session storage. Without a
        // session storage m_showErrors keeps its value from before.
        if (m_session)
            m_session->GetBool("ROOT.CATALOG.CORVEL.SHOW_ERROR_MESSAGES", &m_showErrors);
    }

    // A minimum of -1 lies below a count of zero, so Invoke's check lets a call without arguments
    // through to both functions.
    void RegisterBaseFunctions() override {
        Define("getVersionInfo", -1, [this](cvval_interface* result, cvval_interface*) {
            // VersionText is looked up at the time of the call, so a derived class's override
            // answers here.
            const std::string text = VersionText();
            result->SetString(text.c_str(), static_cast<int32_t>(text.size()));
            return true;
        });
        Define("getFunctionInfo", -1, [this](cvval_interface* result, cvval_interface*) {
            std::string text;
            // The map is sorted by name id, so the list follows the ids and not the order of
            // registration. An entry reads like "args/2 ", and names whose registration the host
            // refused are listed too.
            for (const auto& [id, f] : m_functions)
                text += f.name + "/" + std::to_string(f.minimum) + " ";
            result->SetString(text.c_str(), static_cast<int32_t>(text.size()));
            return true;
        });
    }

    // False means that the call was refused or that the body itself failed; the caller cannot tell
    // the two apart from the answer.
    bool Invoke(int32_t id, cvval_interface* result, cvval_interface* args) override {
        auto it = m_functions.find(id);
        if (it == m_functions.end() || !result || !args)
            return false;
        // Checked before the body runs, so a body may rely on its minimum: "args" with one
        // argument is refused because 1 is less than 2. Extra arguments pass through.
        if (args->GetLength() < it->second.minimum)
            return false;
        return it->second.body(result, args);
    }

protected:
    // The text getVersionInfo answers; here "version 0.1", from GetPluginVersion.
    virtual std::string VersionText() { return "version " + Ascii(GetPluginVersion(0)); }

    // Registers a function; the host makes it a method of the object.
    void Define(const char* name, int32_t minimum, Body body) {
        // Without an attached host there is no name table to take an id from, so a registration
        // made before AttachHost is dropped silently.
        if (!m_host || !m_script)
            return;
        // The key is the host's id for the name, the same id Invoke receives. Defining a name
        // twice replaces the first body. The entry is stored before the host hears of the method,
        // so the method has its body as soon as it exists.
        m_functions[m_script->GetNameId(name)] = {name, minimum, std::move(body)};
        // A refusal is only logged: the entry stays in m_functions, and registration goes on with
        // the next function.
        if (!m_host->RegisterMethod(name, minimum))
            m_host->WriteLog("probe: RegisterMethod refused", false);
    }

    // Deletes the session storage and script interface before the host they were opened from.
    // Setting the pointers to null makes a second call harmless, as when the destructor runs after
    // AttachHost(nullptr).
    void DropHost() {
        delete m_session;
        delete m_script;
        delete m_host;
        m_session = nullptr;
        m_script = nullptr;
        m_host = nullptr;
    }

    // The name is kept because the map knows only the id, and getFunctionInfo has to list names.
    struct Function {
        std::string name;
        int32_t minimum;
        Body body;
    };
    // Keyed by the host's name id. The bodies of Probe capture its this pointer, so entries must
    // not be moved into an object that outlives it.
    std::map<int32_t, Function> m_functions;
    // Owned together with m_session and m_script below: AttachHost sets them and DropHost deletes
    // them.
    qvia_interface* m_host = nullptr;
    qvstorage_interface* m_session = nullptr;
    corvel_interface* m_script = nullptr;
    bool m_showErrors = false;
};

// Probes made since the library was loaded: a library loaded again counts
// from 1.
int g_made = 0;

// Adds the reports and small test functions to the base. A probe comes either from the exported
// Createprobe_plugin, without member hooks, or from the script function "child", with them.
class Probe final : public PluginBase {
public:
    // withMembers: the probe also answers reads and writes of members its
    // object lacks (every read of a member then goes to it).
    explicit Probe(bool withMembers = false) : m_number(++g_made), m_withMembers(withMembers) {
        char buffer[4096];
        // getcwd answers null on failure, for instance when the path does not fit the buffer; the
        // folder is then empty. It is read in the constructor because the current folder may have
        // changed by the time a script asks for it.
        m_folderAtCreation = getcwd(buffer, sizeof buffer) ? buffer : "";
    }

    void Init() override { m_initialised = true; }

    // Needs an attached host: the registration of closelog at the end uses m_host and m_script
    // directly, without the check Define makes.
    void RegisterFunctions() override {
        // The reports of the host interfaces: each answers its text.
        const std::pair<const char*, void (Probe::*)(Report&, cvval_interface*)> reports[] = {
            {"header", &Probe::Header}, {"host", &Probe::Host},     {"storage", &Probe::Storage},
            {"script", &Probe::Script}, {"values", &Probe::Values}, {"records", &Probe::Records}};
        // The member pointer is copied into the lambda by report = report, since the table is a
        // local that is gone when the function is called later. Adding a report takes one row in
        // the table.
        for (const auto& [name, report] : reports)
            Define(name, 0,
                   [this, report = report](cvval_interface* result, cvval_interface* args) {
                       // A new Report for the call, so that nothing of an earlier answer is left
                       // in the text.
                       Report r;
                       (this->*report)(r, args);
                       result->SetString(r.Text().c_str(), static_cast<int32_t>(r.Text().size()));
                       return true;
                   });
        Define("callback", 0, [this](cvval_interface* result, cvval_interface* args) {
            return Callback(result, args);
        });
        // Two arguments at least: answers how many came and what they were.
        Define("args", 2, [](cvval_interface* result, cvval_interface* args) {
            // Called with 1 and 'x', this answers "2 arguments: 1 x".
            std::string text = std::to_string(args->GetLength()) + " arguments:";
            for (int32_t k = 0; k < args->GetLength(); ++k) {
                // GetProperty hands over an object the caller must delete, so its text is appended
                // to the std::string before the delete below.
                cvval_interface* v = args->GetProperty(k);
                text += std::string(" ") + (v ? v->GetString() : "?");
                delete v;
            }
            result->SetString(text.c_str(), static_cast<int32_t>(text.size()));
            return true;
        });
        // Which probe this is, counted since the library was loaded.
        Define("number", 0, [this](cvval_interface* result, cvval_interface*) {
            result->SetInt(m_number);
            return true;
        });
        // The folder that was current while the library made this probe.
        Define("folderAtCreation", 0, [this](cvval_interface* result, cvval_interface*) {
            result->SetString(m_folderAtCreation.c_str(),
                              static_cast<int32_t>(m_folderAtCreation.size()));
            return true;
        });
        // A new probe handed to the script as a dyn_plugin object.
        Define("child", 0, [this](cvval_interface* result, cvval_interface*) {
            // Made with member hooks. Until the host has taken it, this function owns it.
            auto* child = new Probe(true);
            cvval_interface* made =
                m_script->CreateObject(m_script->GetNameId("dyn_plugin"), child);
            // Ownership turns on this test: if an object came back, the host has the child and it
            // must not be deleted here; otherwise nobody else holds it and the next branch deletes
            // it.
            const bool taken = made && made->IsObject();
            if (!taken)
                delete child;
            else
                m_host->WriteLog(m_script->GetPluginInterface(made) == child
                                     ? "probe: child handed over"
                                     : "probe: child not found again",
                                 false);
            // Runs also when no object was made, in which case made may be null. The script then
            // sees a failed call, because taken is false.
            result->SetValue(made);
            delete made;
            return taken;
        });
        // Passes Invoke's checks and then fails in the body, which gives a script a call that the
        // plug-in itself turns down.
        Define("fail", 0, [](cvval_interface*, cvval_interface*) { return false; });
        if (m_withMembers)
            DefineMemberHooks();
        // Registers by id where Define registers by name, so both registration operations of the
        // host are called.
        if (!m_host->RegisterMethodById(m_script->GetNameId("closelog"), 0))
            m_host->WriteLog("probe: RegisterMethod refused", false);
        // Entered by hand, since Define would register the name a second time.
        m_functions[m_script->GetNameId("closelog")] = {
            "closelog", 0, [this](cvval_interface* result, cvval_interface*) {
                m_host->CloseLog();
                result->SetString("", 0);
                return true;
            }};
    }

private:
    // Reads and writes of members the object does not have.
    void DefineMemberHooks() {
        // The argument is the name of the member. Reading a missing member colour would answer
        // "read of colour".
        Define("meta get", 1, [](cvval_interface* result, cvval_interface* args) {
            cvval_interface* name = args->GetProperty(0);
            const std::string text = std::string("read of ") + (name ? name->GetString() : "?");
            delete name;
            result->SetString(text.c_str(), static_cast<int32_t>(text.size()));
            return true;
        });
        // The arguments are name and value, kept as text such as "colour = red". The result is
        // left untouched, so a script checks the write through lastWrite.
        Define("meta set", 2, [this](cvval_interface*, cvval_interface* args) {
            cvval_interface* name = args->GetProperty(0);
            cvval_interface* value = args->GetProperty(1);
            m_lastWrite = std::string(name ? name->GetString() : "?") + " = " +
                          (value ? value->GetString() : "?");
            delete name;
            delete value;
            return true;
        });
        // Answers the latest write alone, as a later one replaces the text. It is empty before the
        // first.
        Define("lastWrite", 0, [this](cvval_interface* result, cvval_interface*) {
            result->SetString(m_lastWrite.c_str(), static_cast<int32_t>(m_lastWrite.size()));
            return true;
        });
    }

    // Adds whether Init has run, for example "version: 0.1 initialised true".
    std::string VersionText() override {
        return "version: " + Ascii(GetPluginVersion(0)) + " initialised " + B(m_initialised);
    }

    // The argument of the call at an index, as text.
    std::string Arg(cvval_interface* args, int32_t index) {
        // A null answer for a missing argument becomes an empty text. The returned string is built
        // before v deletes the value, so no pointer into the deleted value gets out.
        Own<cvval_interface> v(args->GetProperty(index));
        return v.get() ? v->GetString() : "";
    }

    template <class I> void HeaderOf(Report& r, const char* label, I* object) {
        // These are the live interfaces that the probe goes on using, so the reports after this
        // one depend on Init, Shutdown and Reset leaving a host object usable.
        object->Init();
        object->Shutdown();
        object->Reset();
        r(label) << std::string(object->GetClassName()) << " "
                 << Ascii(object->GetInterfaceVersion()) << " "
                 << Ascii(object->GetPluginVersion(0)) << " " << Ascii(object->GetInfoText(0, 0));
    }

    void Header(Report& r, cvval_interface* = nullptr) {
        HeaderOf(r, "root", m_host);
        HeaderOf(r, "script", m_script);
        HeaderOf(r, "session storage", m_session);
        // Root, script and session storage are the probe's own; the record set and value are made
        // for this report and deleted at its end.
        Own<dbrecset_interface> records(m_host->CreateRecordSet());
        HeaderOf(r, "record set", records.get());
        Own<cvval_interface> value(m_script->CreateValue());
        // Read before anything is stored in it, so the line shows what a value holds straight from
        // CreateValue.
        r("value") << std::string(value->GetClassName()) << " holding " << N(value->GetInt())
                   << " int " << B(value->IsInt());
    }

    // Expects the program folder as args[0] and the folder for temporary files as args[1], both
    // without a trailing slash, since the comparisons add their own.
    void Host(Report& r, cvval_interface* args) {
        char buffer[260];
        char small[4];
        // Four bytes hold three characters and the terminator. The next line reads small as a
        // terminated string, so the host has to end the text within the size it is given.
        const int32_t n = m_host->GetSessionPath(small, sizeof small);
        r("session path") << std::string(small) << " of " << N(n);
        r("session path, no buffer") << N(m_host->GetSessionPath(nullptr, 10));
        // The filler makes a write visible: "xxxx" means that the call with size 0 left the buffer
        // alone. There is no terminator then, hence the explicit length of 4 when it is printed.
        std::memset(small, 'x', sizeof small);
        r("session path, size 0") << N(m_host->GetSessionPath(small, 0)) << " buffer "
                                  << std::string(small, 4);
        m_host->GetSessionId(buffer, sizeof buffer);
        r("session id") << buffer;
        m_host->SetLanguage("EN");
        m_host->GetLanguage(buffer, sizeof buffer);
        r("language") << buffer;
        // Size 2 has room for one character and the terminator, one less than "EN" needs.
        m_host->GetLanguage(small, 2);
        r("language, size 2") << small;
        m_host->GetText("Hello", buffer, sizeof buffer);
        r("text") << buffer;
        m_host->GetText(nullptr, buffer, sizeof buffer);
        // The quotes keep an empty answer visible in the report.
        r("text of null") << std::string("'") << buffer << "'";
        const bool metric = m_host->IsMetricUnits();
        m_host->SetMetricUnits(!metric);
        r("metric") << B(metric) << " then " << B(m_host->IsMetricUnits());
        // Puts the units back, so the change does not outlast the report. The language set above
        // stays "EN".
        m_host->SetMetricUnits(metric);
        const std::string folder = Arg(args, 0);
        m_host->GetProgramDir(buffer, sizeof buffer, false);
        // Compared with the caller's folder instead of printed, so the report does not depend on
        // where the program is installed.
        r("program folder") << B(buffer == folder);
        m_host->GetProgramDir(buffer, sizeof buffer, true);
        r("program folder with slash") << B(buffer == folder + "/");
        const std::string temp = Arg(args, 1);
        m_host->GetTempFileName(buffer, sizeof buffer, "png", nullptr);
        const std::string name = buffer;
        // rfind with position 0 tries the start of the name only, which makes this a prefix test.
        const bool inTemp = name.rfind(temp + "/t", 0) == 0;
        // The size test comes first because size() - 4 would wrap around for a shorter name. With
        // temp "/tmp", a name "/tmp/t123.png" gives true, true and 13 - 4 = 9.
        r("temp name") << B(inTemp) << " "
                       << B(name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) << " "
                       << N(static_cast<long long>(name.size() - temp.size()));
        m_host->GetTempFileName(small, sizeof small, "png", temp.c_str());
        r("temp name, size 4") << N(static_cast<long long>(std::strlen(small)));
        // Null buffer here and null text two lines below: there is nothing to print, but the
        // "written" line is reached only if these calls return.
        m_host->GetTempFileName(nullptr, 10, "png", nullptr);
        m_host->WriteLog("probe log line", true);
        m_host->WriteLog(nullptr, false);
        r("log") << "written";
    }

    // Opens several storages side by side: root sees paths with the session name in front, sub
    // works below PROBE. Paths such as "SN1.PROBE" tie the report to a session named SN1.
    void Storage(Report& r, cvval_interface* = nullptr) {
        char buffer[260];
        r("session root") << m_session->GetRootPath();
        Own<qvstorage_interface> root(m_host->OpenStorage("ROOT"));
        r("ROOT root") << std::string("'") << root->GetRootPath() << "'";
        Own<qvstorage_interface> session(m_host->OpenStorage(nullptr));
        r("null root") << session->GetRootPath();
        // Starts with the letters ROOT without being the name ROOT, which shows whether the host
        // compares the whole first name or just its beginning.
        Own<qvstorage_interface> longer(m_host->OpenStorage("ROOTX.Y"));
        r("ROOTX.Y root") << longer->GetRootPath();
        Own<qvstorage_interface> sub(m_host->OpenStorage("PROBE"));
        r("PROBE root") << sub->GetRootPath();
        r("PROBE made") << B(root->Exists("SN1.PROBE"));

        sub->SetString("TEN", "0123456789");
        // Ten characters need eleven bytes with the terminator, so 10 is one short and 11 just
        // fits. The buffer is printed whatever the call answers, so it must be terminated after a
        // refusal too.
        r("GetString 10 into 10") << B(sub->GetString("TEN", buffer, 10)) << " " << buffer;
        r("GetString 10 into 11") << B(sub->GetString("TEN", buffer, 11)) << " " << buffer;
        r("GetString null buffer") << B(sub->GetString("TEN", nullptr, 11));
        r("GetString missing") << B(sub->GetString("NONE", buffer, 11)) << " '" << buffer << "'";
        int32_t i = -1;
        sub->SetString("FORTYTWO", "42");
        r("GetInt of '42'") << B(sub->GetInt("FORTYTWO", &i)) << " " << N(i);
        // i still holds the result of the read before, so the number shows whether a missing name
        // resets the output or leaves it alone. The missing reads of d and b below work the same
        // way.
        r("GetInt missing") << B(sub->GetInt("NONE", &i)) << " " << N(i);
        r("GetInt null out") << B(sub->GetInt("FORTYTWO", nullptr));
        sub->SetInt("COUNT", 5);
        // Writes a text over a name that holds an int; the line below reads it back both as a
        // number and as a text.
        sub->SetString("COUNT", "7");
        r("SetString '7' on an int") << B(sub->GetInt("COUNT", &i)) << " " << N(i) << " text "
                                     << B(sub->GetString("COUNT", buffer, 260)) << " " << buffer;
        double d = -1;
        sub->SetDouble("PI", 3.25);
        r("GetDouble") << B(sub->GetDouble("PI", &d)) << " " << D(d);
        r("GetDouble missing") << B(sub->GetDouble("NONE", &d)) << " " << D(d);
        bool b = true;
        sub->SetBool("FLAG", true);
        r("GetBool") << B(sub->GetBool("FLAG", &b)) << " " << B(b);
        r("GetBool of '42'") << B(sub->GetBool("FORTYTWO", &b)) << " " << B(b);
        r("GetBool missing") << B(sub->GetBool("NONE", &b)) << " " << B(b);
        r("settings through ROOT")
            << B(m_session->GetBool("ROOT.CATALOG.CORVEL.SHOW_ERROR_MESSAGES", &b)) << " " << B(b);

        r("SetAlias") << B(sub->SetAlias("LINK", "TEN"));
        r("GetAlias") << B(sub->GetAlias("LINK", buffer, 260)) << " " << buffer;
        // "TEN" needs four bytes with its terminator, so size 3 is one short.
        r("GetAlias, size 3") << B(sub->GetAlias("LINK", buffer, 3)) << " " << buffer;
        r("GetAlias of a string") << B(sub->GetAlias("TEN", buffer, 260)) << " '" << buffer << "'";
        // Reads through LINK, so the text to expect is that of TEN.
        r("alias followed") << B(sub->GetString("LINK", buffer, 260)) << " " << buffer;

        // The indices 0, 5 and 9 leave gaps, so the names listed after Renumber show what it did
        // with them.
        sub->SetString("LIST[0]", "a");
        sub->SetString("LIST[5]", "b");
        sub->SetString("LIST[9]", "c");
        r("children") << N(sub->GetChildCount("LIST")) << " of the root "
                      << N(sub->GetChildCount(""));
        r("Renumber") << B(sub->Renumber("LIST"));
        std::string names;
        // Ends at the first index the host refuses. With three children the valid positions are 0
        // to 2, which is why 3 is asked for below as the one past the end.
        for (int32_t k = 0; sub->GetChildName("LIST", k, buffer, 260); ++k)
            names += std::string(buffer) + " ";
        r("child names") << names;
        r("GetChildName past the end")
            << B(sub->GetChildName("LIST", 3, buffer, 260)) << " '" << buffer << "'";
        r("GetChildName of the root") << B(sub->GetChildName("", 0, buffer, 260)) << " " << buffer;
        // The target lies inside the source, so a host that copied while walking would keep
        // finding its own copies.
        r("Copy into itself") << B(sub->Copy("LIST", "LIST.INNER"));
        r("Copy") << B(sub->Copy("LIST", "COPY")) << " " << N(sub->GetChildCount("COPY"));
        // The ROOT prefix leads out of sub's own branch; the entry is read back through root to
        // show where it landed.
        r("Copy to ROOT") << B(sub->Copy("TEN", "ROOT.PROBE_GLOBAL")) << " "
                          << B(root->GetString("PROBE_GLOBAL", buffer, 260)) << " " << buffer;
        r("Move") << B(sub->Move("COPY", "MOVED")) << " " << B(sub->Exists("COPY")) << " "
                  << B(sub->Exists("MOVED"));
        r("Delete") << B(sub->Delete("MOVED")) << " " << B(sub->Exists("MOVED"));
        r("Delete missing") << B(sub->Delete("MOVED"));
        // This entry lies outside the PROBE branch, at the top of the store, and is removed so
        // that it does not stay there after the report.
        root->Delete("PROBE_GLOBAL");

        Own<qvstorage_interface> fresh(m_host->OpenStorage("NEW.NODE"));
        r("new node made") << B(root->Exists("SN1.NEW.NODE"));
        // Deletes the node while fresh is still open on it. fresh is deleted at the end of the
        // function, so a storage object has to bear outliving its node.
        root->Delete("SN1.NEW");
    }

    void Script(Report& r, cvval_interface* args) {
        const int32_t id = m_script->GetNameId("getVersionInfo");
        // Prints the sign and not the number, because the id itself depends on which names the
        // host has met before.
        r("name id") << std::string(id < 0 ? "negative" : "not negative") << ", again "
                     << B(m_script->GetNameId("getVersionInfo") == id) << ", name "
                     << m_script->GetName(id);
        r("name id of null") << N(m_script->GetNameId(nullptr));

        Own<cvval_interface> value(m_script->CreateValue());
        // Expects the value of the last expression: 20 + 22 is 42.
        r("Evaluate") << B(m_script->Evaluate("var q = 20; q + 22", value.get(), false)) << " "
                      << value->GetString();
        // value still holds the result of the evaluation above, so its text shows what a failed
        // one does to the result.
        r("Evaluate a syntax error") << B(m_script->Evaluate("1 +* (", value.get(), true))
                                     << " result " << value->GetString();
        r("Evaluate null") << B(m_script->Evaluate(nullptr, value.get(), false));
        r("Evaluate without result") << B(m_script->Evaluate("1", nullptr, false));
        // The catalogue must hold a script probe_helper and must not hold no_such_script.
        r("RunScript") << B(m_script->RunScript("probe_helper", value.get())) << " "
                       << value->GetString();
        r("RunScript missing") << B(m_script->RunScript("no_such_script", nullptr));

        // args[0] adds its two arguments.
        Own<cvval_interface> add(args->GetProperty(0));
        // Offers this probe under a class other than the dyn_plugin that "child" uses. The host
        // must not take it over here, since the probe is already in use behind the script's
        // plug-in object.
        Own<cvval_interface> made(m_script->CreateObject(m_script->GetNameId("Storage"), this));
        r("CreateObject Storage") << std::string("null ") << B(made->IsNull()) << " object "
                                  << B(made->IsObject());

        Own<cvval_interface> self(m_script->GetPluginObject());
        // get() is tested first because the host may answer null, and operator-> would follow it.
        r("GetPluginObject") << B(self.get() && self->IsObject());
        r("GetPluginInterface of it") << B(m_script->GetPluginInterface(self.get()) == this);
        // ChainInt overwrites value and returns a value to pass on, so what goes in here is a
        // plain number with no plug-in behind it.
        r("GetPluginInterface of 5")
            << B(m_script->GetPluginInterface(value->ChainInt(5)) == nullptr);
        r("GetPluginInterface of null") << B(m_script->GetPluginInterface(nullptr) == nullptr);
        r("function value") << B(add->IsFunction()) << " object " << B(add->IsObject());

        Own<cvval_interface> current(m_script->GetCurrentObject());
        // The script has to set mark on its session object, and shared on the global object,
        // before it asks for this report.
        Own<cvval_interface> mark(current->GetProperty(m_script->GetNameId("mark")));
        r("session object mark") << mark->GetString();
        Own<cvval_interface> global(m_script->GetGlobalObject());
        Own<cvval_interface> global2(m_script->GetGlobalObject2());
        Own<cvval_interface> g(global2->GetProperty(m_script->GetNameId("shared")));
        r("global object shared") << std::string(g->GetString()) << " same object "
                                  << B(global->IsObject() && global2->IsObject());

        // The name to match holds double quotes and ends in a backslash, characters that would
        // break if the host pasted the statement into script text without escaping them. PLUGDB
        // must be registered and have a matching row.
        Own<cvval_interface> rows(m_script->ObjectFromDatabase(
            "PLUGDB", "SELECT NAME FROM ITEMS WHERE NAME = 'say \"hi\"\\' ORDER BY ID"));
        Own<cvval_interface> first(rows->GetProperty(0));
        Own<cvval_interface> cell(first->GetProperty(m_script->GetNameId("NAME")));
        r("ObjectFromDatabase") << N(rows->GetLength()) << " rows, " << cell->GetString();
        Own<cvval_interface> none(m_script->ObjectFromDatabase("NO_DB", "SELECT 1"));
        r("ObjectFromDatabase of no database")
            << std::string("array ") << B(none->IsArray()) << " " << N(none->GetLength());

        Own<cvval_interface> list(m_script->CreateValue());
        list->NewArray();
        Own<cvval_interface> two(m_script->CreateValue());
        // two is reused for the next argument, so the list must keep its own value at the time of
        // Push. A number and a text are passed to show whether the types reach the function.
        list->Push(two->ChainInt(2));
        list->Push(two->ChainString("3"));
        Own<cvval_interface> sum(m_script->CreateValue());
        r("CallFunction") << B(m_script->CallFunction(add.get(), sum.get(), list.get())) << " "
                          << sum->GetString();
        r("CallFunction without arguments")
            << B(m_script->CallFunction(add.get(), sum.get(), nullptr)) << " " << sum->GetString();
        // By now two holds the text "3", so this calls a value that is no function.
        r("CallFunction of a number") << B(m_script->CallFunction(two.get(), sum.get(), nullptr));
    }

    // Uses v again from step to step, so the order matters: several lines show what is left of the
    // value set before, or that a refused operation left it alone.
    void Values(Report& r, cvval_interface* = nullptr) {
        Own<cvval_interface> v(m_script->CreateValue());
        // 2147483648 is one more than the largest 32-bit int, 2147483647, which is tried next; the
        // pair shows how the host stores a number on either side of that limit.
        v->SetInt64(2147483648LL);
        r("SetInt64 2^31") << std::string("string ") << B(v->IsString()) << " " << v->GetString()
                           << " back " << N(v->GetInt64());
        v->SetInt64(2147483647LL);
        r("SetInt64 2^31-1") << std::string("int ") << B(v->IsInt()) << " " << v->GetString();
        v->SetString(nullptr, 5);
        r("SetString null") << std::string("'") << v->GetString() << "' string "
                            << B(v->IsString());
        // The same six letters with lengths -1, 3 and 0. A length of -1 is passed where the whole
        // terminated text is meant.
        v->SetString("abcdef", -1);
        r("SetString -1") << v->GetString() << " " << v->GetString2();
        v->SetString("abcdef", 3);
        r("SetString 3") << v->GetString();
        v->SetString("abcdef", 0);
        r("SetString 0") << std::string("'") << v->GetString() << "'";
        // Two characters but three bytes in UTF-8, as the accented letter takes two; byte and
        // character counts therefore differ.
        v->SetWString(u"h\u00e9", -1);
        r("SetWString") << std::string(v->GetString()) << " bytes " << N(v->GetByteLength())
                        << " characters " << N(v->GetUtf8Length(false));
        v->SetWString(nullptr, -1);
        r("SetWString null") << std::string("'") << v->GetString() << "'";
        // The chain calls all write to v. This works in one statement because each text is
        // appended to the line before the next call overwrites the value.
        r("chains") << std::string(v->ChainBool(true)->GetString()) << " "
                    << v->ChainDouble(2.5)->GetString() << " " << v->ChainInt64(-3)->GetString()
                    << " " << v->ChainLong(4)->GetString() << " " << v->ChainInt(5)->GetString()
                    << " " << v->ChainWString(u"w")->GetString() << " "
                    << v->ChainString("s")->GetString();
        v->SetBool(true);
        r("SetBool") << std::string("bool ") << B(v->IsBool()) << " int " << B(v->IsInt()) << " "
                     << v->GetString() << " " << B(v->GetBool());
        v->SetDouble(-7.75);
        r("SetDouble") << std::string(v->GetString()) << " double " << B(v->IsDouble()) << " int "
                       << N(v->GetInt()) << " " << N(v->GetInt2()) << " uint " << N(v->GetUInt())
                       << " " << N(v->GetUInt2()) << " " << D(v->GetDouble());
        v->SetLong(-1);
        r("SetLong -1") << std::string("non-negative int ") << B(v->IsNonNegativeInt()) << " uint "
                        << N(v->GetUInt());
        // Starts like a number and goes on as text, which shows how much of it the conversions
        // accept.
        v->SetString("12abc", -1);
        r("text as numbers") << N(v->GetInt()) << " " << D(v->GetDouble()) << " "
                             << N(v->GetInt64()) << " " << B(v->GetBool()) << " NaN "
                             << B(v->IsNaN()) << " finite " << B(v->IsFinite());
        v->SetUndefined();
        // A mask of -1 has all bits set, so TestFlags answers the whole type word.
        r("SetUndefined") << B(v->IsUndefined()) << " " << Hex(v->TestFlags(-1));
        v->SetNull();
        r("SetNull") << B(v->IsNull()) << " " << Hex(v->TestFlags(-1));
        v->SetNaN();
        r("SetNaN") << B(v->IsNaN()) << " " << Hex(v->ClassifyNonFinite()) << " finite "
                    << B(v->IsFinite());
        Own<cvval_interface> e(m_script->CreateValue());
        // A finite number to set beside the infinity that the script's 1/0 gives below.
        e->SetDouble(1.0);
        Own<cvval_interface> inf(m_script->CreateValue());
        m_script->Evaluate("1/0", inf.get(), false);
        r("ClassifyNonFinite") << Hex(inf->ClassifyNonFinite()) << " "
                               << Hex(e->ClassifyNonFinite());
        v->SetEmptyString();
        r("SetEmptyString") << std::string("string ") << B(v->IsString()) << " length "
                            << N(v->GetByteLength());

        // The type word changes in its read-only bit only.
        v->SetInt(9);
        // Taken before SetFlags, so the comparison below shows whether other bits of the type word
        // moved.
        const int32_t before = v->TestFlags(-1);
        r("SetFlags 0x1 on an int")
            << Hex(v->SetFlags(0x1)) << " type " << B(v->TestFlags(-1) == before) << " string "
            << B(v->IsString());
        r("SetFlags read-only") << Hex(v->SetFlags(0x100000)) << " " << Hex(v->TestFlags(0x100000));
        Own<cvval_interface> other(m_script->CreateValue());
        // v is marked read-only at this point: the printed text tells whether it kept 9 or took
        // 10. The same assignment is made again once the bit is cleared.
        v->SetValue(other->ChainInt(10));
        r("SetValue on a read-only value") << v->GetString();
        r("ClearFlags read-only") << Hex(v->ClearFlags(0x100000)) << " "
                                  << Hex(v->TestFlags(0x100000));
        v->SetValue(other.get());
        r("SetValue after ClearFlags") << v->GetString();
        r("ClearFlags 0x402") << Hex(v->ClearFlags(0x402)) << " int " << B(v->IsInt());

        // Texts out.
        char buffer[16];
        v->SetString("abcdef", -1);
        r("CopyString 4") << N(v->CopyString(buffer, 4)) << " " << buffer;
        r("CopyString null") << N(v->CopyString(nullptr, 4));
        // Filled with '-' so that a call that writes nothing can be told from one that does.
        char16_t wide[4] = {u'-', u'-', u'-', u'-'};
        // A character of four UTF-8 bytes followed by x. In UTF-16 it needs a surrogate pair, so
        // the text is three units long and a buffer of one unit cannot hold even the first
        // character.
        v->SetString("\xF0\x9F\x98\x80x", -1);
        r("ToWideBuffer 1") << N(v->ToWideBuffer(wide, 1, false)) << " first "
                            << (wide[0] == u'-' ? "untouched" : "written");
        r("ToWideBuffer 3") << N(v->ToWideBuffer(wide, 3, false)) << " " << Hex(wide[0]) << " "
                            << Hex(wide[1]) << " " << Hex(wide[2]);
        r("GetUtf8Length") << N(v->GetUtf8Length(false)) << " wide "
                           << N(static_cast<long long>(
                                  std::char_traits<char16_t>::length(v->GetWString(false))));
        v->SetInt(1234);
        // Asks without conversion first, as the call with true may turn v itself into a text; the
        // last operand shows whether it did. 1234 has four digits, so the converted length is 4.
        r("GetUtf8Length of an int") << N(v->GetUtf8Length(false)) << " converted "
                                     << N(v->GetUtf8Length(true)) << " string " << B(v->IsString());
        v->SetDouble(0.5);
        // ToWString has to come before GetWString(false), which asks for the wide text without a
        // conversion of its own.
        r("ToWString") << std::string(v->ToWString(true) ? "cache" : "none") << " "
                       << Ascii(v->GetWString(false)) << " string " << B(v->IsString());
        r("ToWideBuffer null") << N(v->ToWideBuffer(nullptr, 0, true));

        // Objects and arrays.
        Own<cvval_interface> a(m_script->CreateValue());
        r("NewArray") << B(a->NewArray() != nullptr) << " array " << B(a->IsArray()) << " empty "
                      << B(a->IsEmpty()) << " object " << B(a->IsObject());
        Own<cvval_interface> popped(a->Pop());
        r("Pop of an empty array") << B(popped.get() == nullptr);
        Own<cvval_interface> x(m_script->CreateValue());
        // Pushes 0, 10 and 20, all through x, and "first" then goes in front, so four elements
        // join to "first,0,10,20".
        for (int k = 0; k < 3; ++k)
            a->Push(x->ChainInt(k * 10));
        a->Unshift(x->ChainString("first"));
        r("Push and Unshift") << N(a->GetLength()) << " " << Join(a.get());
        r("key walk") << Walk(a.get());
        Own<cvval_interface> last(a->Pop());
        Own<cvval_interface> head(a->Shift());
        r("Pop and Shift") << std::string(last->GetString()) << " " << head->GetString() << " "
                           << N(a->GetLength()) << " " << Join(a.get());
        // After the Pop and Shift above 0 and 10 are left. PopInto takes the 10 and ShiftInto the
        // 0, which leaves the array empty for the next line.
        r("PopInto") << B(a->PopInto(x.get())) << " " << x->GetString();
        r("ShiftInto") << B(a->ShiftInto(x.get())) << " " << x->GetString() << " empty "
                       << B(a->IsEmpty());
        r("PopInto empty") << B(a->PopInto(x.get()));
        // Source and target are the same value here, and again in GetPropertyInto below: storing
        // the result would destroy the array being read.
        r("PopInto itself") << B(a->PopInto(a.get()));
        // Index 2 of an empty array leaves 0 and 1 unset, so the length becomes 3 and the read of
        // index 0 below meets a hole.
        a->SetProperty(2, x->ChainString("two"));
        r("SetProperty 2") << N(a->GetLength());
        Own<cvval_interface> hole(a->GetProperty(0));
        r("GetProperty of a hole") << std::string("undefined ") << B(hole->IsUndefined());
        r("GetPropertyInto") << B(a->GetPropertyInto(2, x.get())) << " " << x->GetString();
        r("GetPropertyInto missing")
            << B(a->GetPropertyInto(7, x.get())) << " undefined " << B(x->IsUndefined());
        r("GetPropertyInto itself") << B(a->GetPropertyInto(2, a.get()));
        a->DeleteProperty(2);
        r("DeleteProperty") << std::string("empty ") << B(a->IsEmpty());

        Own<cvval_interface> o(m_script->CreateValue());
        o->NewObject(0);
        const int32_t keyA = m_script->GetNameId("a"), keyB = m_script->GetNameId("b");
        o->SetProperty(keyA, x->ChainInt(1));
        o->SetProperty(keyB, x->ChainString("bee"));
        r("object") << std::string("array ") << B(o->IsArray()) << " length " << N(o->GetLength());
        Own<cvval_interface> fromObject(o->Pop());
        r("Pop of an object") << std::string(fromObject->GetString()) << " length "
                              << N(o->GetLength());
        // A marker: the text after PopInto shows whether an object, which is no array, had its
        // target touched.
        x->SetString("kept", -1);
        r("PopInto of an object") << B(o->PopInto(x.get())) << " " << x->GetString();
        Own<cvval_interface> missing(o->GetProperty(m_script->GetNameId("zz")));
        r("GetProperty missing") << std::string("undefined ") << B(missing->IsUndefined());
        int32_t walked = 0;
        // The key 0x7fffffff marks the end of a walk in both directions.
        for (int32_t k = o->FirstKey(); k != 0x7fffffff; k = o->NextKey(k)) {
            Own<cvval_interface> p(o->GetProperty(k));
            // Adds 1 for a key that comes with its own value: 1 under a, and "bee", which reads as
            // the int 0, under b. A full walk counts 2 in whichever order the keys come.
            walked += (k == keyA && p->GetInt() == 1) || (k == keyB && p->GetInt() == 0);
        }
        r("object key walk") << N(walked) << " last "
                             << B(o->LastKey() == keyA || o->LastKey() == keyB) << " before first "
                             << Hex(o->PrevKey(o->FirstKey()));
        x->SetString("b", -1);
        r("GetPropertyKey of 'b'") << B(x->GetPropertyKey(o.get()) == keyB);
        // The text "12" is an array index on arr, but on an object it has to become a name id, and
        // these are tested as negative.
        x->SetString("12", -1);
        Own<cvval_interface> arr(m_script->CreateValue());
        arr->NewArray();
        arr->Push(x.get());
        r("GetPropertyKey of '12'") << N(x->GetPropertyKey(arr.get())) << " on an object "
                                    << B(x->GetPropertyKey(o.get()) < 0);
        x->SetInt(3);
        r("GetPropertyKey of 3") << N(x->GetPropertyKey(nullptr));
        Own<cvval_interface> text(m_script->CreateValue());
        r("ToStringValue") << B(arr->ToStringValue(text.get())) << " " << text->GetString()
                           << " null " << B(arr->ToStringValue(nullptr));
        Own<cvval_interface> copy(o->Clone());
        // Written to the clone and then looked for in the original: if both refer to one object,
        // o's length counts the new member.
        copy->SetProperty(m_script->GetNameId("c"), x->ChainInt(3));
        r("Clone shares the object") << N(o->GetLength());
        text->SetString("ab", -1);
        x->SetInt(7);
        // The first text is copied before the second call runs, so the line can show "ab7" and
        // then what appending null does to it.
        r("AppendString") << std::string(text->AppendString(x.get())->GetString()) << " "
                          << text->AppendString(nullptr)->GetString();
        x->SetValue(text.get());
        r("SetValue") << x->GetString();
        x->SetValue(nullptr);
        r("SetValue null") << std::string("undefined ") << B(x->IsUndefined());
        // Assigns the value to itself, where clearing the target first would lose the source. The
        // next line then tries the object operations on what is left.
        x->SetValue(x.get());
        r("nothing of objects on a number")
            << N(x->GetLength()) << " " << B(x->IsEmpty()) << " " << Hex(x->FirstKey()) << " "
            << Hex(x->NextKey(0)) << " " << B(x->Pop() == nullptr);
        r("IsFunction") << B(x->IsFunction()) << " IsNumber of 7 " << B(x->ChainInt(7)->IsNumber());
    }

    std::string Join(cvval_interface* array) {
        std::string out;
        // The comma goes before each element but the first, so 1 and 2 give "1,2". An empty array
        // gives an empty text.
        for (int32_t k = 0; k < array->GetLength(); ++k) {
            Own<cvval_interface> e(array->GetProperty(k));
            out += std::string(k ? "," : "") + e->GetString();
        }
        return out;
    }

    // Lists the keys forwards and then backwards, so a broken link in one direction shows up. Keys
    // 0 and 1 give "0 1 back 1 0".
    std::string Walk(cvval_interface* object) {
        std::string out;
        for (int32_t k = object->FirstKey(); k != 0x7fffffff; k = object->NextKey(k))
            out += N(k) + " ";
        out += "back";
        for (int32_t k = object->LastKey(); k != 0x7fffffff; k = object->PrevKey(k))
            out += " " + N(k);
        return out;
    }

    // args[0] is the path of an SQLite file with a table ITEMS of ID, NAME and PRICE. The report
    // changes the file: the row it inserts with ID 9 stays.
    void Records(Report& r, cvval_interface* args) {
        char buffer[64];
        const std::string file = Arg(args, 0);
        Own<dbrecset_interface> rs(m_host->CreateRecordSet());
        r("before a query") << B(rs->IsEOF()) << " " << N(rs->GetRecordCount()) << " "
                            << N(rs->GetFieldCount()) << " "
                            << N(rs->GetStringByIndex(0, buffer, 64)) << " "
                            << B(rs->GetBool("ID", 2)) << " " << N(rs->Close());
        r("OpenDatabase") << B(rs->OpenDatabase(("SQLITE;" + file).c_str(), "PROBE_DB"));
        // The path cannot be opened, but PROBE_DB is registered already, so the answer shows
        // whether the host reuses the name without looking at the path. The same path under a new
        // name follows below.
        r("OpenDatabase registered")
            << B(rs->OpenDatabase("SQLITE;/nonexistent/folder/x.db", "PROBE_DB"));
        r("OpenDatabase null") << B(rs->OpenDatabase(nullptr, "X"));
        r("OpenDatabase missing file")
            << B(rs->OpenDatabase("SQLITE;/nonexistent/folder/x.db", "PROBE_BAD"));

        const char* sql = "SELECT ID, NAME, PRICE FROM ITEMS ORDER BY ID -- tail";
        // Leaves out the eight characters of " -- tail". The statement handed over has no
        // terminator at its end, so the host must go by the length.
        const int32_t length = static_cast<int32_t>(std::strlen(sql) - 8);
        r("Query") << N(rs->Query("PROBE_DB", sql, length, nullptr));
        r("fields") << N(rs->GetFieldCount()) << " rows " << N(rs->GetRecordCount()) << " at "
                    << N(rs->GetPosition()) << " eof " << B(rs->IsEOF());
        r("GetFieldName 1") << N(rs->GetFieldName(1, buffer, 64)) << " " << buffer;
        r("GetFieldName 1, size 2") << N(rs->GetFieldName(1, buffer, 2)) << " " << buffer;
        // The length decides where the name ends: "NAMEX" with 4 means the column NAME, with 5 a
        // column that does not exist.
        r("HasField") << B(rs->HasField("NAMEX", 4)) << " " << B(rs->HasField("NAME", 0)) << " "
                      << B(rs->HasField(nullptr, 4)) << " " << B(rs->HasField("NAMEX", 5));
        r("GetFieldIndex") << N(rs->GetFieldIndex("PRICE", 5)) << " "
                           << N(rs->GetFieldIndex(nullptr, 5)) << " "
                           << N(rs->GetFieldIndex("PRICE", 0)) << " "
                           << N(rs->GetFieldIndex("NOPE", 4));
        r("row 0") << N(rs->GetIntByIndex(0)) << " " << N(rs->GetStringByIndex(1, buffer, 64))
                   << " " << buffer << " " << D(rs->GetDoubleByIndex(2)) << " "
                   << B(rs->GetBoolByIndex(0));
        r("by name") << N(rs->GetInt("ID", 2)) << " " << D(rs->GetDouble("PRICE", 5)) << " "
                     << B(rs->GetBool("ID", 2)) << " " << N(rs->GetString("NAME", 4, buffer, 64))
                     << " " << buffer;
        // Filled so that an empty text can only come from the call below having written a
        // terminator.
        std::memset(buffer, 'x', sizeof buffer);
        r("GetString of a missing column")
            << N(rs->GetString("NOPE", 4, buffer, 64)) << (buffer[0] ? " not empty" : " empty");
        r("GetString, size 3") << N(rs->GetString("NAME", 4, buffer, 3)) << " " << buffer;
        r("GetString null buffer") << N(rs->GetString("NAME", 4, nullptr, 3)) << " "
                                   << N(rs->GetStringByIndex(1, nullptr, 3));
        rs->CopyToStorage("ROWCOPY", this);
        rs->CopyToStorage(nullptr, this);
        rs->MoveNext();
        r("MoveNext") << N(rs->GetPosition()) << " " << N(rs->GetIntByIndex(0));
        rs->Skip(-1);
        r("Skip -1") << N(rs->GetPosition());
        rs->Skip(2);
        // The call is an argument of the string's constructor, so it fills buffer first and its
        // answer is the number of bytes then copied. It must not be negative.
        r("Skip 2") << N(rs->GetPosition()) << " name null '"
                    << std::string(buffer, rs->GetStringByIndex(1, buffer, 64)) << "'";
        rs->MoveFirst();
        r("MoveFirst") << N(rs->GetPosition());
        r("MoveTo 1") << N(rs->MoveTo(1)) << " at " << N(rs->GetPosition());
        r("MoveLast") << N(rs->MoveLast()) << " at " << N(rs->GetPosition());
        r("MovePrevious") << N(rs->MovePrevious()) << " at " << N(rs->GetPosition());
        // Both lengths cut their texts: NAMEX to NAME and "changedXX" to the seven letters of
        // "changed".
        r("SetField") << B(rs->SetField("NAMEX", 4, "changedXX", 7)) << " "
                      << N(rs->GetString("NAME", 4, buffer, 64)) << " " << buffer;
        r("SetFieldByIndex") << B(rs->SetFieldByIndex(1, "", 0)) << " '"
                             << std::string(buffer, rs->GetStringByIndex(1, buffer, 64))
                             << "' null " << B(rs->SetFieldByIndex(1, nullptr, 1));
        // MoveLast and MovePrevious left the set one row before the last, so the first step
        // reaches the last row and the second goes past it.
        rs->MoveNext();
        rs->MoveNext();
        r("past the end") << B(rs->IsEOF()) << " " << N(rs->GetIntByIndex(0));

        Own<cvval_interface> params(m_script->CreateValue());
        params->NewArray();
        Own<cvval_interface> x(m_script->CreateValue());
        // The parameters fill the question marks in order, giving ID > 1 OR NAME = 'two'.
        params->Push(x->ChainInt(1));
        params->Push(x->ChainString("two"));
        const char* select = "SELECT ID FROM ITEMS WHERE ID > ? OR NAME = ?";
        r("Query with parameters") << N(
            rs->Query("PROBE_DB", select, static_cast<int32_t>(std::strlen(select)), params.get()));
        r("Query null SQL") << N(rs->Query("PROBE_DB", nullptr, 5, nullptr)) << " length 0 "
                            << N(rs->Query("PROBE_DB", select, 0, nullptr)) << " no database "
                            << N(rs->Query(nullptr, select, 5, nullptr));
        const char* insert = "INSERT INTO ITEMS VALUES(?, ?, 9.5)";
        // Reuses the array and overwrites both slots. The apostrophe in "it's" would end a quoted
        // SQL text early, so the row read back below shows that the value was bound and not pasted
        // in.
        params->SetProperty(0, x->ChainInt(9));
        params->SetProperty(1, x->ChainString("it's"));
        r("Execute with parameters") << B(rs->Execute(
            "PROBE_DB", insert, static_cast<int32_t>(std::strlen(insert)), params.get()));
        const char* count = "SELECT NAME FROM ITEMS WHERE ID = 9";
        r("inserted") << N(rs->Query("PROBE_DB", count, static_cast<int32_t>(std::strlen(count)),
                                     nullptr))
                      << " " << std::string(buffer, rs->GetString("NAME", 4, buffer, 64));
        const char* bad = "SELECT FROM NOWHERE";
        r("Execute bad SQL") << B(
            rs->Execute("PROBE_DB", bad, static_cast<int32_t>(std::strlen(bad)), nullptr));
        // Has to follow the failed Execute directly, as it asks for the error that one left. Only
        // its presence is printed, because the wording comes from the database library.
        const int32_t errorLength = rs->GetLastError("PROBE_DB", buffer, 64);
        r("GetLastError") << std::string(errorLength > 0 ? "some" : "none") << " null name "
                          << N(rs->GetLastError(nullptr, buffer, 64));
        r("GetLastSQLState") << N(rs->GetLastSQLState(nullptr, buffer, 64)) << " "
                             << B(rs->GetLastSQLState("PROBE_DB", nullptr, 0) >= 0);
        r("SetDriverOption") << B(rs->SetDriverOption("PROBE_DB", "null_data", "1")) << " unknown "
                             << B(rs->SetDriverOption("PROBE_DB", "no_such_option", "1"))
                             << " null " << B(rs->SetDriverOption("PROBE_DB", nullptr, "1"));
        r("GetDriverOption") << N(rs->GetDriverOption("PROBE_DB", "type", buffer, 64)) << " "
                             << buffer << " size 3 "
                             << N(rs->GetDriverOption("PROBE_DB", "type", buffer, 3)) << " "
                             << buffer << " null buffer "
                             << N(rs->GetDriverOption("PROBE_DB", "type", nullptr, 4));
        // The second Close meets a record set that is closed already.
        r("Close") << N(rs->Close()) << " then " << N(rs->GetRecordCount()) << " eof "
                   << B(rs->IsEOF()) << " " << N(rs->Close());
        r("Query unknown database")
            << N(rs->Query("NO_DB", count, static_cast<int32_t>(std::strlen(count)), nullptr));
        // Takes the registration away again, so a later run of this report starts without
        // PROBE_DB. The second call asks for a name that is already gone.
        r("RemoveDatabase") << B(rs->RemoveDatabase("PROBE_DB")) << " again "
                            << B(rs->RemoveDatabase("PROBE_DB")) << " null "
                            << B(rs->RemoveDatabase(nullptr));
    }

    // Calls the script function args[0] with args[1] as its one argument
    // and answers what it answered.
    bool Callback(cvval_interface* result, cvval_interface* args) {
        Own<cvval_interface> fn(args->GetProperty(0));
        Own<cvval_interface> list(m_script->CreateValue());
        list->NewArray();
        Own<cvval_interface> a(args->GetProperty(1));
        list->Push(a.get());
        // A marker: if the call fails, the log line shows whether CallFunction touched the result.
        result->SetString("kept", -1);
        const bool ok = m_script->CallFunction(fn.get(), result, list.get());
        if (!ok)
            m_host->WriteLog(
                (std::string("probe: call failed, result ") + result->GetString()).c_str(), true);
        // After a script error the host runs no more script code until the
        // call has returned.
        Own<cvval_interface> v(m_script->CreateValue());
        // Runs after a successful call too, but its outcome is logged only when the call failed.
        const bool evaluated = m_script->Evaluate("1", v.get(), false);
        if (!ok)
            m_host->WriteLog(evaluated ? "probe: evaluated after the error"
                                       : "probe: no evaluation after the error",
                             true);
        // Passes the failure on, so a script function that failed makes the plug-in's own call
        // fail as well.
        return ok;
    }

    bool m_initialised = false;
    int m_number;
    std::string m_folderAtCreation;
    // Stays empty on a probe without member hooks, since only "meta set" writes it.
    std::string m_lastWrite;
    bool m_withMembers;
};

// An object that is not a script plug-in.
class Wrong final : public PDL::DynamicClass {
public:
    // The name differs from the "dynamic_interface" that the probes answer, which is how a host
    // can tell this object from a script plug-in.
    const char* GetClassName() override { return "something_else"; }
};

} // namespace

// The new object belongs to the caller, as nothing here keeps the pointer. No host is attached
// yet, so the probe has no functions until AttachHost and the registration calls have run.
VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createprobe_plugin() {
    return new Probe();
}

VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createnull_probe() {
    return nullptr;
}

VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createwrong_probe() {
    return new Wrong();
}
