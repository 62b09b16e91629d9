// The host side of the plug-in interfaces (Plugin/abi/plugin_abi.h):
// the root interface, the script interface, data-store and record-set
// access, and the script value, each implemented over the engine, the data
// store and the database server of this program.
//
// Every operation catches what it could raise and answers its failure
// value, since no exception may cross into a plug-in. A script error raised
// while a plug-in called in (by a script function it called, or a value's
// text conversion) is kept pending for the calling thread and resumes its
// unwinding once the plug-in has returned to the host (CallPluginFunction).
//
// Objects handed to a plug-in are made with new here and deleted through
// their virtual destructors, which run in this module.
#pragma once

#include "Plugin/abi/plugin_abi.h"
#include "database/record_set.h"
#include "foundation/norq_string.h"
#include "foundation/store.h"
#include "script/cvval.h"

#include <memory>
#include <string>

class CCorvelEngine;

namespace QVB {

class ObjectBind;

// The text-out rule: at most size - 1 bytes of text and a zero into the
// buffer (nothing when buffer is null or size is not positive); the answer
// is the full length of the text.
int32_t CopyTextOut(const std::string& text, char* buffer, int32_t size);

// The session path of the calling thread's current executer, or "SN1" when
// the thread runs no script or its session path is empty.
CNorqString PluginSessionPath();

// The common header of the host interfaces: Init, Shutdown and Reset do
// nothing, the plug-in version and info texts are null.
template <class Interface> class HostInterface : public Interface {
public:
    void Init() override {}
    void Shutdown() override {}
    void Reset() override {}
    const char16_t* GetPluginVersion(int32_t) override { return nullptr; }
    const char16_t* GetInfoText(int32_t, int32_t) override { return nullptr; }
};

// cvval_interface: one script value.
class iCVValImpl final : public cvval_interface {
public:
    // Null, or a value holding an object that is being released, gives the
    // integer 0; otherwise a copy.
    explicit iCVValImpl(const CVVal* value);
    explicit iCVValImpl(const CVVal& value);
    ~iCVValImpl() override;

    // The host value behind an interface pointer; null for null and for any
    // object this module did not make.
    static iCVValImpl* FromInterface(cvval_interface* value);

    CVVal& Value() { return m_value; }

    const char* GetClassName() override;
    cvval_interface* ChainBool(bool value) override;
    cvval_interface* ChainDouble(double value) override;
    cvval_interface* ChainInt64(int64_t value) override;
    cvval_interface* ChainLong(int32_t value) override;
    cvval_interface* ChainInt(int32_t value) override;
    cvval_interface* ChainWString(const char16_t* text) override;
    cvval_interface* ChainString(const char* text) override;
    void SetBool(bool value) override;
    void SetDouble(double value) override;
    void SetInt64(int64_t value) override;
    void SetLong(int32_t value) override;
    void SetInt(int32_t value) override;
    void SetWString(const char16_t* text, int32_t length) override;
    void SetString(const char* text, int32_t length) override;
    void SetValue(cvval_interface* other) override;
    cvval_interface* Clone() override;
    cvval_interface* AppendString(cvval_interface* other) override;
    const char* GetString() override;
    const char* GetString2() override { return GetString(); }
    const char16_t* GetWString(bool convert) override;
    int32_t GetInt() override;
    int32_t GetInt2() override { return GetInt(); }
    uint32_t GetUInt() override;
    uint32_t GetUInt2() override { return GetUInt(); }
    int64_t GetInt64() override;
    double GetDouble() override;
    bool GetBool() override;
    int32_t GetPropertyKey(cvval_interface* object) override;
    int32_t GetByteLength() override;
    int32_t GetUtf8Length(bool convert) override;
    bool ToStringValue(cvval_interface* out) override;
    void SetUndefined() override;
    void SetNull() override;
    void SetNaN() override;
    void SetEmptyString() override;
    void* NewObject(int32_t classId) override;
    void* NewArray() override;
    void DeleteProperty(int32_t key) override;
    void SetProperty(int32_t key, cvval_interface* value) override;
    cvval_interface* GetProperty(int32_t key) override;
    int32_t GetLength() override;
    bool IsEmpty() override;
    void Push(cvval_interface* value) override;
    cvval_interface* Pop() override;
    void Unshift(cvval_interface* value) override;
    cvval_interface* Shift() override;
    int32_t FirstKey() override;
    int32_t LastKey() override;
    int32_t NextKey(int32_t key) override;
    int32_t PrevKey(int32_t key) override;
    int32_t TestFlags(int32_t mask) override;
    int32_t SetFlags(int32_t mask) override;
    int32_t ClearFlags(int32_t mask) override;
    bool IsObject() override;
    bool IsArray() override;
    bool IsFunction() override;
    bool IsString() override;
    bool IsDouble() override;
    bool IsInt() override;
    bool IsNonNegativeInt() override;
    bool IsNumber() override;
    bool IsUndefined() override;
    bool IsNull() override;
    bool IsNaN() override;
    bool IsFinite() override;
    int32_t ClassifyNonFinite() override;
    bool IsBool() override;
    void* ToWString(bool convert) override;
    bool GetPropertyInto(int32_t key, cvval_interface* out) override;
    bool PopInto(cvval_interface* out) override;
    bool ShiftInto(cvval_interface* out) override;
    int32_t CopyString(char* buffer, int32_t size) override;
    int32_t ToWideBuffer(char16_t* buffer, int32_t count, bool convert) override;

private:
    // Pops (last) or shifts (!last) an element into out; false when the
    // value holds no object or no entry. A table with named properties
    // gives up nothing and leaves out as it was.
    bool TakeElement(bool last, CVVal& out);

