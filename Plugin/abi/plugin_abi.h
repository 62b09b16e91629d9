// The binary interface between Varnel and its plug-in libraries.
//
// This is the one header a plug-in includes; it depends on nothing but the
// C and C++ standard headers for fixed-width integers. Host and plug-in are
// separate shared libraries that share no code and no heap: everything that
// crosses is an object of one of the pure abstract classes below, made by
// one module and deleted only through its own virtual destructor, so that
// memory is always freed by the module that allocated it.
//
// Layout rules (the table of virtual operations is the contract):
//   - Operations are declared in slot order. Slot 0 is GetClassName, slot 1
//     the virtual destructor (on this platform the destructor takes two
//     table entries, which follow GetClassName). New operations are only
//     ever appended, together with a version increase.
//   - Only C types cross: bool, int32_t (the interfaces' "int" and "long"),
//     uint32_t, int64_t, double, UTF-8 texts as char, UTF-16 texts as
//     char16_t, void* and interface pointers. There are no data members.
//   - No exception crosses in either direction, and no run-time type
//     information is used across modules: the receiver tests GetClassName's
//     text and then casts.
//
// Exports: a library offers each class through an unmangled creator
//     extern "C" PDL::DynamicClass* Create<class>(void);
// with default visibility (VARNEL_PLUGIN_EXPORT). Build plug-ins with
// -fvisibility=hidden and -Wl,--no-undefined: they need no host symbol.
//
// Texts:
//   - Text in: a zero-terminated text valid for the call only; the callee
//     copies what it keeps.
//   - Text out: the caller passes a buffer and its size in characters. The
//     callee copies at most size - 1 characters, always ends the buffer with
//     a zero, and answers the full length of its text, so a caller can see
//     truncation and retry with a larger buffer. A null buffer or a size of
//     0 copies nothing and still answers the full length.
//   - Version texts (operation 5) are static texts of the answering module.
//
// Ownership:
//   1. An object from a Create export belongs to whoever obtained it.
//   2. A host interface handed to a plug-in (AttachHost) belongs to the
//      plug-in from then on; it deletes it when it no longer needs it.
//   3. Every interface object answered by a host operation (storage, script
//      interface, record set, new values, copies, properties, elements) is
//      new and belongs to the caller.
//   4. Objects the host passes as arguments into a plug-in operation (the
//      result and argument values of Invoke) stay the host's.
//   5. Objects the plug-in passes as arguments into host operations stay
//      the plug-in's, except the native object of CreateObject.
#ifndef VARNEL_PLUGIN_ABI_H
#define VARNEL_PLUGIN_ABI_H

#include <cstdint>

#define VARNEL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace PDL {

// The base of every object that crosses the boundary.
class DynamicClass {
public:
    // 0: the interface name, a static text of the implementing module.
    virtual const char* GetClassName() = 0;
    // 1: deletes the object in the module that made it.
    virtual ~DynamicClass() {}
};

// The common header of the host interfaces (operations 2 to 7).
class InterfaceHeader : public DynamicClass {
public:
    virtual void Init() = 0;                                       // 2
    virtual void Shutdown() = 0;                                   // 3
    virtual void Reset() = 0;                                      // 4
    virtual const char16_t* GetInterfaceVersion() = 0;             // 5
    virtual const char16_t* GetPluginVersion(int32_t unused) = 0;  // 6
    virtual const char16_t* GetInfoText(int32_t a, int32_t b) = 0; // 7
};

} // namespace PDL

class cvval_interface;
class corvel_interface;
class qvstorage_interface;
class dbrecset_interface;
class dynamic_interface;

