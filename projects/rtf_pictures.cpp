// Pictures in RTF templates: a placeholder whose format names a picture
// turns its value, a picture file, into an embedded picture group or a
// linked INCLUDEPICTURE field. Pictures are read, turned, flipped, inverted,
// dithered and saved with FreeImage; metafiles, which FreeImage does not
// read, are measured from their own headers.
//
// Embedded picture groups are kept out of the document: the document holds
// a reference "{docitemref#...}" and the group waits in a file of the
// temporary folder until the document is assembled or written.
#include "projects/rtf_template.h"

#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/key_hash.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "foundation/tmp_files.h"
#include "platform/lazy_library.h"
#include "platform/paths.h"

#include <FreeImage.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

// The picture library is opened by the first picture: a run that puts none
// into a document never maps it and the codec libraries it brings.
namespace {

// The library object is a function-local static, so it is made by the first call. The macros below
// and InitFreeImage share this one object.
platform::CLazyLibrary& FreeImageLibrary() {
    static platform::CLazyLibrary library("libfreeimage.so.3");
    return library;
}

} // namespace

// A call written as FreeImage_GetBPP(x) becomes a lookup in the lazy library, because a macro's
// own name is not expanded again inside its expansion. The defines must follow FreeImage.h, or
// they would rewrite its declarations. A FreeImage function newly used here needs a line of its
// own, or its call becomes an ordinary reference for the linker to resolve.
#define VARNEL_FREEIMAGE(name) VARNEL_LAZY_FUNCTION(FreeImageLibrary(), name)
#define FreeImage_ConvertTo24Bits VARNEL_FREEIMAGE(FreeImage_ConvertTo24Bits)
#define FreeImage_ConvertToGreyscale VARNEL_FREEIMAGE(FreeImage_ConvertToGreyscale)
#define FreeImage_Dither VARNEL_FREEIMAGE(FreeImage_Dither)
#define FreeImage_FIFSupportsReading VARNEL_FREEIMAGE(FreeImage_FIFSupportsReading)
#define FreeImage_FlipHorizontal VARNEL_FREEIMAGE(FreeImage_FlipHorizontal)
#define FreeImage_FlipVertical VARNEL_FREEIMAGE(FreeImage_FlipVertical)
#define FreeImage_GetBPP VARNEL_FREEIMAGE(FreeImage_GetBPP)
#define FreeImage_GetFIFFromFilename VARNEL_FREEIMAGE(FreeImage_GetFIFFromFilename)
#define FreeImage_GetFileType VARNEL_FREEIMAGE(FreeImage_GetFileType)
#define FreeImage_GetHeight VARNEL_FREEIMAGE(FreeImage_GetHeight)
#define FreeImage_GetWidth VARNEL_FREEIMAGE(FreeImage_GetWidth)
#define FreeImage_Invert VARNEL_FREEIMAGE(FreeImage_Invert)
#define FreeImage_Load VARNEL_FREEIMAGE(FreeImage_Load)
#define FreeImage_Rotate VARNEL_FREEIMAGE(FreeImage_Rotate)
#define FreeImage_Save VARNEL_FREEIMAGE(FreeImage_Save)
#define FreeImage_SetOutputMessage VARNEL_FREEIMAGE(FreeImage_SetOutputMessage)
#define FreeImage_Unload VARNEL_FREEIMAGE(FreeImage_Unload)