    CVVal m_value;
    std::unique_ptr<std::u16string> m_wide;
    // The last text answered for an object value.
    CNorqString m_text;
};

// qvstorage_interface: one sub-tree of the data store.
class iqvstorage_impl final : public HostInterface<qvstorage_interface> {
public:
    // Opens (creating) the node at the root path; "" is the store's root.
    explicit iqvstorage_impl(const CNorqString& rootPath);
    ~iqvstorage_impl() override;

    const char* GetClassName() override;
    const char16_t* GetInterfaceVersion() override;
    bool GetBool(const char* path, bool* out) override;
    bool GetDouble(const char* path, double* out) override;
    bool GetInt(const char* path, int32_t* out) override;
    bool GetString(const char* path, char* buffer, int32_t size) override;
    bool SetBool(const char* path, bool value) override;
    bool SetDouble(const char* path, double value) override;
    bool SetInt(const char* path, int32_t value) override;
    bool SetString(const char* path, const char* text) override;
    bool SetAlias(const char* path, const char* target) override;
    bool GetAlias(const char* path, char* buffer, int32_t size) override;
    bool Delete(const char* path) override;
    bool Exists(const char* path) override;
    bool GetChildName(const char* path, int32_t index, char* buffer, int32_t size) override;
    int32_t GetChildCount(const char* path) override;
    bool Renumber(const char* path) override;
    bool Copy(const char* path, const char* target) override;
    bool Move(const char* path, const char* target) override;
    const char* GetRootPath() override;

private:
    // The node a path is taken below (the store's root for a path that
    // restarts at "ROOT") and the path's keys; null when the root node
    // could not be opened.
    QVGeneralStorageMap* Resolve(const char* path, QVSKeyList& keys);
    // The keys of a path from the store's root; false for the root itself.
    bool Absolute(const char* path, QVSKeyList& keys);
    template <class T> bool GetTyped(const char* path, T* out);
    template <class T> bool SetTyped(const char* path, T value);
    template <class F> bool ReadText(const char* path, char* buffer, int32_t size, F&& read);

    CQVSStoreHandler m_handler;
    CNorqString m_rootPath;
    CNorqString m_text;
};

// dbrecset_interface: one query result of the application's databases.
class dbrecset_impl final : public HostInterface<dbrecset_interface> {
public:
    dbrecset_impl();
    ~dbrecset_impl() override;

    const char* GetClassName() override;
    const char16_t* GetInterfaceVersion() override;
    int32_t Query(const char* database, const char* sql, int32_t sqlLength,
                  cvval_interface* arguments) override;
    void CopyToStorage(const char* path, void* unused) override;
    bool IsEOF() override;
    int32_t GetRecordCount() override;
    int32_t GetFieldCount() override;
    int32_t GetPosition() override;
    bool HasField(const char* name, int32_t length) override;
    int32_t GetFieldIndex(const char* name, int32_t length) override;
    int32_t GetFieldName(int32_t index, char* buffer, int32_t size) override;
    void MoveFirst() override;
    void MoveNext() override;
    void Skip(int32_t count) override;
    int32_t MoveTo(int32_t row) override;
    int32_t MoveLast() override;
    int32_t MovePrevious() override;
    bool SetFieldByIndex(int32_t index, const char* text, int32_t length) override;
    bool SetField(const char* name, int32_t nameLength, const char* text,
                  int32_t textLength) override;
    bool GetBoolByIndex(int32_t index) override;
    bool GetBool(const char* name, int32_t length) override;
    int32_t GetIntByIndex(int32_t index) override;
    int32_t GetInt(const char* name, int32_t length) override;
    double GetDoubleByIndex(int32_t index) override;
    double GetDouble(const char* name, int32_t length) override;
    int32_t GetStringByIndex(int32_t index, char* buffer, int32_t size) override;
    int32_t GetString(const char* name, int32_t nameLength, char* buffer, int32_t size) override;
    int32_t Close() override;
    bool OpenDatabase(const char* connect, const char* name) override;
    bool RemoveDatabase(const char* name) override;
    bool SetDriverOption(const char* name, const char* option, const char* value) override;
    int32_t GetDriverOption(const char* name, const char* option, char* buffer,
                            int32_t size) override;
    int32_t GetLastError(const char* name, char* buffer, int32_t size) override;
    int32_t GetLastSQLState(const char* name, char* buffer, int32_t size) override;
    bool Execute(const char* database, const char* sql, int32_t sqlLength,
                 cvval_interface* arguments) override;

private:
    // The name as exactly length bytes; false for null or a length of 0
    // or below (the text is then left empty).
    bool TakeName(const char* name, int32_t length);