// One script value. Interface name "cvval_interface", no version: it
// extends DynamicClass directly, its own operations start at slot 2.
// Type word bits (TestFlags ...): 0x1 string, 0x2 number, 0x4 undefined,
// 0x8 null, 0x10 boolean, 0x100/0x200/0x400 cached text/double/integer
// forms, 0x100000 read-only. Property keys: name ids (negative, from
// corvel_interface::GetNameId) and element numbers (0, 1, ...).
class cvval_interface : public PDL::DynamicClass {
public:
    virtual cvval_interface* ChainBool(bool value) = 0;              // 2
    virtual cvval_interface* ChainDouble(double value) = 0;          // 3
    virtual cvval_interface* ChainInt64(int64_t value) = 0;          // 4
    virtual cvval_interface* ChainLong(int32_t value) = 0;           // 5
    virtual cvval_interface* ChainInt(int32_t value) = 0;            // 6
    virtual cvval_interface* ChainWString(const char16_t* text) = 0; // 7
    virtual cvval_interface* ChainString(const char* text) = 0;      // 8
    virtual void SetBool(bool value) = 0;                            // 9
    virtual void SetDouble(double value) = 0;                        // 10
    virtual void SetInt64(int64_t value) = 0;                        // 11
    virtual void SetLong(int32_t value) = 0;                         // 12
    virtual void SetInt(int32_t value) = 0;                          // 13
    // length -1: up to the terminating zero.
    virtual void SetWString(const char16_t* text, int32_t length) = 0; // 14
    virtual void SetString(const char* text, int32_t length) = 0;      // 15
    virtual void SetValue(cvval_interface* other) = 0;                 // 16
    virtual cvval_interface* Clone() = 0;                              // 17
    virtual cvval_interface* AppendString(cvval_interface* other) = 0; // 18
    // Valid until this value changes.
    virtual const char* GetString() = 0;  // 19
    virtual const char* GetString2() = 0; // 20
    // Valid until the next wide query or the value's deletion.
    virtual const char16_t* GetWString(bool convert) = 0;        // 21
    virtual int32_t GetInt() = 0;                                // 22
    virtual int32_t GetInt2() = 0;                               // 23
    virtual uint32_t GetUInt() = 0;                              // 24
    virtual uint32_t GetUInt2() = 0;                             // 25
    virtual int64_t GetInt64() = 0;                              // 26
    virtual double GetDouble() = 0;                              // 27
    virtual bool GetBool() = 0;                                  // 28
    virtual int32_t GetPropertyKey(cvval_interface* object) = 0; // 29
    virtual int32_t GetByteLength() = 0;                         // 30
    virtual int32_t GetUtf8Length(bool convert) = 0;             // 31
    virtual bool ToStringValue(cvval_interface* out) = 0;        // 32
    virtual void SetUndefined() = 0;                             // 33
    virtual void SetNull() = 0;                                  // 34
    virtual void SetNaN() = 0;                                   // 35
    virtual void SetEmptyString() = 0;                           // 36
    // 37, 38: the answer is a host pointer of no use to plug-ins.
    virtual void* NewObject(int32_t classId) = 0;                      // 37
    virtual void* NewArray() = 0;                                      // 38
    virtual void DeleteProperty(int32_t key) = 0;                      // 39
    virtual void SetProperty(int32_t key, cvval_interface* value) = 0; // 40
    virtual cvval_interface* GetProperty(int32_t key) = 0;             // 41
    virtual int32_t GetLength() = 0;                                   // 42
    virtual bool IsEmpty() = 0;                                        // 43
    virtual void Push(cvval_interface* value) = 0;                     // 44
    virtual cvval_interface* Pop() = 0;                                // 45
    virtual void Unshift(cvval_interface* value) = 0;                  // 46
    virtual cvval_interface* Shift() = 0;                              // 47
    // The key walk; 0x7fffffff when there is no such key.
    virtual int32_t FirstKey() = 0;                                      // 48
    virtual int32_t LastKey() = 0;                                       // 49
    virtual int32_t NextKey(int32_t key) = 0;                            // 50
    virtual int32_t PrevKey(int32_t key) = 0;                            // 51
    virtual int32_t TestFlags(int32_t mask) = 0;                         // 52
    virtual int32_t SetFlags(int32_t mask) = 0;                          // 53
    virtual int32_t ClearFlags(int32_t mask) = 0;                        // 54
    virtual bool IsObject() = 0;                                         // 55
    virtual bool IsArray() = 0;                                          // 56
    virtual bool IsFunction() = 0;                                       // 57
    virtual bool IsString() = 0;                                         // 58
    virtual bool IsDouble() = 0;                                         // 59
    virtual bool IsInt() = 0;                                            // 60
    virtual bool IsNonNegativeInt() = 0;                                 // 61
    virtual bool IsNumber() = 0;                                         // 62
    virtual bool IsUndefined() = 0;                                      // 63
    virtual bool IsNull() = 0;                                           // 64
    virtual bool IsNaN() = 0;                                            // 65
    virtual bool IsFinite() = 0;                                         // 66
    virtual int32_t ClassifyNonFinite() = 0;                             // 67
    virtual bool IsBool() = 0;                                           // 68
    virtual void* ToWString(bool convert) = 0;                           // 69
    virtual bool GetPropertyInto(int32_t key, cvval_interface* out) = 0; // 70
    virtual bool PopInto(cvval_interface* out) = 0;                      // 71
    virtual bool ShiftInto(cvval_interface* out) = 0;                    // 72
    virtual int32_t CopyString(char* buffer, int32_t size) = 0;          // 73
    // Writes at most count UTF-16 units, no terminating zero; answers the
    // UTF-16 length of the whole text.
    virtual int32_t ToWideBuffer(char16_t* buffer, int32_t count, bool convert) = 0; // 74
};

