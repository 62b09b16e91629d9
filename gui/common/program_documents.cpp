// Program documents.
#include "gui/common/program_documents.h"

#include "configurator/data/data_server.h"
#include "database/data_server.h"
#include "foundation/file_utils.h"
#include "foundation/log_file.h"
#include "foundation/qv_object.h"

#include <cctype>

namespace gui {

namespace {

// Null when the data server is missing or of another type, or when it answers no object; both
// callers then return false.
IQVObject* DocumentsObject() {
    auto* server = dynamic_cast<IQVPDataServer*>(GetQVDataServer());
    return server ? server->GetCachedObject("PRGDOCS") : nullptr;
}

// Logs each refusal. The callers test for an empty id first, so an empty id fails without a log
// line.
bool Refused(const CNorqString& id) {
    if (IsSafeDocumentId(id))
        return false;
    LogPrintf(GetLogFile(), "[DRALO: refused program document id '%s']\n", id.c_str());
    return true;
}

} // namespace

bool IsSafeDocumentId(const CNorqString& id) {
    // The NUL test matters because ids are passed on through c_str(), which would end at that byte
    // and name another document.
    if (id.empty() || id.find_first_of("/\\") != CNorqString::npos ||
        id.find('\0') != CNorqString::npos || id.find("..") != CNorqString::npos)
        return false;
    // Refuses "C:x" but accepts "1:x" and "AB:x". The cast is needed because isalpha is undefined
    // for negative char values.
    return !(id.size() >= 2 && id[1] == ':' && std::isalpha(static_cast<unsigned char>(id[0])));
}

bool LoadProgramDocument(const CNorqString& id, CNorqString& out) {
    out.clear();
    if (id.empty() || Refused(id))
        return false;
    IQVObject* documents = DocumentsObject();
    if (!documents)
        return false;
    // The selection is state of the PRGDOCS object, so it must be set before the content is read.
    documents->SetValueAsString("TREECACHE.RAW", id.c_str(), nullptr);
    documents->GetValueAsString("TREECACHE.CONTENT", out, static_cast<IQVContext*>(nullptr));
    return !out.empty();
}

bool SaveProgramDocument(const CNorqString& id, const CNorqString& text) {
    if (id.empty() || text.empty() || Refused(id))
        return false;
    IQVObject* documents = DocumentsObject();
    if (!documents)
        return false;
    documents->SetValueAsString("TREECACHE.RAW", id.c_str(), nullptr);
    CNorqString folder;
    documents->GetValueAsString("TREECACHE.PATH.VALUE", folder, static_cast<IQVContext*>(nullptr));
    // An empty folder would turn the path into "/<id>.txt", at the root of the file system.
    if (folder.empty())
        return false;
    const CNorqString file = folder + "/" + id + ".txt";
    const CNorqString content = text + "\n";
    // Passes the length explicitly, so NUL bytes within the text do not cut the content short.
    return WriteBufferToFile(file, content.data(), content.size());
}

} // namespace gui
