// The static script classes HttpRequest and HttpResponse: a request-handler
// script reads the request it answers, binds it to a web session, reads and
// stores its parameters, keeps the server's aliases and sets its reply.
//
// Neither class keeps state. They work on what belongs to the script run on
// the calling thread: the run's this-object (which holds the HTTP server's
// request object while a handler runs), the executer's parameter map and its
// session storage path. A script not run as a handler has no this-object:
// setters answer false and getters undefined. Nothing throws into the script.
#include "foundation/document_root.h"
#include "foundation/key_path.h"
#include "foundation/number_text.h"
#include "foundation/store.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/executer.h"
#include "script/language_mode.h"
#include "script/symt.h"
#include "server/catalog_system.h"
#include "server/internet_session.h"
#include "server/request_params.h"
#include "server/script_function_groups.h"
#include "server/storage_submit.h"

#include <string>

namespace QVB {

// CreateInstance has nothing to set up and reports success at once: the class's methods are static
// and reach the request through RequestObject, so an instance holds no data.
class Bind_HttpRequest final : public ObjectBind {
public:
    bool CreateInstance(bool) override { return true; }
};

class Bind_HttpResponse final : public ObjectBind {
public:
    bool CreateInstance(bool) override { return true; }
};

namespace {

// Names of parameters whose value is itself a packed list of parameters. Init unpacks the first
// with ParseQueryString and the second with ParseRequestParameters, and looks for the second only
// when the first is absent.
const char kSubmitValuesUtf8[] = "__qvsubmit_values_utf8__";
const char kSubmitValues[] = "__qvsubmit_values__";
const char kSessionIdParam[] = "sessionid";

CVVal Bool(bool b) {
    return CVVal::FromBool(b);
}

CVVal TextValue(const std::string& text) {
    CVVal v;
    v.SetString(text);
    return v;
}

CCorvelExecuter* Executer() {
    return ObjectBind::CallingExecuter();
}

// The run's this-object: the request object's properties while a request
// handler runs; null for any other run.
Symt* RequestObject() {
    CCorvelExecuter* executer = Executer();
    Symt* global = executer ? executer->GlobalTable() : nullptr;
    // A run without a request may have the global table itself as its this-object. That case is
    // answered with null, or setters such as setContent would write their properties among the
    // script's globals.
    Symt* request = global ? global->SpecialTable(Symt::kThis) : nullptr;
    return request == global ? nullptr : request;
}

// The property as it stands, or the undefined constant.
CVVal Property(const char* name) {
    // Answers a copy, so the caller may go on to change the same property, as AddHeaderLine does,
    // and still hold the old value.
    Symt* request = RequestObject();
    const CVVal* v = request ? request->FindOwnProperty(KeyToAtom(name), Symt::kOwnOnly) : nullptr;
    return v ? *v : UndefinedValue();
}

// False without a request object. The value is copied first because SetOwnProperty needs an
// argument it may change, while callers pass constants and temporaries.
bool SetProperty(const char* name, const CVVal& value) {
    Symt* request = RequestObject();
    CVVal copy = value;
    return request && request->SetOwnProperty(KeyToAtom(name), copy, 0) != nullptr;
}

// A property that is missing or not a string counts as empty text, so Init skips a CONTENT that
// holds, say, a number.
CNorqString PropertyText(const char* name) {
    const CVVal v = Property(name);
    return v.IsString() ? v.GetString() : CNorqString();
}

DialogVariables* Parameters() {
    CCorvelExecuter* executer = Executer();
    return executer ? executer->GetDialogVariables() : nullptr;
}

CNorqString SessionPath() {
    CCorvelExecuter* executer = Executer();
    return executer ? executer->GetSessionPath() : CNorqString();
}

// The session id stored below the run's session path, as stored.
CNorqString StoredSessionId() {
    // The id is read from the store below the run's path and not from a session object, so it can
    // still be there when the catalogue no longer knows it. An empty path is not looked up and
    // gives an empty id.
    const CNorqString path = SessionPath();
    CNorqString id;
    if (!path.empty())
        GetGlobalStore().GetString(JoinStoragePath(path, kSessionIdParam), id);
    return id;
}

// The session the stored id names, or null.
QVInternetSession* CurrentSession() {
    // Goes from path to stored id to the catalogue's id map. Once deleteSession has taken the id
    // out of that map this answers null, although the run's session path is unchanged.
    CQVCatalogSystem* catalog = CQVCatalogSystem::Get();
    const CNorqString id = StoredSessionId();
    return catalog && !id.empty() ? catalog->FindSession(id) : nullptr;
}

// Stopped sessions leave the catalogue's table; state 2 marks one that was
// never made ready, and a stopping one is on its way out.
bool IsUsable(const QVInternetSession* session) {
    return session && session->GetState() != QVInternetSession::kNew && !session->IsStopping();
}

// Makes the session the one the run works on.
CNorqString Bind(QVInternetSession* session) {
    // The catalogue's current index and the executer's path are changed together, since Init
    // compares the path of the current session with the one it answers. Unlike NewSession this
    // neither initialises session values nor marks the session as new.
    session->SetState(QVInternetSession::kWaiting);
    if (CQVCatalogSystem* catalog = CQVCatalogSystem::Get())
        catalog->SetCurrentSessionIndex(session->GetIndex());
    if (CCorvelExecuter* executer = Executer())
        executer->SetSessionPath(session->GetStoragePath());
    return session->GetStoragePath();
}

// Answers the new session's storage path, or empty text without a catalogue or when CreateSession
// refuses. An id already in use is not shared: CreateSession then builds the session with an empty
// id argument. Without an executer the session exists but is neither initialised nor made current.
CNorqString NewSession(const CNorqString& id) {
    CQVCatalogSystem* catalog = CQVCatalogSystem::Get();
    QVInternetSession* session = catalog ? catalog->CreateSession(id) : nullptr;
    if (!session)
        return CNorqString();
    if (!Executer())
        return session->GetStoragePath();
    session->InitSessionValues();
    catalog->SetCurrentSessionIndex(session->GetIndex());
    Executer()->SetSessionPath(session->GetStoragePath());
    // Read back by isNewSession. Without a request object the call has no effect and the new
    // session stands all the same.
    SetProperty("_new_session", Bool(true));
    return session->GetStoragePath();
}

// The query of the request line in a request head: from after the first
// '?' up to the last blank before the end of that line; empty without a
// '?', a line end or such a blank.
CNorqString QueryOfHead(const CNorqString& head) {
    const size_t mark = head.find('?');
    if (mark == std::string::npos)
        return CNorqString();
    const size_t lineEnd = head.find("\r\n", mark);
    if (lineEnd == std::string::npos)
        return CNorqString();
    // For "GET /a?x=1 HTTP/1.1" the mark is at 6 and the blank at 10, so three characters from
    // position 7 are taken: "x=1". In "GET /a?x" the last blank is at 3, before the mark, and the
    // result is empty.
    const size_t blank = head.rfind(' ', lineEnd);
    if (blank == std::string::npos || blank <= mark)
        return CNorqString();
    return head.substr(mark + 1, blank - mark - 1);
}

CNorqString Trim(std::string_view text) {
    CNorqString out(text);
    out.Trim();
    return out;
}

// ---- HttpRequest ------------------------------------------------------

CVVal Init(ArgSymt& args) {
    // Arguments: whether a session may be created, the request head, the body. Head and body are
    // optional; what is not passed is read from the properties already on the request object.
    // Answers false when the run has no parameter map, there is no catalogue or the parameters are
    // refused, otherwise the session path, which is empty text if no session was bound or made.
    DialogVariables* parameters = Parameters();
    CQVCatalogSystem* catalog = CQVCatalogSystem::Get();
    if (!parameters || !catalog)
        return Bool(false);
    const int32_t count = args.Length();
    if (count >= 2) {
        SetProperty("HEADER", Arg(args, 1));
        SetProperty("URL_PARAM", TextValue(QueryOfHead(ArgText(args, 1))));
    }
    if (count >= 3)
        SetProperty("CONTENT", Arg(args, 2));
    // Parameters left from an earlier call must not mix with those of this request.
    parameters->clear();
    RequestParameterMap found;
    // The body is handled before the URL, and insert keeps a name that is already there. With
    // plain parameters "x=1" in the body and "x=2" in the URL, x stays 1; swapping the two names
    // would turn that round.
    for (const char* name : {"CONTENT", "URL_PARAM"}) {
        const CNorqString text = PropertyText(name);
        if (text.empty())
            continue;
        bool decoded = ParseRequestParameters(text, found);
        if (decoded) {
            // When a packed list is present, its unpacked entries go into the parameter map in
            // place of the names found beside it. A failure to unpack counts like a failure of the
            // outer text.
            if (auto it = found.find(kSubmitValuesUtf8); it != found.end())
                decoded = ParseQueryString(it->second, *parameters);
            else if (auto it2 = found.find(kSubmitValues); it2 != found.end())
                decoded = ParseRequestParameters(it2->second, *parameters);
            else
                parameters->insert(found.begin(), found.end());
        }
        if (!decoded) {
            // More names than the limit: the request's values are refused.
            parameters->clear();
            // Leaves before any session is looked up, so a refused request neither binds nor
            // creates one. The properties set above keep their values.
            return Bool(false);
        }
    }
    CNorqString path;
    // A known id is bound whatever the first argument says. With an unknown or missing id a
    // session is made if that argument is true or absent; the unknown id is not passed on,
    // NewSession gets empty text instead.
    auto id = parameters->find(kSessionIdParam);
    QVInternetSession* session = id != parameters->end() ? catalog->FindSession(id->second) : nullptr;
    if (session)
        path = Bind(session);
    else if (count < 1 || Arg(args, 0).ToBool())
        path = NewSession(CNorqString());
    // The request counts for the session it reached (a session that sees no
    // second request times out sooner).
    if (QVInternetSession* reached = session ? session : catalog->GetCurrentSession();
        reached && !path.empty() && reached->GetStoragePath() == path)
        reached->CountRequest();
    // A session made by this call is counted here too and so starts with one request; CleanUp
    // applies its shorter first-request timeout to a count of exactly one.
    return TextValue(path);
}

CVVal CreateSessionMethod(ArgSymt& args) {
    return TextValue(NewSession(args.Length() > 0 ? ArgText(args, 0) : CNorqString()));
}

// Answers the storage path, or empty text for an id that is unknown or whose session fails
// IsUsable. In that case the run keeps the session it had.
CVVal ActivateSession(ArgSymt& args) {
    CQVCatalogSystem* catalog = CQVCatalogSystem::Get();
    QVInternetSession* session = catalog ? catalog->FindSession(ArgText(args, 0)) : nullptr;
    if (!IsUsable(session))
        return EmptyStringValue();
    return TextValue(Bind(session));
}

// Takes the id out of the catalogue's map and nothing more: the session object keeps its slot and
// data until the catalogue stops it, but can no longer be found by id. False if the id was not in
// the map.
CVVal DeleteSession(ArgSymt& args) {
    CQVCatalogSystem* catalog = CQVCatalogSystem::Get();
    return Bool(catalog && catalog->RemoveSessionId(ArgText(args, 0)));
}

// The id as the live session object gives it, or empty text when the stored id names no session in
// the catalogue.
CNorqString SessionIdChecked() {
    const QVInternetSession* session = CurrentSession();
    return session ? session->GetId() : CNorqString();
}

// A true first argument asks for the stored id without testing that its session still exists; a
// false one gives the checked id.
CVVal GetSessionId(ArgSymt& args) {
    return TextValue(Arg(args, 0).ToBool() ? StoredSessionId() : SessionIdChecked());
}

// The path is given out if the first argument is true or the stored id still names a session;
// otherwise the answer is empty text even though the executer has a path.
CVVal GetSessionPath(ArgSymt& args) {
    if (Arg(args, 0).ToBool() || !SessionIdChecked().empty())
        return TextValue(SessionPath());
    return TextValue(CNorqString());
}

// Changes the executer's path alone. The catalogue's current session and the session's state stay
// as they are, unlike with activateSession, and later id lookups in this run read below the new
// path.
CVVal SetSessionPath(ArgSymt& args) {
    if (CCorvelExecuter* executer = Executer())
        executer->SetSessionPath(ArgText(args, 0));
    return UndefinedValue();
}

// The same test that activateSession makes, but without binding the session to the run.
CVVal IsValidSession(ArgSymt& args) {
    CQVCatalogSystem* catalog = CQVCatalogSystem::Get();
    return Bool(IsUsable(catalog ? catalog->FindSession(ArgText(args, 0)) : nullptr));
}

// Empty text stands for both a missing session and a missing entry; a script that must tell them
// apart can check getSessionId first.
CVVal GetSessionDialogId(ArgSymt& args) {
    QVInternetSession* session = CurrentSession();
    if (!session)
        return TextValue(CNorqString());
    auto& dialogs = session->MaskHistory();
    auto it = dialogs.find(ArgText(args, 0));
    return TextValue(it != dialogs.end() ? it->second : CNorqString());
}

// Adds the entry or replaces the one under the same key. The map belongs to the session object, so
// the entry outlasts this run and is gone when the session is deleted.
CVVal SetSessionDialogId(ArgSymt& args) {
    QVInternetSession* session = CurrentSession();
    if (!session)
        return Bool(false);
    session->MaskHistory()[ArgText(args, 0)] = ArgText(args, 1);
    return Bool(true);
}

CVVal ToStorage(ArgSymt& args) {
    DialogVariables* parameters = Parameters();
    const CNorqString path = SessionPath();
    if (!parameters || path.empty())
        return Bool(false);
    const CVVal& target = Arg(args, 0);
    const CNorqString sub = target.IsUndefined() ? CNorqString() : target.GetString();
    // Without a second argument the keep flag is true; a script has to pass a false value to turn
    // it off.
    const bool keep = args.Length() < 2 || Arg(args, 1).ToBool();
    StoreParameterMap(*parameters, path, sub, keep);
    // Built for its effect alone, after the parameters have been written to the store; the order
    // of these two lines matters if either is moved.
    QVStorageSubmit submit(path, *parameters);
    return Bool(true);
}

// Undefined means the name is absent, while a parameter sent without a value gives empty text.
// Also serves getText.
CVVal Get(ArgSymt& args) {
    DialogVariables* parameters = Parameters();
    if (!parameters)
        return UndefinedValue();
    auto it = parameters->find(ArgText(args, 0));
    return it != parameters->end() ? TextValue(it->second) : UndefinedValue();
}

// Changes the run's parameter map, adding or replacing the name. Nothing is written to the
// session's storage until toStorage is called.
CVVal Set(ArgSymt& args) {
    DialogVariables* parameters = Parameters();
    if (!parameters)
        return Bool(false);
    (*parameters)[ArgText(args, 0)] = ArgText(args, 1);
    return Bool(true);
}

// Gives 0 for a missing name, an empty value or a run without parameters, so a script cannot tell
// these from a parameter that is really 0; get can.
CVVal GetNum(ArgSymt& args) {
    DialogVariables* parameters = Parameters();
    if (!parameters)
        return CVVal(0);
    auto it = parameters->find(ArgText(args, 0));
    if (it == parameters->end() || it->second.empty())
        return CVVal(0);
    CVVal v;
    v.SetDouble(StringToDouble(it->second.c_str()));
    return v;
}

// Makes one plain function per property name, which is what the method tables need, as their rows
// hold function pointers without extra data.
template <const char* Name> CVVal GetProperty(ArgSymt&) {
    return Property(Name);
}

template <const char* Name> CVVal SetPropertyMethod(ArgSymt& args) {
    return Bool(SetProperty(Name, Arg(args, 0)));
}

// These are named arrays because a string literal cannot be a template argument; GetProperty and
// SetPropertyMethod take them by address.
const char kPath[] = "PATH";
const char kUrlPath[] = "URL_PATH";
const char kUrlParam[] = "URL_PARAM";
const char kHeader[] = "HEADER";
const char kContent[] = "CONTENT";
const char kContentEncoding[] = "CONTENT_ENCODING";
const char kSocketIp[] = "SOCKET_IP";
const char kResult[] = "RESULT";
const char kResultEncoding[] = "RESULT_ENCODING";
const char kAdditionalHeader[] = "ADDITIONAL_HEADER";
const char kMimetype[] = "MIMETYPE";

CVVal IsNewSession(ArgSymt&) {
    const CVVal v = Property("_new_session");
    return v.IsUndefined() ? Bool(false) : v;
}

// Null means there is no cookie line, an object without entries that the line held no names. The
// first line spelled "Cookie:" is used, and "cookie:" if there is none; the leading line end in
// the search keeps the request line and the middle of other headers from matching.
CVVal GetCookies(ArgSymt&) {
    const CNorqString head = PropertyText(kHeader);
    size_t at = head.find("\r\nCookie:");
    if (at == std::string::npos)
        at = head.find("\r\ncookie:");
    if (at == std::string::npos)
        return NullValue();
    // Nine characters are skipped: the two of the line end and the seven of "Cookie:".
    at += 9;
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos)
        end = head.size();
    const std::string_view line(head.data() + at, end - at);
    CVVal cookies;
    cookies.NewObjectWithPrototype(GetAtoms().object, Executer());
    Symt* table = cookies.GetObject();
    size_t start = 0;
    // For " a=1; b=2" (nine characters) the pieces are 0 to 4 and 5 to 9; start then becomes 10
    // and the loop ends. A closing ';' yields one last empty piece, which the name test drops.
    while (start <= line.size()) {
        size_t semi = line.find(';', start);
        if (semi == std::string_view::npos)
            semi = line.size();
        const std::string_view piece = line.substr(start, semi - start);
        // The piece is cut at its first '=', so "t=a=b" gives t the value "a=b". Without a '=' the
        // whole piece is the name and its value is empty text.
        const size_t eq = piece.find('=');
        const CNorqString name = Trim(piece.substr(0, eq));
        if (!name.empty()) {
            CVVal value = TextValue(eq == std::string_view::npos ? CNorqString()
                                                                 : Trim(piece.substr(eq + 1)));
            table->SetOwnProperty(KeyToAtom(name), value, Symt::kTake);
        }
        start = semi + 1;
    }
    return cookies;
}

CVVal SetServerAlias(ArgSymt& args) {
    return Bool(AddAliasPath(ArgText(args, 0), ArgText(args, 1)));
}

// The prefix is normalised before the exact comparison, so the script need not spell it in the
// form NormalizeUrlPrefix produces. Empty text if no alias matches.
CVVal GetServerAlias(ArgSymt& args) {
    CNorqString prefix = ArgText(args, 0);
    NormalizeUrlPrefix(prefix);
    for (const auto& [alias, directory] : GetAliasTable())
        if (alias == prefix)
            return TextValue(directory);
    return TextValue(CNorqString());
}

CVVal DeleteServerAlias(ArgSymt& args) {
    return Bool(RemoveAliasPath(ArgText(args, 0)));
}

// ---- HttpResponse -----------------------------------------------------

// Appends one header line to ADDITIONAL_HEADER: its trailing line end is
// replaced by one "\r\n"; a line without a colon, or with a line break
// inside (which would add lines of its own), is refused.
CVVal AddHeaderLine(ArgSymt& args) {
    std::string line = ArgText(args, 0);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.empty() || line.find(':') == std::string::npos ||
        line.find_first_of("\r\n") != std::string::npos || !RequestObject())
        return Bool(false);
    line += "\r\n";
    // Earlier text goes in front, so lines keep the order of the calls: "A: 1" and then "B: 2\n"
    // give "A: 1\r\nB: 2\r\n".
    const CVVal existing = Property(kAdditionalHeader);
    if (!existing.IsUndefined())
        line.insert(0, existing.GetString());
    return Bool(SetProperty(kAdditionalHeader, TextValue(line)));
}