// Typed access to one sub-tree of the data store. "qvstorage_interface",
// version "1.01". Paths are relative to the object's root; "ROOT" among
// their first keys starts at the store's root.
class qvstorage_interface : public PDL::InterfaceHeader {
public:
    virtual bool GetBool(const char* path, bool* out) = 0;     // 8
    virtual bool GetDouble(const char* path, double* out) = 0; // 9
    virtual bool GetInt(const char* path, int32_t* out) = 0;   // 10
    // True only when the whole text fitted.
    virtual bool GetString(const char* path, char* buffer, int32_t size) = 0; // 11
    virtual bool SetBool(const char* path, bool value) = 0;                   // 12
    virtual bool SetDouble(const char* path, double value) = 0;               // 13
    virtual bool SetInt(const char* path, int32_t value) = 0;                 // 14
    virtual bool SetString(const char* path, const char* text) = 0;           // 15
    virtual bool SetAlias(const char* path, const char* target) = 0;          // 16
    virtual bool GetAlias(const char* path, char* buffer, int32_t size) = 0;  // 17
    virtual bool Delete(const char* path) = 0;                                // 18
    virtual bool Exists(const char* path) = 0;                                // 19
    virtual bool GetChildName(const char* path, int32_t index, char* buffer,
                              int32_t size) = 0;                 // 20
    virtual int32_t GetChildCount(const char* path) = 0;         // 21
    virtual bool Renumber(const char* path) = 0;                 // 22
    virtual bool Copy(const char* path, const char* target) = 0; // 23
    virtual bool Move(const char* path, const char* target) = 0; // 24
    virtual const char* GetRootPath() = 0;                       // 25
};

