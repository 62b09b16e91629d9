// The HTTP client plug-in library: an XMLHttpRequest-like script object
// with two modes (the libcurl request class, or the plug-in's own HTTP/1.1
// client over a plain socket) and raw socket functions on that socket.
// Every call is synchronous on the calling script's thread.
#include "plugin_framework.h"
#include "socket_http.h"
#include "socket_stream.h"
#include "win_http_request.h"

#include <string>

namespace QVB_PLUGIN {

namespace {

// Socket mode's default wait for an answer, and the limit of a raw
// connect or send to a peer that does not take part.
constexpr double kSocketWait = 15.0;

// Changes ASCII letters by arithmetic, independent of the locale: "post" becomes "POST", other
// bytes stay. Open uses it for the libcurl mode, while socket mode passes the method on as the
// script wrote it.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

// The script object itself. m_useWinHttp picks which of two members answers a call: m_request in
// the libcurl mode, m_client over m_socket in socket mode. RegisterFunctions binds script names to
// methods of one signature, and the property reads and writes arrive through MetaGet and MetaSet
// at the same methods. setSocket and connect switch to socket mode by themselves, and
// useExternalHttp switches either way. Reset is the common way back to an idle state: a change of
// mode, open, abort and a failed send go through it, and it closes the held socket.
class weblink_plugin final : public dyn_plugin_base {
public:
    // The log sink captures this, so the object must stay at its address while m_request can still
    // log. The socket member already rules out copying.
    weblink_plugin() : m_client(m_socket) {
        m_request.SetLogSink([this](const std::string& line) { WriteLog(line); });
    }

    const char16_t* GetPluginVersion(int32_t) override { return u"1.21 - weblink plugin"; }

    void Init() override {
        m_useWinHttp = true;
        m_useIEProxy = true;
        m_timeout = 0;
        m_request.SetUseIEProxy(true);
    }
    // Resets only: the registered functions stay registered.
    void Shutdown() override { Reset(); }
    void Reset() override;
    void RegisterFunctions() override;

private:
    using Fn = void (weblink_plugin::*)(PluginValue&, PluginValue&);
    // A missing body or a null gives an empty text here, since values that are not strings are not
    // converted.
    static std::string Text(PluginValue& args, int32_t index) {
        PluginValue item = args.GetItem(index);
        return item.IsString() ? item.GetString() : std::string();
    }
    static bool Has(PluginValue& args, int32_t index) { return args.GetCount() > index; }

    // A failed send in either mode resets; a socket error stays readable.
    void ResetAfterFailure() {
        // Read before Reset, whose Close overwrites it with 0 or 10038. A refused connection would
        // otherwise be reported to the script as "not a socket".
        const int32_t error = m_socket.LastError();
        Reset();
        if (!m_useWinHttp && error != 0)
            m_socket.SetLastError(error);
    }
    void SetMode(bool winHttp) {
        // Asking for the mode already in use changes nothing, so a request under way survives it.
        // The flag changes before Reset, because Reset prepares the side that the flag names.
        if (winHttp != m_useWinHttp) {
            m_useWinHttp = winHttp;
            Reset();
        }
    }