// Replaces the whole property, including lines added before. The text is stored as given, so it
// must bring its own closing line end if addHeaderLine is to follow, which appends directly behind
// it.
CVVal SetHeaderText(ArgSymt& args) {
    return Bool(SetProperty(kAdditionalHeader, TextValue(ArgText(args, 0))));
}

CVVal ResponseSessionId(ArgSymt&) {
    return TextValue(SessionIdChecked());
}

struct Method {
    const char* name;
    int argCount;
    QVBStaticArgsFunctor::Function function;
};

void AddMethods(CVVal* classObject, const Method* first, const Method* last) {
    for (; first != last; ++first)
        AddStaticMethod(classObject, first->name, first->argCount,
                        MakeStaticFunctor(first->function));
}

// Each name is bound to its function here; get and getText share one. A new method needs a row in
// this table and a function that takes ArgSymt.
void AddRequestMethods(CVVal* classObject) {
    static const Method kMethods[] = {
        {"init", -1, Init},
        {"createSession", 0, CreateSessionMethod},
        {"activateSession", 1, ActivateSession},
        {"deleteSession", 1, DeleteSession},
        {"getSessionId", 0, GetSessionId},
        {"getSessionPath", 0, GetSessionPath},
        {"setSessionPath", 1, SetSessionPath},
        {"isValidSession", 1, IsValidSession},
        {"getSessionDialogId", 1, GetSessionDialogId},
        {"setSessionDialogId", 2, SetSessionDialogId},
        {"toStorage", -1, ToStorage},
        {"get", 1, Get},
        {"set", 2, Set},
        {"getText", 1, Get},
        {"getNum", 1, GetNum},
        {"getUrl", 0, GetProperty<kPath>},
        {"setUrl", 1, SetPropertyMethod<kPath>},
        {"getUrlPath", 0, GetProperty<kUrlPath>},
        {"setUrlPath", 1, SetPropertyMethod<kUrlPath>},
        {"getUrlParam", 0, GetProperty<kUrlParam>},
        {"setUrlParam", 1, SetPropertyMethod<kUrlParam>},
        {"getHeader", 0, GetProperty<kHeader>},
        {"setHeader", 1, SetPropertyMethod<kHeader>},
        {"getContent", 0, GetProperty<kContent>},
        {"setContent", 1, SetPropertyMethod<kContent>},
        {"getContentEncoding", 0, GetProperty<kContentEncoding>},
        {"setContentEncoding", 1, SetPropertyMethod<kContentEncoding>},
        {"isNewSession", 0, IsNewSession},
        {"getCookies", 0, GetCookies},
        {"getSocketIP", 0, GetProperty<kSocketIp>},
        {"setServerAlias", 2, SetServerAlias},
        {"getServerAlias", 1, GetServerAlias},
        {"deleteServerAlias", 1, DeleteServerAlias},
    };
    AddMethods(classObject, std::begin(kMethods), std::end(kMethods));
}