// One query result and the application's database registry.
// "dbrecset_interface", version "1.00". Texts with a length are taken as
// exactly that many bytes.
class dbrecset_interface : public PDL::InterfaceHeader {
public:
    // The row count; arguments holding an array fill the "?" of the SQL.
    virtual int32_t Query(const char* database, const char* sql, int32_t sqlLength,
                          cvval_interface* arguments) = 0;                             // 8
    virtual void CopyToStorage(const char* path, void* unused) = 0;                    // 9
    virtual bool IsEOF() = 0;                                                          // 10
    virtual int32_t GetRecordCount() = 0;                                              // 11
    virtual int32_t GetFieldCount() = 0;                                               // 12
    virtual int32_t GetPosition() = 0;                                                 // 13
    virtual bool HasField(const char* name, int32_t length) = 0;                       // 14
    virtual int32_t GetFieldIndex(const char* name, int32_t length) = 0;               // 15
    virtual int32_t GetFieldName(int32_t index, char* buffer, int32_t size) = 0;       // 16
    virtual void MoveFirst() = 0;                                                      // 17
    virtual void MoveNext() = 0;                                                       // 18
    virtual void Skip(int32_t count) = 0;                                              // 19
    virtual int32_t MoveTo(int32_t row) = 0;                                           // 20
    virtual int32_t MoveLast() = 0;                                                    // 21
    virtual int32_t MovePrevious() = 0;                                                // 22
    virtual bool SetFieldByIndex(int32_t index, const char* text, int32_t length) = 0; // 23
    virtual bool SetField(const char* name, int32_t nameLength, const char* text,
                          int32_t textLength) = 0;                                   // 24
    virtual bool GetBoolByIndex(int32_t index) = 0;                                  // 25
    virtual bool GetBool(const char* name, int32_t length) = 0;                      // 26
    virtual int32_t GetIntByIndex(int32_t index) = 0;                                // 27
    virtual int32_t GetInt(const char* name, int32_t length) = 0;                    // 28
    virtual double GetDoubleByIndex(int32_t index) = 0;                              // 29
    virtual double GetDouble(const char* name, int32_t length) = 0;                  // 30
    virtual int32_t GetStringByIndex(int32_t index, char* buffer, int32_t size) = 0; // 31
    virtual int32_t GetString(const char* name, int32_t nameLength, char* buffer,
                              int32_t size) = 0;                          // 32
    virtual int32_t Close() = 0;                                          // 33
    virtual bool OpenDatabase(const char* connect, const char* name) = 0; // 34
    virtual bool RemoveDatabase(const char* name) = 0;                    // 35
    virtual bool SetDriverOption(const char* name, const char* option,
                                 const char* value) = 0; // 36
    virtual int32_t GetDriverOption(const char* name, const char* option, char* buffer,
                                    int32_t size) = 0;                                 // 37
    virtual int32_t GetLastError(const char* name, char* buffer, int32_t size) = 0;    // 38
    virtual int32_t GetLastSQLState(const char* name, char* buffer, int32_t size) = 0; // 39
    virtual bool Execute(const char* database, const char* sql, int32_t sqlLength,
                         cvval_interface* arguments) = 0; // 40
};

// The script engine. "corvel_interface", version "1.06".
class corvel_interface : public PDL::InterfaceHeader {
public:
    virtual cvval_interface* CreateValue() = 0;      // 8
    virtual cvval_interface* GetPluginObject() = 0;  // 9
    virtual int32_t GetNameId(const char* name) = 0; // 10
    // Valid for the life of the process.
    virtual const char* GetName(int32_t id) = 0;                                       // 11
    virtual bool Evaluate(const char* source, cvval_interface* result, bool flag) = 0; // 12
    virtual bool RunScript(const char* name, cvval_interface* result) = 0;             // 13
    // Only "dyn_plugin" takes a native object: a dynamic_interface that the
    // new script object owns from then on (it is deleted with the object).
    virtual cvval_interface* CreateObject(int32_t classId, void* native) = 0; // 14
    // Not owned by the caller.
    virtual dynamic_interface* GetPluginInterface(cvval_interface* value) = 0;              // 15
    virtual cvval_interface* GetCurrentObject() = 0;                                        // 16
    virtual cvval_interface* GetGlobalObject() = 0;                                         // 17
    virtual cvval_interface* GetGlobalObject2() = 0;                                        // 18
    virtual cvval_interface* ObjectFromDatabase(const char* first, const char* second) = 0; // 19
    virtual bool CallFunction(cvval_interface* function, cvval_interface* result,
                              cvval_interface* arguments) = 0; // 20
};

