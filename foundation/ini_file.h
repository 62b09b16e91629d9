#pragma once
// Keys of one section of an INI file, with UTF-8 texts. Without a file name
// the object works on the application's own profile (CAppServices).

#include "foundation/norq_string.h"

// The default that tells a missing key from a present one.
inline constexpr char QV_INIFILEERROR[] = "INIFILEERROR";

class CIniFile {
public:
    CIniFile(const CNorqString& fileName, const CNorqString& section);
    virtual ~CIniFile();

    // The key's value, or the default when the key is missing.
    virtual CNorqString ReadString(const CNorqString& key, const CNorqString& defaultValue);
    // The key's value read as a number (atoi, atof); the default when the key
    // is missing or its value is the marker text itself.
    virtual int ReadInt(const CNorqString& key, int defaultValue);
    virtual double ReadDouble(const CNorqString& key, double defaultValue);
    virtual bool WriteString(const CNorqString& key, const CNorqString& value);
    // Written as "%d" and "%f".
    virtual bool WriteInt(const CNorqString& key, int value);
    virtual bool WriteDouble(const CNorqString& key, double value);
    // Read (the value's current content is the default; the result is
    // KeyExists) or write (the result is the write's). A bool is kept as the
    // integer 0 or 1; any non-zero integer reads as true.
    virtual bool ExchangeBool(bool read, const CNorqString& key, bool& value);
    virtual bool ExchangeString(bool read, const CNorqString& key, CNorqString& value);
    virtual bool ExchangeInt(bool read, const CNorqString& key, int& value);
    virtual bool ExchangeDouble(bool read, const CNorqString& key, double& value);

    bool KeyExists(const CNorqString& key);

    const CNorqString& GetFileName() const { return m_fileName; }
    const CNorqString& GetSection() const { return m_section; }

private:
    CNorqString m_fileName;
    CNorqString m_section;
};
