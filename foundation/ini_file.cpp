/*
 * Reads and writes the values of one section as text and converts numbers on the way. ReadString
 * and WriteString choose the store, the application's profile when m_fileName is empty and the
 * named file otherwise, and the other methods all go through them. The Exchange methods load or
 * save a variable by one flag, so a single list of calls can serve both directions.
 */
#include "foundation/ini_file.h"

#include "foundation/app_services.h"
#include "platform/profile_file.h"

#include <cstdlib>

CIniFile::CIniFile(const CNorqString& fileName, const CNorqString& section)
    : m_fileName(fileName), m_section(section) {}

CIniFile::~CIniFile() = default;

CNorqString CIniFile::ReadString(const CNorqString& key, const CNorqString& defaultValue) {
    if (m_fileName.empty())
        return GetApp()->GetProfileString(m_section, key, defaultValue);
    // RepairUtf8 works in place, hence the copies. WriteString repairs the names the same way, so
    // a key is looked up under the name it was stored with.
    CNorqString file = m_fileName, section = m_section, name = key;
    RepairUtf8(file);
    RepairUtf8(section);
    RepairUtf8(name);
    std::string value;
    if (!platform::ReadProfileString(file, section, name, value))
        return defaultValue;
    CNorqString out(std::move(value));
    RepairUtf8(out);
    return out;
}

bool CIniFile::KeyExists(const CNorqString& key) {
    // A stored value equal to this marker counts as a missing key.
    return ReadString(key, QV_INIFILEERROR) != QV_INIFILEERROR;
}

int CIniFile::ReadInt(const CNorqString& key, int defaultValue) {
    CNorqString text = ReadString(key, QV_INIFILEERROR);
    // Only a missing key gives the default: text without a leading number gives 0, and "12abc"
    // gives 12.
    return text == QV_INIFILEERROR ? defaultValue : atoi(text.c_str());
}

double CIniFile::ReadDouble(const CNorqString& key, double defaultValue) {
    CNorqString text = ReadString(key, QV_INIFILEERROR);
    return text == QV_INIFILEERROR ? defaultValue : atof(text.c_str());
}

bool CIniFile::WriteString(const CNorqString& key, const CNorqString& value) {
    if (m_fileName.empty())
        return GetApp()->WriteProfileString(m_section, key, value);
    CNorqString file = m_fileName, section = m_section, name = key, text = value;
    RepairUtf8(file);
    RepairUtf8(section);
    RepairUtf8(name);
    RepairUtf8(text);
    return platform::WriteProfileString(file, section, name, text);
}

bool CIniFile::WriteInt(const CNorqString& key, int value) {
    CNorqString text;
    text.Format("%d", value);
    return WriteString(key, text);
}

bool CIniFile::WriteDouble(const CNorqString& key, double value) {
    CNorqString text;
    // Six decimals are kept, so 0.1234567 is stored as 0.123457.
    text.Format("%f", value);
    return WriteString(key, text);
}

bool CIniFile::ExchangeBool(bool read, const CNorqString& key, bool& value) {
    if (!read)
        return WriteInt(key, value ? 1 : 0);
    // The present value is the default, so a missing key leaves it unchanged. The result then
    // tells whether the key exists; when writing, whether the write succeeded.
    value = ReadInt(key, value ? 1 : 0) != 0;
    return KeyExists(key);
}

bool CIniFile::ExchangeString(bool read, const CNorqString& key, CNorqString& value) {
    if (!read)
        return WriteString(key, value);
    value = ReadString(key, value);
    return KeyExists(key);
}

bool CIniFile::ExchangeInt(bool read, const CNorqString& key, int& value) {
    if (!read)
        return WriteInt(key, value);
    value = ReadInt(key, value);
    return KeyExists(key);
}

bool CIniFile::ExchangeDouble(bool read, const CNorqString& key, double& value) {
    if (!read)
        return WriteDouble(key, value);
    value = ReadDouble(key, value);
    return KeyExists(key);
}