// The root interface the host hands to a plug-in. "qvia_interface",
// version "1.02".
class qvia_interface : public PDL::InterfaceHeader {
public:
    virtual qvstorage_interface* OpenSessionStorage() = 0;                      // 8
    virtual corvel_interface* GetScriptInterface() = 0;                         // 9
    virtual bool RegisterMethodById(int32_t nameId, int32_t argumentCount) = 0; // 10
    virtual bool RegisterMethod(const char* name, int32_t argumentCount) = 0;   // 11
    virtual void SetLanguage(const char* code) = 0;                             // 12
    virtual void GetLanguage(char* buffer, int32_t size) = 0;                   // 13
    virtual void GetText(const char* text, char* buffer, int32_t size) = 0;     // 14
    virtual bool IsMetricUnits() = 0;                                           // 15
    virtual void SetMetricUnits(bool metric) = 0;                               // 16
    virtual void GetProgramDir(char* buffer, int32_t size, bool withSlash) = 0; // 17
    virtual void GetTempFileName(char* buffer, int32_t size, const char* extension,
                                 const char* folder) = 0;           // 18
    virtual void WriteLog(const char* text, bool flush) = 0;        // 19
    virtual void CloseLog() = 0;                                    // 20
    virtual qvstorage_interface* OpenStorage(const char* path) = 0; // 21
    virtual dbrecset_interface* CreateRecordSet() = 0;              // 22
    virtual int32_t GetSessionPath(char* buffer, int32_t size) = 0; // 23
    virtual int32_t GetSessionId(char* buffer, int32_t size) = 0;   // 24
};

// A script plug-in object. "dynamic_interface", version "2.0". Its slot 7
// takes one argument and its slot 8 two, unlike the host interfaces.
class dynamic_interface : public PDL::DynamicClass {
public:
    virtual void Init() = 0;                                        // 2
    virtual void Shutdown() = 0;                                    // 3
    virtual void Reset() = 0;                                       // 4
    virtual const char16_t* GetInterfaceVersion() = 0;              // 5
    virtual const char16_t* GetPluginVersion(int32_t unused) = 0;   // 6
    virtual const char16_t* GetInfoText(int32_t a) = 0;             // 7
    virtual const char16_t* GetInfoText2(int32_t a, int32_t b) = 0; // 8
    // Takes ownership of the root interface (an earlier one is deleted).
    virtual void AttachHost(qvia_interface* host) = 0; // 9
    // Runs the registered function of the name id; false for an unknown id
    // or too few arguments. result and arguments stay the host's.
    virtual bool Invoke(int32_t nameId, cvval_interface* result,
                        cvval_interface* arguments) = 0; // 10
    virtual void RegisterBaseFunctions() = 0;            // 11
    virtual void RegisterFunctions() = 0;                // 12
};

// The fixed plug-in interfaces: an archive writer, an archive reader, an
// SAP RFC client and an FTP client. Their common header holds slots 2 and
// 3 (Init, which the host calls once right after creation; slot 3 is not
// used by the host); their own operations start at slot 4. Texts are
// zero-terminated UTF-16, valid for the call only in either direction: the
// host copies a returned text at once and never frees it.
namespace PDL {

class FixedInterfaceHeader : public DynamicClass {
public:
    virtual void Init() = 0;     // 2
    virtual void Reserved() = 0; // 3
};

} // namespace PDL

// "compress_interface": writes an archive.
class compress_interface : public PDL::FixedInterfaceHeader {
public:
    virtual void CleanUp() = 0;                                                        // 4
    virtual const char16_t* GetValue(const char16_t* name) = 0;                        // 5
    virtual const char16_t* SetValue(const char16_t* name, const char16_t* value) = 0; // 6
    virtual bool Create(const char16_t* a, const char16_t* b) = 0;                     // 7
    virtual bool Close() = 0;                                                          // 8
    virtual bool SetTarget(const char16_t* target) = 0;                                // 9
    virtual bool AddFile(const char16_t* file) = 0;                                    // 10
    virtual bool AddFileAs(const char16_t* file, const char16_t* name) = 0;            // 11
    virtual bool AddFolder(const char16_t* folder, bool flag) = 0;                     // 12
    // A writable copy of at least 260 units.
    virtual bool SetType(char16_t* type) = 0;   // 13
    virtual bool SetLevel(int32_t level) = 0;   // 14
    virtual const char16_t* GetLastError() = 0; // 15
};