    CDBRecSet m_handle;
    CNorqString m_text;
    CNorqString m_name;
};

// corvel_interface: the script engine.
class icorvel_impl final : public HostInterface<corvel_interface> {
public:
    // binding: the plug-in's script object, or null.
    icorvel_impl(CCorvelEngine* engine, ObjectBind* binding);
    ~icorvel_impl() override;

    const char* GetClassName() override;
    const char16_t* GetInterfaceVersion() override;
    cvval_interface* CreateValue() override;
    cvval_interface* GetPluginObject() override;
    int32_t GetNameId(const char* name) override;
    const char* GetName(int32_t id) override;
    bool Evaluate(const char* source, cvval_interface* result, bool flag) override;
    bool RunScript(const char* name, cvval_interface* result) override;
    cvval_interface* CreateObject(int32_t classId, void* native) override;
    dynamic_interface* GetPluginInterface(cvval_interface* value) override;
    cvval_interface* GetCurrentObject() override;
    cvval_interface* GetGlobalObject() override;
    cvval_interface* GetGlobalObject2() override { return GetGlobalObject(); }
    cvval_interface* ObjectFromDatabase(const char* first, const char* second) override;
    bool CallFunction(cvval_interface* function, cvval_interface* result,
                      cvval_interface* arguments) override;

private:
    CCorvelEngine* m_engine;
    ObjectBind* m_binding;
};

// qvia_interface: the root interface handed to a plug-in.
class iqvia_impl final : public HostInterface<qvia_interface> {
public:
    // binding: the plug-in's script object (its methods are what the
    // plug-in registers), or null for a plug-in without one.
    explicit iqvia_impl(ObjectBind* binding);
    ~iqvia_impl() override;

    const char* GetClassName() override;
    const char16_t* GetInterfaceVersion() override;
    qvstorage_interface* OpenSessionStorage() override;
    corvel_interface* GetScriptInterface() override;
    bool RegisterMethodById(int32_t nameId, int32_t argumentCount) override;
    bool RegisterMethod(const char* name, int32_t argumentCount) override;
    void SetLanguage(const char* code) override;
    void GetLanguage(char* buffer, int32_t size) override;
    void GetText(const char* text, char* buffer, int32_t size) override;
    bool IsMetricUnits() override;
    void SetMetricUnits(bool metric) override;
    void GetProgramDir(char* buffer, int32_t size, bool withSlash) override;
    void GetTempFileName(char* buffer, int32_t size, const char* extension,
                         const char* folder) override;
    void WriteLog(const char* text, bool flush) override;
    void CloseLog() override;
    qvstorage_interface* OpenStorage(const char* path) override;
    dbrecset_interface* CreateRecordSet() override;
    int32_t GetSessionPath(char* buffer, int32_t size) override;
    int32_t GetSessionId(char* buffer, int32_t size) override;

private:
    ObjectBind* m_binding;
};

// Calls a plug-in function the way a script method of a plug-in object
// does: the argument table (a script array) and a result starting as the
// undefined constant are wrapped for the call and deleted after it. out
// receives the result when Invoke answers true, else the undefined
// constant. A script error that arose inside the call resumes here.
bool CallPluginFunction(dynamic_interface* plugin, int32_t nameId, const CVVal& arguments,
                        CVVal& out);

// The script error that a host operation caught for the calling thread,
// if any, is raised again (thrown); nothing happens without one.
void RaisePendingPluginError();
// Whether the calling thread has such an error pending.
bool HasPendingPluginError();

} // namespace QVB