// Both classes work on the same this-object, and equal method names are kept apart by property:
// setContent means RESULT here and CONTENT in HttpRequest, setHeader means ADDITIONAL_HEADER here
// and HEADER there.
void AddResponseMethods(CVVal* classObject) {
    static const Method kMethods[] = {
        {"setContent", 1, SetPropertyMethod<kResult>},
        {"getContent", 0, GetProperty<kResult>},
        {"setContentEncoding", 1, SetPropertyMethod<kResultEncoding>},
        {"getContentEncoding", 0, GetProperty<kResultEncoding>},
        {"addHeaderLine", 1, AddHeaderLine},
        {"setHeader", 1, SetHeaderText},
        {"getHeader", 0, GetProperty<kAdditionalHeader>},
        {"setMimetype", 1, SetPropertyMethod<kMimetype>},
        {"getMimetype", 0, GetProperty<kMimetype>},
        {"getSessionId", 0, ResponseSessionId},
    };
    AddMethods(classObject, std::begin(kMethods), std::end(kMethods));
}

IObjectBind* RequestFactory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_HttpRequest());
}

IObjectBind* ResponseFactory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_HttpResponse());
}

} // namespace

void RegisterHttpClasses(ClassRegistry& registry) {
    registry.RegisterClass("HttpRequest", RequestFactory, AddRequestMethods);
    registry.RegisterClass("HttpResponse", ResponseFactory, AddResponseMethods);
}

} // namespace QVB