// "decompress_interface": reads an archive.
class decompress_interface : public PDL::FixedInterfaceHeader {
public:
    virtual void CleanUp() = 0;                                                        // 4
    virtual const char16_t* GetValue(const char16_t* name) = 0;                        // 5
    virtual const char16_t* SetValue(const char16_t* name, const char16_t* value) = 0; // 6
    virtual bool Open(const char16_t* a, const char16_t* b) = 0;                       // 7
    virtual bool Close() = 0;                                                          // 8
    virtual bool SetTarget(const char16_t* target) = 0;                                // 9
    virtual bool GetItem(int32_t index) = 0;                                           // 10
    virtual const char16_t* GetItemName() = 0;                                         // 11
    virtual const char16_t* GetItemPath() = 0;                                         // 12
    virtual int32_t GetItemSize(bool flag) = 0;                                        // 13
    virtual bool ExtractItem() = 0;                                                    // 14
    virtual bool ExtractItemTo(const char16_t* target) = 0;                            // 15
    virtual bool ExtractAllFiles() = 0;                                                // 16
    // A writable copy of at least 260 units.
    virtual bool SetType(char16_t* type) = 0;   // 17
    virtual const char16_t* GetLastError() = 0; // 18
};

// "qvsaprfc_interface": an SAP RFC client.
class qvsaprfc_interface : public PDL::FixedInterfaceHeader {
public:
    virtual bool Open(const char16_t* connection) = 0;                                    // 4
    virtual bool Close() = 0;                                                             // 5
    virtual bool IsOpen() = 0;                                                            // 6
    virtual void CleanUp() = 0;                                                           // 7
    virtual bool InitFunctionCall(const char16_t* function) = 0;                          // 8
    virtual int32_t ExecFunctionCall() = 0;                                               // 9
    virtual bool AddExportParam(const char16_t* name, const char16_t* value) = 0;         // 10
    virtual bool AddImportParam(const char16_t* a, const char16_t* b, uint32_t n) = 0;    // 11
    virtual const char16_t* GetExportParam(const char16_t* name) = 0;                     // 12
    virtual const char16_t* GetImportParam(const char16_t* name) = 0;                     // 13
    virtual bool AddExportTableFile(const char16_t* a, int32_t n, const char16_t* b) = 0; // 14
    virtual bool AddImportTableFile(const char16_t* a, int32_t n, const char16_t* b) = 0; // 15
    virtual void SetWriteFilemode(const char16_t* mode) = 0;                              // 16
    virtual void SetReadFilemode(const char16_t* mode) = 0;                               // 17
    virtual const char16_t* GetSAPInfo() = 0;                                             // 18
    virtual const char16_t* GetLastErrorTxt() = 0;                                        // 19
};

// "ftp_interface": an FTP client. Slot 36 has no script method.
class ftp_interface : public PDL::FixedInterfaceHeader {
public:
    virtual void CleanUp() = 0;                                                        // 4
    virtual const char16_t* GetValue(const char16_t* name) = 0;                        // 5
    virtual const char16_t* SetValue(const char16_t* name, const char16_t* value) = 0; // 6
    virtual bool Open(const char16_t* a, const char16_t* b, const char16_t* c) = 0;    // 7
    virtual bool OpenEx(const char16_t* a, int32_t n, const char16_t* b, const char16_t* c,
                        const char16_t* d) = 0; // 8
    virtual bool Close() = 0;                   // 9
    virtual bool SetFirewall(const char16_t* a, int32_t n, const char16_t* b, const char16_t* c,
                             const char16_t* d) = 0;                     // 10
    virtual void DisableFirewall() = 0;                                  // 11
    virtual bool IsConnected() = 0;                                      // 12
    virtual bool IsTransferringData() = 0;                               // 13
    virtual void SetResumeMode(bool on) = 0;                             // 14
    virtual void SetPassiveMode(bool on) = 0;                            // 15
    virtual void SetBinaryMode(bool on) = 0;                             // 16
    virtual const char16_t* GetDirList() = 0;                            // 17
    virtual const char16_t* GetNameList() = 0;                           // 18
    virtual bool DownloadFile(const char16_t* a, const char16_t* b) = 0; // 19
    virtual bool UploadFile(const char16_t* a, const char16_t* b) = 0;   // 20
    virtual bool RenameFile(const char16_t* a, const char16_t* b) = 0;   // 21
    virtual bool DeleteFile(const char16_t* file) = 0;                   // 22
    virtual bool DeleteDir(const char16_t* folder) = 0;                  // 23
    virtual bool MakeDir(const char16_t* folder) = 0;                    // 24
    virtual bool ChangeToParent() = 0;                                   // 25
    virtual bool ChangeDir(const char16_t* folder) = 0;                  // 26
    virtual const char16_t* GetDir() = 0;                                // 27
    virtual bool SiteParam(const char16_t* text) = 0;                    // 28
    virtual bool GetStatus(const char16_t* text) = 0;                    // 29
    virtual bool GetSystem() = 0;                                        // 30
    virtual bool Reinitialize() = 0;                                     // 31
    virtual bool Restart(int32_t offset) = 0;                            // 32
    virtual bool Abort() = 0;                                            // 33
    virtual int32_t GetFileSize(const char16_t* file) = 0;               // 34
    virtual int64_t GetFileMTime(const char16_t* file) = 0;              // 35
    virtual void Reserved36() = 0;                                       // 36
    virtual bool SetTransferMode(const char16_t* mode) = 0;              // 37
    virtual const char16_t* GetResponse() = 0;                           // 38
    virtual const char16_t* GetLastError() = 0;                          // 39
};

