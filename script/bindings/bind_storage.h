// The script class Storage: a view of one sub-tree of the program-wide data
// store, its base path.
//
// new Storage(path) works on the node at the session path joined with path
// (created when missing; "ROOT" at the front reaches the store's root). The
// object keeps that node through a shared handle, so every method resolves
// only its own path below it. new Storage(path, true) works detached: on a
// private copy of the sub-tree under "CVOBJ.<table><session hash>", which
// goes with the object (or when the base changes) unless copyToStorage or
// saveXML kept it.
//
// The object answers every relative operation with false, 0, "" or
// undefined while it is not usable (its base is no map or array).
#pragma once

#include "foundation/norq_string.h"
#include "foundation/store.h"
#include "script/bindings/object_bind.h"

namespace QVB {

// The native value of a Storage object: its full base path, the absolute
// store path of its base ("" when it works on the store's root).
struct CQVSPath {
    CNorqString path;
};

class Bind_CQVSStore final : public ObjectBind {
public:
    ~Bind_CQVSStore() override;
    // Runs setBasePath with the new expression's arguments.
    bool CreateInstance(bool refill) override;

    const CNorqString& FullBasePath() const { return m_fullBase.path; }

private:
    void SetBasePath(ArgSymt& args);
    CNorqString GetBasePath();
    bool Ok();

    void Set(ArgSymt& args);
    CVVal Get(const CNorqString& path);
    bool SetString(const CNorqString& path, const CNorqString& text);
    bool SetInt(const CNorqString& path, int value);
    bool SetDouble(const CNorqString& path, double value);
    bool SetBool(const CNorqString& path, bool value);
    bool SetTechVal(ArgSymt& args);
    CNorqString GetString(const CNorqString& path);
    int GetInt(const CNorqString& path);
    double GetDouble(const CNorqString& path);
    bool GetBool(const CNorqString& path);
    CVVal GetTechVal(ArgSymt& args);

    bool Move(const CNorqString& from, const CNorqString& to);
    bool Copy(const CNorqString& from, const CNorqString& to);
    bool CopyToStorage(const CNorqString& target);
    bool Delete(const CNorqString& path);
    bool SetAlias(const CNorqString& path, const CNorqString& target);
    CNorqString GetAlias(const CNorqString& path);
    bool DeleteAlias(const CNorqString& path);
    CNorqString GetKey(const CNorqString& path, int index);
    int GetSize(const CNorqString& path);
    bool CheckExist(const CNorqString& path);
    bool ReIndexArray(const CNorqString& path);
    bool SaveXML(ArgSymt& args);
    bool LoadXML(ArgSymt& args);

    // The node relative operations act on; null while not usable.
    QVGeneralStorageMap* Node() const { return m_usable ? m_current : nullptr; }
    // The full base path names the store's root ("" or "ROOT").
    bool OnRoot() const { return QVSKeyList(m_fullBase.path.c_str()).empty(); }
    // The session path of the running script.
    CNorqString SessionPath() const;
    // The absolute store path of a path below the base.
    CNorqString BelowBase(const CNorqString& path) const;
    // Binds to the node at the full base path, created when missing.
    void Rebind();
    // Lets go of the base; a private copy is deleted from the store.
    void ReleaseBase();

    QVGeneralStorageMap* m_current = nullptr;
    bool m_usable = false;
    bool m_detached = false;
    // The full base path names the object's private copy.
    bool m_privateCopy = false;
    int m_detachedType = 0; // the store type code of the detached source
    QVSNodePtr m_handle;
    CQVSPath m_fullBase;
    CNorqString m_givenBase;
};

} // namespace QVB