    static PluginValue TakeName(PluginValue& args, std::string& name);
    void MetaGet(PluginValue& result, PluginValue& args);
    void MetaSet(PluginValue& result, PluginValue& args);
    void EnableTracing(PluginValue& result, PluginValue& args) {
        result.SetBool(win_http_request::EnableTracing(args.GetItem(0).GetBool()));
    }
    void UseExternalHttp(PluginValue&, PluginValue& args) {
        // Without an argument the call means true and selects the libcurl mode.
        SetMode(Has(args, 0) ? args.GetItem(0).GetBool() : true);
    }
    void UseIEProxy(PluginValue&, PluginValue& args) {
        m_useIEProxy = args.GetItem(0).GetBool();
        m_request.SetUseIEProxy(m_useIEProxy);
    }
    void SetProxy(PluginValue&, PluginValue& args) {
        const std::string proxy = args.GetItem(0).GetString();
        // "<local>" is passed on as the second value when the script gives none.
        m_request.SetProxy(proxy, Has(args, 1) ? args.GetItem(1).GetString() : "<local>");
        // A named proxy turns the other proxy setting off in m_request but leaves m_useIEProxy
        // alone, so an empty name can bring back the script's earlier choice.
        m_request.SetUseIEProxy(proxy.empty() ? m_useIEProxy : false);
    }
    void SetDownloadPath(PluginValue&, PluginValue& args) {
        m_request.SetDownloadPath(args.GetItem(0).GetString());
    }
    void Open(PluginValue& result, PluginValue& args);
    void Send(PluginValue& result, PluginValue& args);
    void SendFile(PluginValue& result, PluginValue& args) { SendFrom(result, args, false); }
    void SendGZipFile(PluginValue& result, PluginValue& args) { SendFrom(result, args, true); }
    void SendFrom(PluginValue& result, PluginValue& args, bool gzip);
    void Abort(PluginValue&, PluginValue&) { Reset(); }
    // Reads and writes in one: an argument, in milliseconds, is stored in seconds, and the value
    // in force is returned in milliseconds. 2500 is kept as 2.5 and answered as 2500.
    void Timeout(PluginValue& result, PluginValue& args) {
        if (Has(args, 0))
            m_timeout = args.GetItem(0).GetDouble() / 1000.0;
        const double ms = m_timeout * 1000.0;
        // Casting a double outside int32_t's range is undefined, so such a value, or a NaN, is
        // answered as 0. The stored time is not changed by this.
        result.SetInt(ms > -2147483648.0 && ms < 2147483648.0 ? static_cast<int32_t>(ms) : 0);
    }
    void SetRequestHeader(PluginValue& result, PluginValue& args);
    void GetResponseHeader(PluginValue& result, PluginValue& args) {
        const std::string name = args.GetItem(0).GetString();
        result.SetString(m_useWinHttp ? m_request.GetResponseHeader(name)
                                      : m_client.ResponseHeader(name));
    }
    void GetAllResponseHeaders(PluginValue& result, PluginValue&) {
        result.SetString(m_useWinHttp ? m_request.GetAllResponseHeaders() : m_client.HeaderText());
    }
    void ReadyState(PluginValue& result, PluginValue&) {
        m_readyState = m_useWinHttp ? m_request.GetReadyState() : m_client.ReadyState();
        result.SetInt(m_readyState);
    }
    void Status(PluginValue& result, PluginValue&) {
        m_status = m_useWinHttp ? m_request.GetStatus() : m_client.Status();
        result.SetInt(m_status);
    }
    void StatusText(PluginValue& result, PluginValue&) {
        result.SetString(m_useWinHttp ? m_request.GetStatusText() : m_client.StatusText());
    }
    void ResponseText(PluginValue& result, PluginValue&) {
        result.SetString(m_useWinHttp ? m_request.GetResponseText() : m_client.ResponseText());
    }
    // Works in the libcurl mode. In socket mode result is left as it came in, and the same holds
    // for GetRedirectedUrl.
    void SaveResponseBody(PluginValue& result, PluginValue& args) {
        if (m_useWinHttp)
            result.SetBool(m_request.SaveResponseBody(args.GetItem(0).GetString()));
    }
    void GetRedirectedUrl(PluginValue& result, PluginValue&) {
        if (m_useWinHttp)
            result.SetString(m_request.GetRedirectUrl());
    }
    void GetLastErrorText(PluginValue& result, PluginValue&) {
        result.SetString(m_useWinHttp ? m_request.GetLastErrorText()
                                      : SocketErrorText(m_socket.LastError()));
    }