// The browser plug-in and the host's callback object. Window handles are
// the host toolkit's widget pointers (GtkWidget*), passed as void*; the
// context is the host's opaque pointer for one browser view, handed back in
// every callback about that view.

// "mozilla_callback_interface": made by the host and handed to the plug-in
// with browser_interface::SetCallback; the plug-in owns it from then on and
// deletes it through its destructor. Null arguments make an operation do
// nothing. The plug-in may call from any thread; the host answers on its
// GUI thread.
class mozilla_callback_interface : public PDL::DynamicClass {
public:
    virtual void OpenNewWindow(void* context) = 0;                              // 2
    virtual void CloseWindow(void* context) = 0;                                // 3
    virtual void BeforeNavigate(void* context, const char* url, const char* frame,
                                bool* cancel) = 0;                              // 4
    virtual void Log(const char* text) = 0;                                     // 5
    virtual void LogWide(const char16_t* text) = 0;                             // 6
    virtual void FinishedLoading(void* context, const char* url, const char* frame,
                                 bool* result) = 0;                             // 7
};

// "browser_interface", version "1.00": the object of a browser plug-in,
// made by its export "Create" + library name.
class browser_interface : public PDL::DynamicClass {
public:
    virtual void Init() = 0;                                                     // 2
    virtual bool Shutdown() = 0;                                                 // 3
    virtual void Reset() = 0;                                                    // 4
    virtual const char16_t* GetInterfaceVersion(int32_t unused) = 0;            // 5
    virtual const void* QueryText(int32_t unused) = 0;                          // 6
    virtual const void* QueryText2(int32_t a, int32_t b) = 0;                   // 7
    // Takes ownership of the host's root interface.
    virtual void SetHost(qvia_interface* host) = 0;                              // 8
    // Takes ownership of the callback object.
    virtual void SetCallback(mozilla_callback_interface* callback) = 0;         // 9
    // The browser window made inside parent, or null.
    virtual void* CreateView(void* parent, void* context) = 0;                   // 10
    virtual void* FindView(void* window) = 0;                                    // 11
    virtual bool CloseView(void* parent) = 0;                                    // 12
    virtual bool Navigate(void* parent, const char16_t* url) = 0;               // 13
    virtual bool ExecuteScript(void* parent, const char16_t* code) = 0;         // 14
    virtual void* FindFrameWindow(void* parent, const char16_t* name) = 0;      // 15
    virtual int32_t GetViewCount() = 0;                                          // 16
    virtual bool SaveFrameSource(void* window, const char16_t* file) = 0;       // 17
};

#endif // VARNEL_PLUGIN_ABI_H