namespace {

constexpr size_t npos = CNorqString::npos;
const char* const kImageError = "\r\n\\par\\pard *** Image Error! ***\\par\r\n";

// Names of linked pictures are unique within the process.
std::atomic<long> g_linkedCounter{0};

// False (with a log line, once) when the library cannot be loaded.
bool InitFreeImage() {
    static std::once_flag once;
    // The Debian library initialises its plug-ins on load.
    std::call_once(once, [] {
        if (FreeImageLibrary().Load())
            FreeImage_SetOutputMessage(nullptr);
        else
            Log() << "[RTFTemplate: pictures cannot be read, the picture library cannot be loaded: "
                  << FreeImageLibrary().LastError() << "]\n";
    });
    // The block above runs once per process, so the answer comes from asking Load again, which
    // tells later callers of a failure without a second log line.
    return FreeImageLibrary().Load();
}

// An open picture, unloaded with the object.
class Picture {
public:
    // After construction Get() is null if the library, the format or the file could not be read,
    // so callers test it before any other step. Metafiles end up here too, and GetPictureHeader
    // then turns to ReadMetafileSize.
    explicit Picture(const std::string& path) {
        if (!InitFreeImage())
            return;
        m_type = FreeImage_GetFileType(path.c_str(), 0);
        // The file's content decides the format first; the extension is asked only when the
        // content is not recognised.
        if (m_type == FIF_UNKNOWN)
            m_type = FreeImage_GetFIFFromFilename(path.c_str());
        if (m_type != FIF_UNKNOWN && FreeImage_FIFSupportsReading(m_type))
            m_dib = FreeImage_Load(m_type, path.c_str(), 0);
    }
    ~Picture() {
        if (m_dib)
            FreeImage_Unload(m_dib);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    FIBITMAP* Get() const { return m_dib; }
    // This stays the format of the opened file, even after Replace has put in a picture made from
    // it.
    FREE_IMAGE_FORMAT Type() const { return m_type; }
    // A step that made a new picture replaces the old one; false when the
    // step failed.
    bool Replace(FIBITMAP* next) {
        if (!next)
            return false;
        // The object owns one bitmap at a time. Unloading a bitmap that was handed back unchanged
        // would leave m_dib pointing at freed memory.
        if (next != m_dib) {
            FreeImage_Unload(m_dib);
            m_dib = next;
        }
        return true;
    }

private:
    FREE_IMAGE_FORMAT m_type = FIF_UNKNOWN;
    FIBITMAP* m_dib = nullptr;
};

bool Contains(const CNorqString& text, const char* part) {
    return text.find(part) != npos;
}

uint32_t ReadLE32(const unsigned char* p) {
    // The top byte is widened to unsigned before its shift, as a value from 128 up would otherwise
    // run into the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int16_t ReadLE16(const unsigned char* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
// Rounds to the nearest whole number, halves away from zero; the denominator must be positive. A
// frame of 10000 (100 mm) gives 10000 * 96 = 960000, plus 1270, divided by 2540: 378 pixels.
int MulDiv(int64_t x, int64_t numerator, int64_t denominator) {
    const int64_t product = x * numerator;
    return static_cast<int>((product + (product >= 0 ? denominator / 2 : -denominator / 2)) /
                            denominator);
}

// The pixel size of an enhanced metafile (its frame in 0.01 mm) or of a
// placeable Windows metafile (its box in units of its own per inch).
bool ReadMetafileSize(const std::string& path, int& width, int& height, bool& placeableWmf) {
    unsigned char head[44] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    placeableWmf = false;
    // An enhanced metafile starts with a record of type 1 and has its signature at byte 40, so 44
    // bytes are needed before the frame at bytes 24 to 39 counts.
    if (n >= 44 && ReadLE32(head) == 1 && std::memcmp(head + 40, " EMF", 4) == 0) {
        const int32_t left = static_cast<int32_t>(ReadLE32(head + 24));
        const int32_t top = static_cast<int32_t>(ReadLE32(head + 28));
        const int32_t right = static_cast<int32_t>(ReadLE32(head + 32));
        const int32_t bottom = static_cast<int32_t>(ReadLE32(head + 36));
        // Widened before subtracting, as the difference of two 32-bit edges may not fit 32 bits. A
        // reversed frame gives a negative size, for which GetPictureHeader writes scale words
        // only.
        width = MulDiv(static_cast<int64_t>(right) - left, 96, 2540);
        height = MulDiv(static_cast<int64_t>(bottom) - top, 96, 2540);
        return true;
    }
    if (n >= 22 && ReadLE32(head) == 0x9AC6CDD7u) {
        // ReadLE16 is signed because box edges may be negative; the units per inch are not, so
        // they are cast back. Zero units are refused because they are the divisor below. A box
        // 1440 wide at 1440 units per inch gives 96 pixels.
        const int units = static_cast<uint16_t>(ReadLE16(head + 14));
        if (units == 0)
            return false;
        width = MulDiv(ReadLE16(head + 10) - ReadLE16(head + 6), 96, units);
        height = MulDiv(ReadLE16(head + 12) - ReadLE16(head + 8), 96, units);
        placeableWmf = true;
        return true;
    }
    return false;
}

// Pictures are read only below the catalogue folder, the catalogue's alias
// folders and the temporary folder, compared as real paths.
bool IsAllowedPictureSource(const std::string& path) {
    const std::string real = platform::CanonicalPath(path);
    if (real.empty())
        return false;
    std::vector<std::string> roots;
    CAppServices* app = GetApp();
    roots.push_back(app->GetProgramFolder());
    roots.push_back(app->GetTmpFiles()->GetTempDir());
    CQVSStore& store = GetGlobalStore();
    const int count = store.GetCount("CATALOG.ALIAS");
    for (int i = 0; i < count; ++i) {
        CNorqString entry, folder;
        entry.Format("CATALOG.ALIAS[%d].PATH", i);
        if (store.GetString(entry.c_str(), folder) && !folder.empty())
            roots.push_back(folder);
    }
    for (const std::string& root : roots) {
        if (root.empty())
            continue;
        std::string base = platform::CanonicalPath(root);
        if (base.empty())
            continue;
        // The closing slash makes the comparison stop at a folder boundary: "/cat/" matches
        // "/cat/a.png" but not "/cat2/a.png", which plain "/cat" would match.
        if (base.back() != '/')
            base.push_back('/');
        if (real.compare(0, base.size(), base) == 0)
            return true;
    }
    return false;
}

// In RTF a backslash starts a control word, so a path with backslashes could not stand in a field
// as it is. The parameter is a copy, and the caller's text stays unchanged.
CNorqString WithSlashes(CNorqString path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// The four backslashes in the source put two into the document, which is RTF's escape for one, so
// the field instruction ends in the switch \d. That switch keeps the picture data out of the
// document, and the field result is left empty.
CNorqString LinkedField(const CNorqString& target) {
    return "\r\n{\\field{\\*\\fldinst INCLUDEPICTURE  \"" + target +
           "\" \\\\d}{\\fldrslt {}}}\r\n";
}

} // namespace

// On entry value is the picture's path; on return it is a linked field, a "{docitemref#...}"
// reference or the image error text. The exception is an "auto" format whose file does not exist:
// the value stays as it was and the call succeeds. Options are read with blanks and tabs removed,
// so "/s 50" works like "/s50".
bool RTFTemplate::FormatPicture(CNorqString& value, const CNorqString& format) {
    CNorqString options;
    for (const char c : format)
        if (c != ' ' && c != '\t')
            options.push_back(c);
    const bool linked = format.rfind("expic", 0) == 0 || format.rfind("extpic", 0) == 0;
    const bool automatic = !linked && options.rfind("auto", 0) == 0;
    const std::string native = platform::ResolvePath(value);
    // Returns false so that the embedded branch can hand it straight on; the linked branch ignores
    // that result and reports success with the error text as its value.
    auto imageError = [&]() {
        m_rawValue = true;
        value = kImageError;
        return false;
    };

    if (linked) {
        m_rawValue = true;
        // With "/fix" the field names the path as given, apart from its slashes. Nothing is
        // entered in m_linked, so PreparePictureFolder copies no file for it.
        if (Contains(options, "/fix")) {
            value = LinkedField(WithSlashes(value));
            return true;
        }
        if (!IsAllowedPictureSource(native)) {
            Log() << "[RTFTemplate: picture outside the catalogue folders: '" << value << "']\n";
            imageError();
            return true;
        }
        CNorqString path = native;
        ApplyPictureOperations(path, options);
        // m_linked maps a source path to its file name in the picture folder, so an unchanged
        // picture used twice shares one name and one copy. An edited picture is entered under the
        // path of its temporary copy. The counter is shared by all templates because append merges
        // their maps, where separate counters could give two pictures one name.
        CNorqString& name = m_linked[path];
        if (name.empty()) {
            const size_t dot = path.rfind('.');
            const size_t slash = path.rfind('/');
            // A dot in front of the last slash belongs to a folder: "/cat/v1.2/logo" has no
            // extension.
            const CNorqString ext =
                dot == npos || (slash != npos && dot < slash) ? CNorqString() : path.substr(dot + 1);
            name.Format("_%ld.%s", ++g_linkedCounter, ext.c_str());
        }
        // The folder depends on the name of the written document, which is not known yet.
        // WriteToFile has AppendChunks put it in; getDoc leaves the mark standing.
        value = LinkedField("~~PICTUREFOLDER~~/" + name);
        return true;
    }

    if (!FileExists(native.c_str())) {
        if (automatic)
            return true;
        return imageError();
    }
    if (!IsAllowedPictureSource(native)) {
        Log() << "[RTFTemplate: picture outside the catalogue folders: '" << value << "']\n";
        return imageError();
    }
    CNorqString path = native;
    const CNorqString lowerFormat = format;
    ApplyPictureOperations(path, options);
    m_rawValue = true;
    int scale = 100;
    // Reading stops at the first character that is no digit, so "/s50/r90" gives 50.
    if (const size_t s = options.find("/s"); s != npos)
        scale = std::atoi(options.c_str() + s + 2);

    CNorqString header;
    CNorqString blip = GetPictureHeader(path, header, scale);
    bool usable = blip == "\\pngblip" || blip == "\\jpegblip" || blip == "\\emfblip" ||
                  blip == "\\wmetafile8";
    // An empty blip with a filled header means the picture was read but is neither JPEG nor PNG.
    // An empty header means it could not be read at all, so converting it is not tried.
    if (!usable && !header.empty()) {
        // Other readable pictures go in as JPEG copies.
        if (ApplyPictureOperations(path, "/24bit")) {
            // GetPictureHeader appends, so without this the group would carry the size words
            // twice.
            header.clear();
            blip = GetPictureHeader(path, header, scale);
            usable = blip == "\\jpegblip";
        }
    }
    // For "rtfpic" the text behind the first comma replaces the blip words, or nothing does if
    // there is no comma. This comes after the usable test, so the picture must still have been
    // recognised.
    if (format.rfind("rtfpic", 0) == 0) {
        const size_t comma = format.find(',');
        blip = comma == npos ? CNorqString() : CNorqString(format.substr(comma + 1));
    }
    if (!usable)
        return imageError();

    QVMemBuffer<char> buffer;
    uint32_t size = 0;
    if (!ReadFileToBuffer(path, buffer, size))
        return imageError();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(buffer.GetData());
    size_t skip = 0;
    if (blip == "\\wmetafile8" && size >= 22 && ReadLE32(data) == 0x9AC6CDD7u)
        skip = 22; // the placeable header is no part of the picture data
    CNorqString group;
    // Each data byte becomes two hex digits; the byte 0x4A is written as "4a".
    group.reserve(2 * size + 64 + header.size());
    group += "\r\n{\\pict";
    group += header;
    group += blip;
    CNorqString tag;
    tag.Format("\\bliptag%d", HashStringKey(path));
    group += tag;
    group += " \r\n";
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = skip; i < size; ++i) {
        group.push_back(kHex[data[i] >> 4]);
        group.push_back(kHex[data[i] & 15]);
    }
    group += "}\r\n";

    QVStringtable* keys = GetApp()->GetKeyRegistry();
    CNorqString reference;
    // The reference is built from the path and the format, because one picture may be used with
    // different scales or blip words. Registry numbers 26 and 7 give
    // "{docitemref#0000001a00000007}".
    reference.Format("{docitemref#%08x%08x}", static_cast<uint32_t>(keys->Intern(path)),
                     static_cast<uint32_t>(keys->Intern(lowerFormat)));
    CTmpFiles* tmp = GetApp()->GetTmpFiles();
    // The file name contains the whole reference, braces included. AppendChunks builds the same
    // name to read the group back, so the two must change together.
    const CNorqString file = tmp->GetTempDir() + "/" + reference + ".txt";
    if (WriteBufferToFile(file, group.data(), group.size()))
        tmp->AddFile(file, "DEFFSET");
    // This sum only sizes the output buffer in getDoc and WriteToFile.
    m_pictureBytes += static_cast<uint32_t>(group.size());
    // AppendChunks expands a reference only if it is in this set; other text that looks like one
    // stays as it is.
    m_references.insert(reference);
    value = reference;
    return true;
}

// On true, path names a new JPEG file holding the edited picture. On false, path is unchanged and
// the caller goes on with the original.
bool RTFTemplate::ApplyPictureOperations(CNorqString& path, const CNorqString& options) {
    CNorqString ops = options;
    // Scaling is done by header words, not on the pixels, so "/s" must not count as an operation.
    // "/s50" becomes "__50", has no slash left, and the picture keeps its own file and format.
    ops.ReplaceAll("/s", "__");
    // "/24bit" on its own forces a copy even of a picture that already has 24 bits, such as a
    // bitmap file that FormatPicture needs as JPEG.
    const bool forceCopy = ops == "/24bit";
    if (ops.find('/') == npos)
        return false;
    Picture picture(path);
    if (!picture.Get())
        return false;
    bool changed = forceCopy;
    // In these steps the call stands left of "|| changed": the other way round, an earlier change
    // would short-circuit the later operations away. A failed step leaves the picture as it was.
    if (FreeImage_GetBPP(picture.Get()) != 24)
        changed = picture.Replace(FreeImage_ConvertTo24Bits(picture.Get())) || changed;
    // "/r270" turns by 180 degrees, as catalogues have always had it.
    const double angle = Contains(ops, "/r180") || Contains(ops, "/r270") ? 180
                         : Contains(ops, "/r90")                          ? 90
                                                                          : 0;
    // FreeImage turns counter-clockwise and returns a new bitmap, while the flips and the
    // inversion below work in place and report success as a flag.
    if (angle != 0)
        changed = picture.Replace(FreeImage_Rotate(picture.Get(), angle, nullptr)) || changed;
    if (Contains(ops, "/vflip"))
        changed = FreeImage_FlipVertical(picture.Get()) || changed;
    if (Contains(ops, "/hflip"))
        changed = FreeImage_FlipHorizontal(picture.Get()) || changed;
    if (Contains(ops, "/inv"))
        changed = FreeImage_Invert(picture.Get()) || changed;
    if (Contains(ops, "/mono")) {
        // Each of these names contains "/mono", so the outer test admits them all; a plain "/mono"
        // falls through to FID_FS.
        const FREE_IMAGE_DITHER method = Contains(ops, "/monoclu16x16") ? FID_CLUSTER16x16
                                         : Contains(ops, "/monoclu8x8") ? FID_CLUSTER8x8
                                         : Contains(ops, "/monoclu6x6") ? FID_CLUSTER6x6
                                         : Contains(ops, "/monobay8x8") ? FID_BAYER8x8
                                         : Contains(ops, "/monobay4x4") ? FID_BAYER4x4
                                                                        : FID_FS;
        if (picture.Replace(FreeImage_Dither(picture.Get(), method))) {
            changed = true;
            // JPEG holds no 1-bit pictures: the dithered picture is saved as
            // 8-bit grey.
            picture.Replace(FreeImage_ConvertToGreyscale(picture.Get()));
        }
    }
    if (Contains(ops, "/gray"))
        changed = picture.Replace(FreeImage_ConvertToGreyscale(picture.Get())) || changed;
    if (!changed)
        return false;
    CNorqString copy;
    GetApp()->GetTmpFiles()->CreateTempFileName(copy, "jpg");
    if (copy.empty() || !FreeImage_Save(FIF_JPEG, picture.Get(), copy.c_str(), 0))
        return false;
    // The path changes only once the copy is saved, so a failed save leaves the caller with the
    // original picture.
    path = copy;
    return true;
}

// Appends the size and scale words to header and returns the blip word. A blip means the file can
// be embedded as it is, an empty blip with words added means it is readable but in another format,
// and an empty blip with nothing added means it is unreadable.
CNorqString RTFTemplate::GetPictureHeader(const CNorqString& path, CNorqString& header, int scale) {
    CNorqString scaleWords;
    scaleWords.Format("\\picscalex%d\\picscaley%d", scale, scale);
    if (const auto cached = m_headerCache.find(path);
        cached != m_headerCache.end() && cached->second.header.find(scaleWords) != npos) {
        header += cached->second.header;
        return cached->second.blip;
    }
    int width = 0, height = 0;
    CNorqString blip;
    {
        Picture picture(path);
        if (picture.Get()) {
            width = static_cast<int>(FreeImage_GetWidth(picture.Get()));
            height = static_cast<int>(FreeImage_GetHeight(picture.Get()));
            blip = picture.Type() == FIF_JPEG ? "\\jpegblip"
                   : picture.Type() == FIF_PNG ? "\\pngblip"
                                               : "";
        } else {
            bool wmf = false;
            if (!ReadMetafileSize(path, width, height, wmf)) {
                m_headerCache.erase(path);
                return CNorqString();
            }
            blip = wmf ? "\\wmetafile8" : "\\emfblip";
        }
    }
    // At 96 pixels per inch and 1440 twips per inch a pixel is 15 twips.
    double goalWidth = width * 15.0, goalHeight = height * 15.0;
    CNorqString made;
    if (width <= 0 || height <= 0) {
        made = scaleWords;
    } else {
        // The goal sizes must fit a signed 16-bit number. Halving them while doubling the scale
        // keeps the displayed size: 4000 x 1000 pixels give 60000 x 15000, then 30000 x 7500 at
        // scale 200 instead of 100.
        while (goalWidth >= 32767 || goalHeight >= 32767) {
            goalWidth /= 2;
            goalHeight /= 2;
            scale *= 2;
        }
        made.Format("\\picw%u\\pich%u\\picwgoal%.0f\\pichgoal%.0f\\picscalex%d\\picscaley%d",
                    static_cast<unsigned>(width), static_cast<unsigned>(height), goalWidth,
                    goalHeight, scale, scale);
    }
    m_headerCache[path] = {blip, made};
    header += made;
    return blip;
}

// WriteToFile calls this before it puts the text together, because field is what replaces the
// folder mark. "/data/offer.rtf" gives "/data/offer" for both folder and field, "out/offer.rtf"
// gives the folder "out/offer" and the field "offer", and a bare "offer.rtf" gives "rtfpics" for
// both.
bool RTFTemplate::PreparePictureFolder(const CNorqString& fileName, CNorqString& field) const {
    const CNorqString name = WithSlashes(fileName);
    const size_t slash = name.rfind('/');
    CNorqString folder;
    if (slash == npos) {
        folder = "rtfpics";
        field = folder;
    } else {
        CNorqString base = name.substr(slash + 1);
        if (const size_t dot = base.rfind('.'); dot != npos)
            base.resize(dot);
        folder = CNorqString(name.substr(0, slash)) + "/" + base;
        // The field names the folder as the document finds it: by its full
        // path, or beside a document given by a relative name.
        field = platform::IsAbsolutePath(name) ? folder : base;
    }
    const std::string native = platform::ResolvePath(folder);
    if (!FileExists(native.c_str()))
        MakeDirectoryUtf8(native.c_str());
    // Linked pictures are copied only now, at each write, so their sources, temporary copies
    // included, must exist until then. The map also holds the pictures of templates joined by
    // append.
    for (const auto& [source, file] : m_linked)
        CopyFileOverwrite(source, CNorqString(native) + "/" + file);
    return true;
}