    void Connect(PluginValue& result, PluginValue& args);
    void SetSocket(PluginValue&, PluginValue& args) {
        // The mode is set directly, without SetMode, and a held socket is closed first because
        // Adopt would overwrite its handle. The error after the call is Adopt's: 0, or 10038 for a
        // handle it refused.
        m_useWinHttp = false;
        if (m_socket.Handle() >= 0)
            m_socket.Close();
        m_socket.Adopt(args.GetItem(0).GetInt());
    }
    void GetSocket(PluginValue& result, PluginValue& args) {
        if (m_useWinHttp) {
            result.SetInt(-1);
            return;
        }
        // Read before Detach, which sets it to -1. With a true argument the script takes the
        // handle over and has to see to its closing. With false the plug-in still owns it and will
        // close it on the next Reset.
        const int handle = m_socket.Handle();
        if (args.GetItem(0).GetBool())
            m_socket.Detach();
        result.SetInt(handle);
    }
    void IsConnected(PluginValue& result, PluginValue&) {
        // The mode is tested first, so in the libcurl mode the answer is false and the last socket
        // error is not touched.
        result.SetBool(!m_useWinHttp && m_socket.IsConnected());
    }
    void Close(PluginValue& result, PluginValue&) {
        if (m_useWinHttp) {
            Reset();
            result.SetBool(true);
            return;
        }
        // Socket mode does not go through Reset here, so that the result of closing can be
        // returned: false when no socket was held. The mode stays as it is.
        const bool closed = m_socket.Close();
        m_client.Clear();
        m_timeout = 0;
        result.SetBool(closed);
    }
    void SocketSend(PluginValue& result, PluginValue& args) {
        const std::string data = args.GetItem(0).GetString();
        // Nothing to send is a success even without a socket, and the last error stays what it
        // was.
        if (data.empty()) {
            result.SetBool(true);
            return;
        }
        m_socket.Send(data.data(), data.size(), kSocketWait);
        result.SetBool(m_socket.LastError() == 0);
    }
    void SocketRecv(PluginValue& result, PluginValue&) {
        bool closed = false;
        // Reads into the HTTP client's own 65,536-byte area, so one call returns at most 65,535
        // bytes. closed is not passed on: an empty text can mean nothing waiting as well as an
        // ended connection. After canRead has answered true, an empty text with error 0 points to
        // the end.
        const size_t got = m_socket.ReadAvailable(m_client.Buffer(), 65535, closed);
        result.SetString(m_client.Buffer(), static_cast<int32_t>(got));
    }
    void CanRead(PluginValue& result, PluginValue& args) {
        result.SetBool(m_socket.WaitReadable(Has(args, 0) ? args.GetItem(0).GetDouble() : 0));
    }
    void CanWrite(PluginValue& result, PluginValue& args) {
        result.SetBool(m_socket.WaitWritable(Has(args, 0) ? args.GetItem(0).GetDouble() : 0));
    }
    // This call and GetLastError read the socket's error in both modes, unlike GetLastErrorText,
    // which follows the mode.
    void GetLastErrorCode(PluginValue& result, PluginValue&) { result.SetInt(m_socket.LastError()); }
    void GetLastError(PluginValue& result, PluginValue&) {
        result.SetString(SocketErrorText(m_socket.LastError()));
    }

    bool m_useWinHttp = true;
    bool m_useIEProxy = true;
    // Goes back to 0 on every Reset, and Open begins with one, so a script sets its timeout after
    // open. Send and SendFrom take it in the libcurl mode when no time is given, while socket mode
    // falls back to kSocketWait.
    double m_timeout = 0; // seconds
    win_http_request m_request;
    // Has to stay above m_client, which keeps a reference to it: members are built in this order
    // and destroyed in reverse.
    SocketStream m_socket;
    SocketHttpClient m_client;
    int32_t m_readyState = 0;
    int32_t m_status = 0;
};

// Keeps the mode and m_useIEProxy. m_timeout is cleared in both modes, but of the two HTTP sides
// just the active one gets its start values. Callers that need the socket's last error must read
// it beforehand.
void weblink_plugin::Reset() {
    m_socket.Close(); // closing none records 10038
    m_request.Close();
    m_timeout = 0;
    if (m_useWinHttp)
        m_request.SetUseIEProxy(m_useIEProxy);
    else
        m_client.Clear();
}

void weblink_plugin::RegisterFunctions() {
    struct Entry {
        const char* name;
        Fn function;
        int32_t minimum;
        const char16_t* description = nullptr;
    };
    // Several script names may share a method, as responseText and responseBody do. The table sits
    // inside a member function because the methods it points to are private.
    static const Entry kFunctions[] = {
        {"meta get", &weblink_plugin::MetaGet, 1, u"ignore function"},
        {"meta set", &weblink_plugin::MetaSet, 2, u"ignore function"},
        {"enableTracing", &weblink_plugin::EnableTracing, 1},
        {"useActiveX", &weblink_plugin::UseExternalHttp, 0},
        {"useExternalHttp", &weblink_plugin::UseExternalHttp, 0},
        {"useIEProxy", &weblink_plugin::UseIEProxy, 1},
        {"setProxy", &weblink_plugin::SetProxy, 1},
        {"setDownloadPath", &weblink_plugin::SetDownloadPath, 1},
        {"open", &weblink_plugin::Open, -1},
        {"send", &weblink_plugin::Send, -1},
        {"sendFile", &weblink_plugin::SendFile, 1},
        {"sendGZipFile", &weblink_plugin::SendGZipFile, 1},
        {"abort", &weblink_plugin::Abort, 0},
        {"timeout", &weblink_plugin::Timeout, 0},
        {"setRequestHeader", &weblink_plugin::SetRequestHeader, 2},
        {"getResponseHeader", &weblink_plugin::GetResponseHeader, 1},
        {"getAllResponseHeaders", &weblink_plugin::GetAllResponseHeaders, 0},
        {"readyState", &weblink_plugin::ReadyState, 0},
        {"status", &weblink_plugin::Status, 0},
        {"statusText", &weblink_plugin::StatusText, 0},
        {"responseText", &weblink_plugin::ResponseText, 0},
        {"responseBody", &weblink_plugin::ResponseText, 0},
        {"saveResponseBody", &weblink_plugin::SaveResponseBody, 1},
        {"getRedirectedUrl", &weblink_plugin::GetRedirectedUrl, 0},
        {"getLastErrorText", &weblink_plugin::GetLastErrorText, 0},
        {"connect", &weblink_plugin::Connect, 1},
        {"setSocket", &weblink_plugin::SetSocket, 1},
        {"getSocket", &weblink_plugin::GetSocket, 1},
        {"isConnected", &weblink_plugin::IsConnected, 0},
        {"close", &weblink_plugin::Close, 0},
        {"socketSend", &weblink_plugin::SocketSend, 1},
        {"socketRecv", &weblink_plugin::SocketRecv, 0},
        {"canRead", &weblink_plugin::CanRead, -1},
        {"canWrite", &weblink_plugin::CanWrite, -1},
        {"getLastErrorCode", &weblink_plugin::GetLastErrorCode, 0},
        {"getLastError", &weblink_plugin::GetLastError, 0},
    };
    for (const Entry& e : kFunctions)
        AddFunction(e.name, e.function, e.minimum, e.description);
}

// Property reads and writes: the name comes off the argument list, the
// function behind the property sees the rest.
// The host's argument list is of fixed size, so the rest is a new array.
PluginValue weblink_plugin::TakeName(PluginValue& args, std::string& name) {
    name = args.GetItem(0).GetString();
    PluginValue rest;
    if (cvval_interface* array = rest.Get()) {
        array->NewArray();
        for (int32_t i = 1; i < args.GetCount(); ++i) {
            PluginValue item = args.GetItem(i);
            if (cvval_interface* value = item.Get())
                array->Push(value);
        }
    }
    return rest;
}

// A name that is not in the table leaves result untouched. Names are compared with exact case.
void weblink_plugin::MetaGet(PluginValue& result, PluginValue& nameAndArgs) {
    std::string name;
    PluginValue args = TakeName(nameAndArgs, name);
    static const std::pair<const char*, Fn> kReads[] = {
        {"readyState", &weblink_plugin::ReadyState},
        {"status", &weblink_plugin::Status},
        {"statusText", &weblink_plugin::StatusText},
        {"responseText", &weblink_plugin::ResponseText},
        {"responseBody", &weblink_plugin::ResponseText},
        {"timeout", &weblink_plugin::Timeout},
        {"redirectUrl", &weblink_plugin::GetRedirectedUrl},
    };
    // A read normally brings no further arguments, so Timeout finds none and reports the value
    // without changing it.
    for (const auto& [property, function] : kReads)
        if (name == property) {
            (this->*function)(result, args);
            return;
        }
}

void weblink_plugin::MetaSet(PluginValue& result, PluginValue& nameAndArgs) {
    std::string name;
    PluginValue args = TakeName(nameAndArgs, name);
    if (name == "timeout") {
        Timeout(result, args);
        return;
    }
    if (name == "downloadPath") {
        SetDownloadPath(result, args);
        return;
    }
    // The remaining properties are whole milliseconds for m_request, whichever mode is on. An
    // unknown name falls through and is ignored.
    const int32_t ms = args.GetItem(0).GetInt();
    if (name == "resolveTimeout")
        m_request.SetResolveTimeout(ms);
    else if (name == "connectTimeout")
        m_request.SetConnectTimeout(ms);
    else if (name == "sendTimeout")
        m_request.SetSendTimeout(ms);
    else if (name == "receiveTimeout")
        m_request.SetReceiveTimeout(ms);
}

// The reset comes first in both modes: it drops the previous answer, closes the held socket and
// sets the timeout to 0. Headers and timeout therefore have to follow open, not precede it.
void weblink_plugin::Open(PluginValue& result, PluginValue& args) {
    Reset();
    const std::string method = Text(args, 0);
    const std::string url = args.GetItem(1).GetString();
    if (m_useWinHttp) {
        const bool ok =
            m_request.Open(Upper(method), url, Text(args, 3), Text(args, 4));
        m_readyState = m_request.GetReadyState();
        result.SetBool(ok);
        return;
    }
    result.SetBool(m_client.Open(method, url));
}

// The optional second argument is in seconds, unlike timeout's milliseconds. In socket mode true
// means that a connection was made, not that the server answered well, so a script still has to
// look at readyState and status.
void weblink_plugin::Send(PluginValue& result, PluginValue& args) {
    const std::string body = Text(args, 0);
    bool ok;
    if (m_useWinHttp)
        ok = m_request.Send(body, Has(args, 1) ? args.GetItem(1).GetDouble() : m_timeout);
    else
        ok = m_client.Send(body, Has(args, 1) ? args.GetItem(1).GetDouble() : kSocketWait);
    if (!ok)
        ResetAfterFailure();
    result.SetBool(ok);
}

void weblink_plugin::SendFrom(PluginValue& result, PluginValue& args, bool gzip) {
    // Stays false in socket mode, which has no file sends: the call then takes the failure path,
    // and the held socket is closed by the reset.
    bool ok = false;
    if (m_useWinHttp) {
        const std::string path = args.GetItem(0).GetString();
        const double seconds = Has(args, 1) ? args.GetItem(1).GetDouble() : m_timeout;
        ok = gzip ? m_request.SendGZipFile(path, seconds) : m_request.SendFile(path, seconds);
    }
    if (!ok)
        ResetAfterFailure();
    result.SetBool(ok);
}

void weblink_plugin::SetRequestHeader(PluginValue& result, PluginValue& args) {
    const std::string name = args.GetItem(0).GetString();
    const std::string value = args.GetItem(1).GetString();
    // Socket mode stores the header and leaves result alone, since its client reports no outcome
    // for this.
    if (m_useWinHttp)
        result.SetBool(m_request.SetRequestHeader(name, value));
    else
        m_client.SetRequestHeader(name, value);
}

void weblink_plugin::Connect(PluginValue& result, PluginValue& args) {
    // A live connection, or the other mode, calls for a fresh start. A held socket that is not
    // connected is kept, and SocketStream::Connect decides whether it can be used again.
    if (m_useWinHttp || (m_socket.Handle() >= 0 && m_socket.IsConnected())) {
        // Set before Reset so that Reset clears the socket client and not the libcurl side.
        m_useWinHttp = false;
        Reset();
    }
    uint16_t port = Has(args, 1) ? static_cast<uint16_t>(args.GetItem(1).GetInt()) : 80;
    std::string host, path;
    // A port inside the address wins over the argument: "example.com:8080" with 90 connects to
    // 8080. Without either it is 80. The path is not needed for a raw connection.
    SplitUrl(args.GetItem(0).GetString(), host, port, path);
    sockaddr_in address;
    if (int32_t error = ResolveIPv4(host, port, address)) {
        // ResolveIPv4 does not know the socket object, so its code is stored here for getLastError
        // to find.
        m_socket.SetLastError(error);
        result.SetBool(false);
        return;
    }
    result.SetBool(m_socket.Connect(address, kSocketWait));
}

} // namespace QVB_PLUGIN

VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createweblink_plugin() {
    // No exception may leave through this exported function. Building the object allocates memory,
    // the 65,536-byte receive area included, and a failure there is answered with a null pointer.
    try {
        return new QVB_PLUGIN::weblink_plugin();
    } catch (...) {
        return nullptr;
    }
}
