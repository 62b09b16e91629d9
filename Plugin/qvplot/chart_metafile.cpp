// The EMF recorder on libuemf's record builders. Records are appended as
// the chart draws;
// the header's bounds (what was drawn, in device pixels) and frame (the
// same in 0.01 mm at 96 pixels per inch) are filled in when it ends. Pens,
// brushes and fonts are created when the drawing needs a different one
// and deleted when replaced, so the handle table stays small.
#include "chart_metafile.h"

extern "C" {
#include <uemf.h>
#include <uemf_utf.h>
#include <uwmf.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvplot {

namespace {

// One inch is 2540 hundredths of a millimetre and 96 pixels, so a pixel is about 26.46 units and
// pixel 48 lies at 1270.
constexpr double kHundredthsMmPerPixel = 2540.0 / 96.0;

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. NaN is the one value unequal to
// itself and becomes 0.
int32_t Round(double v) {
    if (!(v == v))
        return 0;
    return static_cast<int32_t>(std::clamp(std::lround(v), long(INT32_MIN), long(INT32_MAX)));
}

// A COLORREF keeps red in its lowest byte, so the bytes are handed over from low to high as red,
// green and blue.
U_COLORREF ToColorRef(COLORREF c) {
    return colorref3_set(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Swaps red and blue and drops the alpha: 0xFF112233 becomes 0x332211. The GDI and WMF records
// made from it are therefore opaque.
COLORREF FromArgb(uint32_t argb) {
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

// What tells one pen, brush or font from another: a recorder makes a new
// object only when the key changes.
std::string PenKey(const Pen& pen) {
    // Covers the four pen fields that the SelectPen methods read. A field they start to use must
    // be added here, or a changed pen would go unnoticed.
    return std::to_string(pen.style) + "/" + std::to_string(pen.width) + "/" +
           std::to_string(pen.colour) + "/" + std::to_string(pen.geometric);
}
std::string BrushKey(const Brush& brush) {
    // Null brushes share one key whatever their colour, since nothing is painted with it.
    return brush.null ? "null" : std::to_string(brush.colour);
}
// The escapement is part of the key because a GDI font carries its own direction: the same face at
// another angle is another object.
std::string FontKey(const Font& font, int32_t escapement) {
    return font.face + "/" + std::to_string(font.height) + "/" + std::to_string(font.weight) +
           "/" + std::to_string(font.italic) + std::to_string(font.underline) + "/" +
           std::to_string(escapement);
}
// Stores the key; true when it differs from the one before.
bool Changed(std::string& current, std::string key) {
    if (key == current)
        return false;
    // The key is stored before the caller has made the object, so a true result obliges the caller
    // to make it at once.
    current = std::move(key);
    return true;
}

// Writes the whole file or, failing that, removes what was written.
bool WriteBytes(const std::string& file, const std::string& bytes, std::string& why) {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) {
        why = "cannot write \"" + file + "\"";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Buffered bytes may reach the disk only at the close, so its result counts as well. The close
    // comes first in the condition so that it also happens after a short write.
    if (std::fclose(out) != 0 || !written) {
        std::remove(file.c_str());
        why = "cannot write \"" + file + "\"";
        return false;
    }
    return true;
}

} // namespace

// EMF+ records: type, flags, size, data size, data (little-endian).
namespace plus {

constexpr uint16_t kHeader = 0x4001, kEndOfFile = 0x4002, kGetDC = 0x4004, kObject = 0x4008,
                   kFillRects = 0x400A, kFillPolygon = 0x400C, kDrawLines = 0x400D,
                   kDrawBeziers = 0x4019, kDrawString = 0x401C, kSetWorldTransform = 0x402A,
                   kResetWorldTransform = 0x402B;
// The first field of the header data and of each object, and of the brush inside a pen.
constexpr uint32_t kVersion = 0xDBC01002u;
constexpr uint16_t kSolidColour = 0x8000; // the brush id is an ARGB colour
// Object slots: the pen, the font and the string format of the drawing.
constexpr uint8_t kPenSlot = 0, kFontSlot = 1, kFormatSlot = 2;

// Writes byte by byte, lowest first, whatever the byte order of the machine: 0x12345678 goes out
// as 78 56 34 12.
void U32(std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}
void F32(std::string& out, float v) {
    uint32_t bits;
    // Copies the bit pattern of the float; a cast would convert the value to an integer instead.
    std::memcpy(&bits, &v, 4);
    U32(out, bits);
}
// The total size includes the 12 bytes of type, flags and sizes, so a record without data has
// sizes 12 and 0. The data must already be a multiple of four bytes long; callers with UTF-16 text
// pad it first.
std::string Record(uint16_t type, uint16_t flags, const std::string& data) {
    std::string out;
    U32(out, type | (uint32_t(flags) << 16));
    U32(out, static_cast<uint32_t>(12 + data.size()));
    U32(out, static_cast<uint32_t>(data.size()));
    return out + data;
}
// The count, then x and y of each point as 32-bit floats, so positions between pixels survive here
// while the GDI records round them.
std::string Points(const std::vector<PointF>& points) {
    std::string out;
    U32(out, static_cast<uint32_t>(points.size()));
    for (const PointF& p : points) {
        F32(out, p.x);
        F32(out, p.y);
    }
    return out;
}
// A pen object of a solid colour, its width in pixels.
std::string PenObject(uint32_t argb, float width) {
    std::string data;
    U32(data, kVersion);
    U32(data, 0);     // pen type
    U32(data, 0);     // no optional data
    U32(data, 2);     // unit: pixels
    F32(data, width);
    U32(data, kVersion); // its brush: a solid colour
    U32(data, 0);
    U32(data, argb);
    // The flags hold the kind of object above the slot number: 2 for a pen, giving 0x0200. A new
    // object in a slot takes the place of the one before.
    return Record(kObject, uint16_t((2u << 8) | kPenSlot), data);
}
std::string FontObject(const Font& font, const uint16_t* face, size_t faceLength) {
    std::string data;
    U32(data, kVersion);
    // GDI allows a height of 0 (default) or below 0 (character height), while this field needs a
    // positive size: -13 gives 13 and 0 gives 11.
    F32(data, static_cast<float>(std::abs(font.height == 0 ? 11 : font.height)));
    U32(data, 2); // unit: pixels
    // Style bits are added up: weight 700 with underline gives 1 + 4 = 5. Weights below 700 count
    // as regular here, though the GDI font keeps the exact weight.
    U32(data, (font.weight >= 700 ? 1u : 0u) | (font.italic ? 2u : 0u) | (font.underline ? 4u : 0u));
    U32(data, 0);
    // Counted in UTF-16 units, not bytes, and without the padding added below.
    U32(data, static_cast<uint32_t>(faceLength));
    for (size_t k = 0; k < faceLength; ++k) {
        data.push_back(static_cast<char>(face[k] & 0xFF));
        data.push_back(static_cast<char>(face[k] >> 8));
    }
    // The fields before the name take 24 bytes, so an odd name length needs two more: 5 units make
    // 34 bytes, padded to 36.
    while (data.size() % 4)
        data.push_back('\0');
    return Record(kObject, uint16_t((6u << 8) | kFontSlot), data);
}
// The string format of every text: no flags, near alignment, no tabs.
std::string FormatObject() {
    std::string data;
    U32(data, kVersion);
    // Text passes a layout rectangle of zero width and height, so lines must not be broken to fit
    // it.
    U32(data, 0x00001000); // no wrap
    for (int k = 0; k < 5; ++k)
        U32(data, 0); // language, alignment, line alignment, digit substitution and language
    F32(data, 0);     // first tab offset
    U32(data, 0);     // hotkey prefix
    F32(data, 0);     // leading margin
    F32(data, 0);     // trailing margin
    F32(data, 1);     // tracking
    U32(data, 0);     // trimming
    U32(data, 0);     // tab stops
    U32(data, 0);     // character ranges
    return Record(kObject, uint16_t((7u << 8) | kFormatSlot), data);
}

} // namespace plus

// The recording and a mirror of what a player would have selected after the records so far. The
// drawing methods compare against that mirror and write only the changes, so a state record
// appended without updating it would make later records be left out wrongly.
struct EmfRecorder::State {
    // The records so far; the header is the first.
    std::string bytes;
    // Counts the header and the end record too; Bytes copies it into the header.
    uint32_t records = 0;
    // The handle table of libuemf, which hands out and takes back object numbers. It stays null
    // when it could not be created and is freed by the recorder's destructor.
    EMFHANDLES* eht = nullptr;
    // Once set it stays set. Drawing methods return nothing, so the caller learns of a failed
    // record only from Bytes.
    bool failed = false;
    int32_t width, height;
    // Dual recording: EMF+ records come before the GDI records of each
    // GDI+ operation; GDI operations are announced by a GetDC record.
    bool dual = false;
    // True while the last EMF+ record is a GetDC, so a run of GDI operations is announced once.
    bool inGdi = false;
    // What the EMF+ pen and font slots hold. These are kept apart from the GDI keys below because
    // the two sets of objects change independently.
    std::string plusPen, plusFont;
    // What was drawn, in device pixels.
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    // The selected objects: handle 0 means a stock object.
    uint32_t pen = 0, brush = 0, font = 0;
    // Empty at first, which no key equals, so the first use of each kind creates its object.
    std::string penKey, brushKey, fontKey;
    // Starting values that no drawing can ask for: FromArgb yields 24-bit colours and the modes
    // are never 0. The first use thus writes its record.
    uint32_t textColour = 0xFFFFFFFF, bkColour = 0xFFFFFFFF, bkMode = 0, fillMode = 0;

    // Takes ownership of a record allocated by libuemf: its bytes are copied and it is freed here,
    // so callers must not touch it afterwards. Null means the builder failed.
    void Append(char* record) {
        if (!record) {
            failed = true;
            return;
        }
        // Each EMF record states its own length in bytes, so no length has to be passed along.
        const uint32_t size = reinterpret_cast<const U_EMR*>(record)->nSize;
        bytes.append(record, size);
        ++records;
        std::free(record);
    }
    // EMF+ records in one comment record.
    void Plus(const std::string& records) {
        if (!dual)
            return;
        // The four letters mark the comment as EMF+ for a player. Several records may follow them
        // in one comment, as with a pen object and the lines drawn with it.
        const std::string data = "EMF+" + records;
        Append(U_EMRCOMMENT_set(static_cast<U_CBDATA>(data.size()), data.data()));
        // EMF+ drawing has resumed, so the next GDI operation needs a new GetDC.
        inGdi = false;
    }
    void GdiFollows() {
        if (dual && !inGdi) {
            Plus(plus::Record(plus::kGetDC, 0, ""));
            // Set after the call, because Plus has just cleared it.
            inGdi = true;
        }
    }
    // Gives the pen object record when the slot holds another pen, otherwise an empty string. The
    // caller must put the result before the record that draws, in the same or an earlier comment.
    std::string PlusPen(uint32_t argb, float width) {
        std::string key = std::to_string(argb) + "/" + std::to_string(width);
        return Changed(plusPen, std::move(key)) ? plus::PenObject(argb, width) : "";
    }
    // Widens the picture's bounds to a point with a margin for the pen: (10, 20) with grow 2
    // covers 8 to 12 across and 18 to 22 down. The starting extremes make the first point set all
    // four sides.
    void Include(int32_t x, int32_t y, int32_t grow = 0) {
        left = std::min(left, x - grow);
        top = std::min(top, y - grow);
        right = std::max(right, x + grow);
        bottom = std::max(bottom, y + grow);
    }
    // Replaces the selected object of one kind: selects the new one, then
    // deletes the old one (never a selected object).
    void Replace(uint32_t& current, uint32_t created, uint32_t stock) {
        // With created 0 the stock object is selected, which has no handle to delete later.
        Append(selectobject_set(created ? created : stock, eht));
        if (current)
            Append(deleteobject_set(&current, eht));
        // Assigned last, since the delete above still needs the old handle.
        current = created;
    }
    void SelectPen(const Pen& pen) {
        if (!Changed(penKey, PenKey(pen)))
            return;
        // A null pen has a stock object, so none is created.
        if (pen.style == 5) {
            Replace(this->pen, 0, U_NULL_PEN);
            return;
        }
        // Codes 0 to 4 are passed on as GDI pen styles; any other code draws solid.
        uint32_t style = pen.style >= 0 && pen.style <= 4 ? uint32_t(pen.style) : U_PS_SOLID;
        if (pen.geometric)
            style |= U_PS_GEOMETRIC | U_PS_ENDCAP_SQUARE;
        uint32_t handle = 0;
        // A width of 0 or less becomes 1. Only x carries the width in a logical pen.
        const U_POINT width = {std::max(pen.width, 1), 0};
        // This call fills in the handle, so it must come before Replace. The old pen is still
        // alive at that moment and is deleted once the new one is selected.
        Append(createpen_set(&handle, eht, logpen_set(style, width, ToColorRef(pen.colour))));
        Replace(this->pen, handle, U_NULL_PEN);
    }
    void SelectBrush(const Brush& brush) {
        if (!Changed(brushKey, BrushKey(brush)))
            return;
        if (brush.null) {
            Replace(this->brush, 0, U_NULL_BRUSH);
            return;
        }
        uint32_t handle = 0;
        Append(createbrushindirect_set(&handle, eht,
                                       logbrush_set(U_BS_SOLID, ToColorRef(brush.colour), 0)));
        Replace(this->brush, handle, U_NULL_BRUSH);
    }
    void SelectFont(const Font& font, int32_t escapement) {
        if (!Changed(fontKey, FontKey(font, escapement)))
            return;
        uint16_t face[U_LF_FACESIZE] = {0};
        if (uint16_t* wide = U_Utf8ToUtf16le(font.face.c_str(), 0, nullptr)) {
            // Stops one short of the array, so the last element stays 0 and ends the name: at most
            // 31 UTF-16 units are kept. If the conversion fails the name stays empty.
            for (size_t k = 0; k + 1 < U_LF_FACESIZE && wide[k]; ++k)
                face[k] = wide[k];
            std::free(wide);
        }
        // The angle is given twice, for the line of text and for the single characters, so both
        // turn together. It is in tenths of a degree.
        U_LOGFONT lf = logfont_set(font.height, 0, escapement, escapement, font.weight,
                                   font.italic, font.underline, 0, U_ANSI_CHARSET,
                                   U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY,
                                   U_FF_SWISS, face);
        uint32_t handle = 0;
        Append(extcreatefontindirectw_set(&handle, eht, reinterpret_cast<const char*>(&lf),
                                          nullptr));
        Replace(this->font, handle, U_DEFAULT_GUI_FONT);
    }
    void SetFillMode(FillMode mode) {
        const uint32_t m = mode == FillMode::Winding ? U_WINDING : U_ALTERNATE;
        // Polygons of equal fill mode in a row share one mode record.
        if (m != fillMode)
            Append(U_EMRSETPOLYFILLMODE_set(m));
        fillMode = m;
    }
    void Box(char* (*make)(const U_RECTL), const Pen& pen, const Brush& brush, const RECT& r) {
        SelectPen(pen);
        SelectBrush(brush);
        Append(make({r.left, r.top, r.right, r.bottom}));
        Include(r.left, r.top);
        // GDI excludes the right and bottom edge, so a box from 10 to 20 covers pixels 10 to 19.
        Include(r.right - 1, r.bottom - 1);
    }
    void Points(char* (*make)(const U_RECTL, const uint32_t, const U_POINTL*),
                const std::vector<PointF>& points, int32_t grow) {
        std::vector<U_POINTL> pts;
        for (const PointF& p : points)
            pts.push_back(point32_set(Round(p.x), Round(p.y)));
        // Once rounded, the points go through the integer overload below, which does the bounds
        // for both.
        Points(make, pts, grow);
    }
    // A polyline, polygon or Bezier record of 32-bit points.
    void Points(char* (*make)(const U_RECTL, const uint32_t, const U_POINTL*),
                const std::vector<U_POINTL>& points, int32_t grow) {
        if (points.empty())
            return;
        // These bounds belong to the single record and enclose the bare points; grow widens only
        // the bounds of the whole picture.
        U_RECTL bounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const U_POINTL& p : points) {
            bounds.left = std::min(bounds.left, p.x);
            bounds.top = std::min(bounds.top, p.y);
            bounds.right = std::max(bounds.right, p.x);
            bounds.bottom = std::max(bounds.bottom, p.y);
            Include(p.x, p.y, grow);
        }
        Append(make(bounds, static_cast<uint32_t>(points.size()), points.data()));
    }
};

EmfRecorder::EmfRecorder(int32_t width, int32_t height, bool dual)
    : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.width = width;
    s.height = height;
    s.dual = dual;
    // Anything but 0 is a failure. No header is written then, and Bytes reports it.
    if (emf_htable_create(128, 128, &s.eht) != 0) {
        s.failed = true;
        return;
    }
    const U_RECTL none = {0, 0, 0, 0};
    const U_SIZEL device = sizel_set(width, height);
    // The size of the reference device at 96 pixels per inch: 960 pixels give 254 mm.
    const U_SIZEL millimetres = sizel_set(Round(width * 25.4 / 96), Round(height * 25.4 / 96));
    // Must be the first record, since Bytes overlays the header on the start of the buffer. The
    // empty rectangles and the counts are placeholders until then.
    s.Append(U_EMRHEADER_set(none, none, nullptr, 0, nullptr, device, millimetres, 0));
    if (dual) {
        std::string data;
        plus::U32(data, plus::kVersion);
        plus::U32(data, 1); // recorded for a video display
        plus::U32(data, 96);
        plus::U32(data, 96);
        // Comes before all other EMF+ records. The string format is stored here once, and each
        // later DrawString refers to its slot.
        s.Plus(plus::Record(plus::kHeader, 1, data) + plus::FormatObject()); // 1: dual
    }
    // One logical unit is one pixel, so coordinates go into the records unscaled.
    s.Append(U_EMRSETMAPMODE_set(U_MM_TEXT));
    // Makes the position of a text its top left corner, on which the box computed in Text relies.
    s.Append(U_EMRSETTEXTALIGN_set(U_TA_TOP | U_TA_LEFT));
}

EmfRecorder::~EmfRecorder() {
    if (m_state->eht)
        emf_htable_free(&m_state->eht);
}

bool EmfRecorder::Finish(const std::string& file, std::string& why) {
    std::string bytes;
    // The file is opened only after the bytes are complete, so a failed recording leaves an
    // existing file alone.
    return Bytes(bytes, why) && WriteBytes(file, bytes, why);
}

// Ends the recording and moves it out, so it works once: afterwards the buffer is empty and a
// second call returns false. Nothing may be drawn after it.
bool EmfRecorder::Bytes(std::string& out, std::string& why) {
    State& s = *m_state;
    if (!s.eht || s.bytes.empty()) {
        why = "no memory for the metafile";
        return false;
    }
    // Puts stock objects back so that the last pen, brush and font can be deleted before the
    // recording ends.
    s.Replace(s.pen, 0, U_BLACK_PEN);
    s.Replace(s.brush, 0, U_WHITE_BRUSH);
    s.Replace(s.font, 0, U_DEFAULT_GUI_FONT);
    // Has to precede the EMF end record, after which a player reads nothing more.
    s.Plus(plus::Record(plus::kEndOfFile, 0, ""));
    EMFTRACK track{};
    s.Append(U_EMREOF_set(0, nullptr, &track));
    // Tested after the last Append, so it covers the closing records too.
    if (s.failed) {
        why = "metafile records could not be made";
        return false;
    }
    // Taken only now, because each Append may move the buffer and leave an earlier pointer
    // dangling.
    auto* header = reinterpret_cast<U_EMRHEADER*>(s.bytes.data());
    header->nBytes = static_cast<uint32_t>(s.bytes.size());
    header->nRecords = s.records;
    // One more than the highest handle used, since handle 0 is reserved and counts as well.
    header->nHandles = static_cast<uint16_t>(s.eht->peak + 1);
    // Holds only if something was included, as right starts below left. The frame is the bounds in
    // other units: a right edge of 96 gives 2540.
    if (s.right >= s.left) {
        header->rclBounds = {s.left, s.top, s.right, s.bottom};
        header->rclFrame = {Round(s.left * kHundredthsMmPerPixel), Round(s.top * kHundredthsMmPerPixel),
                            Round(s.right * kHundredthsMmPerPixel),
                            Round(s.bottom * kHundredthsMmPerPixel)};
    } else {
        header->rclBounds = {0, 0, -1, -1}; // nothing drawn
        header->rclFrame = {0, 0, -1, -1};
    }
    out = std::move(s.bytes);
    // A moved-from string has no defined content; clearing it makes the emptiness test above
    // reliable.
    s.bytes.clear();
    return true;
}

void EmfRecorder::Line(const Pen& pen, POINT from, POINT to) {
    State& s = *m_state;
    // Comes before the pen is selected, so that the object records also follow the GetDC.
    s.GdiFollows();
    s.SelectPen(pen);
    // A line record holds only its end and starts at the current position, hence the move.
    s.Append(U_EMRMOVETOEX_set(point32_set(from.x, from.y)));
    s.Append(U_EMRLINETO_set(point32_set(to.x, to.y)));
    // Half the pen lies on either side of the line: width 5 adds 2 pixels.
    const int32_t grow = pen.width / 2;
    s.Include(from.x, from.y, grow);
    s.Include(to.x, to.y, grow);
}

void EmfRecorder::Polygon(const Pen& pen, const Brush& brush, FillMode mode,
                          const std::vector<POINT>& points) {
    State& s = *m_state;
    s.GdiFollows();
    s.SelectPen(pen);
    s.SelectBrush(brush);
    s.SetFillMode(mode);
    std::vector<U_POINTL> pts;
    for (const POINT& p : points)
        pts.push_back(point32_set(p.x, p.y));
    s.Points(U_EMRPOLYGON_set, pts, pen.width / 2);
}

void EmfRecorder::Rectangle(const Pen& pen, const Brush& brush, const RECT& r) {
    m_state->GdiFollows();
    m_state->Box(U_EMRRECTANGLE_set, pen, brush, r);
}

void EmfRecorder::Ellipse(const Pen& pen, const Brush& brush, const RECT& r) {
    m_state->GdiFollows();
    m_state->Box(U_EMRELLIPSE_set, pen, brush, r);
}

// A filled rectangle without outline: GDI's Rectangle with the null pen
// leaves out the right and bottom edge, hence one pixel more.
void EmfRecorder::FillRect(const RECT& r, COLORREF colour) {
    State& s = *m_state;
    s.GdiFollows();
    s.SelectPen(Pen{5, 1, 0, false, {}});
    s.SelectBrush(Brush{false, colour});
    // A rectangle from 0 to 10 is written as 0 to 11, paints pixels 0 to 9 and is included as 0 to
    // 9.
    s.Append(U_EMRRECTANGLE_set({r.left, r.top, r.right + 1, r.bottom + 1}));
    s.Include(r.left, r.top);
    s.Include(r.right - 1, r.bottom - 1);
}

void EmfRecorder::FillPolygonF(const std::vector<PointF>& points, uint32_t argb) {
    State& s = *m_state;
    std::string data;
    plus::U32(data, argb);
    // The GDI records below repeat this fill for players without EMF+. GdiFollows is not called,
    // as a GetDC would declare them a drawing of their own and the polygon would appear twice.
    s.Plus(plus::Record(plus::kFillPolygon, plus::kSolidColour, data + plus::Points(points)));
    s.SelectPen(Pen{5, 1, 0, false, {}});
    s.SelectBrush(Brush{false, FromArgb(argb)});
    s.SetFillMode(FillMode::Alternate);
    s.Points(U_EMRPOLYGON_set, points, 0);
}

void EmfRecorder::LinesF(const std::vector<PointF>& points, uint32_t argb, float width) {
    State& s = *m_state;
    // The pen object, if one is needed, goes ahead of the lines in the same comment.
    s.Plus(s.PlusPen(argb, width) +
           plus::Record(plus::kDrawLines, plus::kPenSlot, plus::Points(points)));
    // The fallback needs a whole width of at least 1: 0.4 gives 1 and 2.5 gives 3, while the EMF+
    // pen keeps the fraction.
    const int32_t w = std::max(1, Round(width));
    s.SelectPen(Pen{0, w, FromArgb(argb), w > 1, {}});
    s.Points(U_EMRPOLYLINE_set, points, w / 2);
}

void EmfRecorder::BezierF(const std::vector<PointF>& points, uint32_t argb, float width) {
    State& s = *m_state;
    s.Plus(s.PlusPen(argb, width) +
           plus::Record(plus::kDrawBeziers, plus::kPenSlot, plus::Points(points)));
    const int32_t w = std::max(1, Round(width));
    s.SelectPen(Pen{0, w, FromArgb(argb), w > 1, {}});
    // The control points are included in the bounds as well. A Bezier curve stays within the hull
    // of its points, so the bounds may be too wide but never cut the curve.
    s.Points(U_EMRPOLYBEZIER_set, points, w / 2);
}

void EmfRecorder::FillRectF(float x, float y, float w, float h, uint32_t argb) {
    State& s = *m_state;
    std::string data;
    plus::U32(data, argb);
    // The number of rectangles in the record.
    plus::U32(data, 1);
    for (float v : {x, y, w, h})
        plus::F32(data, v);
    s.Plus(plus::Record(plus::kFillRects, plus::kSolidColour, data));
    const bool gdi = s.inGdi;
    // In a dual recording FillRect would otherwise write a GetDC first, and the rectangle would be
    // drawn by both kinds of player records.
    s.inGdi = true; // its fallback is no GDI operation of its own
    // The far edges are rounded as sums, so rectangles that share an edge also meet in pixels: x
    // 0.6 and w 1.6 give 1 to 2, and a neighbour starting at 2.2 begins at 2.
    FillRect(RECT{Round(x), Round(y), Round(x + w), Round(y + h)}, FromArgb(argb));
    // After Plus in a dual recording the saved value is false, so the next true GDI operation
    // writes its GetDC.
    s.inGdi = gdi && s.inGdi;
}

void EmfRecorder::Text(const std::string& text, const Font& font, double x, double y,
                       double angle, int32_t width, int32_t height, uint32_t textArgb,
                       uint32_t bkArgb, bool plus) {
    State& s = *m_state;
    size_t length = 0;
    uint16_t* wide = U_Utf8ToUtf16le(text.c_str(), 0, &length);
    // Text that cannot be converted or has no characters leaves no record. Freeing null does
    // nothing, so both cases share this exit.
    if (!wide || length == 0) {
        std::free(wide);
        return;
    }
    // Radians to tenths of a degree, counter-clockwise: a quarter turn gives 900.
    const int32_t escapement = Round(angle * 1800.0 / M_PI);
    if (plus && s.dual) {
        std::string records;
        uint16_t face[U_LF_FACESIZE] = {0};
        size_t faceLength = 0;
        if (uint16_t* w = U_Utf8ToUtf16le(font.face.c_str(), 0, nullptr)) {
            for (; faceLength + 1 < U_LF_FACESIZE && w[faceLength]; ++faceLength)
                face[faceLength] = w[faceLength];
            std::free(w);
        }
        // The angle is left out of this key, since the world transform turns the text and one font
        // object serves all directions.
        if (Changed(s.plusFont, FontKey(font, 0)))
            records += plus::FontObject(font, face, faceLength);
        // A turned text: drawn at the origin of a world turned about its corner.
        const bool turned = angle != 0;
        if (turned) {
            std::string m;
            const float c = float(std::cos(angle)), sn = float(std::sin(angle));
            // Maps a point (px, py) to (x + px*c + py*sn, y - px*sn + py*c), as the corners are
            // turned further down. At a quarter turn (10, 0) lands at (x, y - 10), upwards because
            // y grows downwards.
            for (float v : {c, -sn, sn, c, float(x), float(y)})
                plus::F32(m, v);
            records += plus::Record(plus::kSetWorldTransform, 0, m);
        }
        std::string data;
        plus::U32(data, textArgb);
        plus::U32(data, plus::kFormatSlot);
        plus::U32(data, static_cast<uint32_t>(length));
        // The transform already moves a turned text to (x, y), so its own position must be the
        // origin or the offset would count twice.
        for (float v : {turned ? 0.0f : float(x), turned ? 0.0f : float(y), 0.0f, 0.0f})
            plus::F32(data, v);
        for (size_t k = 0; k < length; ++k) {
            data.push_back(static_cast<char>(wide[k] & 0xFF));
            data.push_back(static_cast<char>(wide[k] >> 8));
        }
        // An odd number of UTF-16 units leaves two bytes to fill; the length field above keeps the
        // true count.
        while (data.size() % 4)
            data.push_back('\0');
        records += plus::Record(plus::kDrawString, uint16_t(plus::kSolidColour | plus::kFontSlot), data);
        // The transform stays in force until reset, so without this the following EMF+ drawing
        // would be turned too.
        if (turned)
            records += plus::Record(plus::kResetWorldTransform, 0, "");
        s.Plus(records);
    } else {
        // Plain GDI text in a dual recording, announced as such. In a recording without EMF+ this
        // does nothing.
        s.GdiFollows();
    }
    s.SelectFont(font, escapement);
    const uint32_t colour = FromArgb(textArgb);
    if (colour != s.textColour)
        s.Append(U_EMRSETTEXTCOLOR_set(ToColorRef(colour)));
    s.textColour = colour;
    // Only a background alpha of 0 means transparent; any other value paints the full colour.
    const uint32_t mode = (bkArgb >> 24) ? U_OPAQUE : U_TRANSPARENT;
    if (mode != s.bkMode)
        s.Append(U_EMRSETBKMODE_set(mode));
    s.bkMode = mode;
    // The colour is tracked only while opaque, because a transparent text does not use it and a
    // record would be wasted.
    if (mode == U_OPAQUE && FromArgb(bkArgb) != s.bkColour) {
        s.bkColour = FromArgb(bkArgb);
        s.Append(U_EMRSETBKCOLOR_set(ToColorRef(s.bkColour)));
    }
    // Even advances over the text's measured width.
    std::vector<uint32_t> dx(length, length ? uint32_t(std::max(width, 0)) / uint32_t(length) : 0);
    const int32_t px = Round(x), py = Round(y);
    // The text's box, turned about its corner.
    const double c = std::cos(angle), sn = std::sin(angle);
    const double corners[4][2] = {{0, 0}, {double(width), 0}, {0, double(height)},
                                  {double(width), double(height)}};
    U_RECTL bounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& k : corners) {
        // A text 40 wide and 10 high at (100, 100), turned a quarter, has corners (100, 100),
        // (100, 60), (110, 100) and (110, 60), so it covers 100 to 110 across and 60 to 100 down.
        const int32_t cx = Round(x + k[0] * c + k[1] * sn);
        const int32_t cy = Round(y - k[0] * sn + k[1] * c);
        bounds.left = std::min(bounds.left, cx);
        bounds.top = std::min(bounds.top, cy);
        bounds.right = std::max(bounds.right, cx);
        bounds.bottom = std::max(bounds.bottom, cy);
        s.Include(cx, cy);
    }
    const U_RECTL noClip = {0, 0, -1, -1};
    // The 2 is the size of a character in bytes. The characters and advances end up in the new
    // block, so the converted text can be freed right after.
    char* emrtext = emrtext_set(point32_set(px, py), static_cast<U_NUM_STR>(length), 2, wide,
                                U_ETO_NONE, noClip, dx.data());
    std::free(wide);
    if (!emrtext) {
        s.failed = true;
        return;
    }
    s.Append(U_EMREXTTEXTOUTW_set(bounds, U_GM_COMPATIBLE, 1.0f, 1.0f,
                                  reinterpret_cast<PU_EMRTEXT>(emrtext)));
    // Append frees the finished record but not this block, which was only its input.
    std::free(emrtext);
}


// --- WMF -------------------------------------------------------------------

namespace {

// WMF coordinates have 16 bits. Clamping keeps far points on their own side: 40000 becomes 32767,
// where a plain cast would wrap to -25536.
int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
U_POINT16 P16(int32_t x, int32_t y) { return point16_set(Clamp16(x), Clamp16(y)); }

void PutU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, uint32_t v) {
    PutU16(out, static_cast<uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}

// Latin-1 for the 8-bit text records: other characters become "?".
std::string ToLatin1(const std::string& utf8) {
    std::string out;
    for (size_t k = 0; k < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[k]);
        uint32_t code = c;
        // The leading bits of the first byte give the length of a UTF-8 sequence. A byte that can
        // start none counts as a character of its own.
        size_t length = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 1;
        if (length > 1 && k + length <= utf8.size()) {
            // Keeps the payload bits of the first byte, then adds six from each following one: C3
            // A9 gives 3, then 3 * 64 + 0x29 = 0xE9, which fits one byte. E2 82 AC gives 0x20AC
            // and becomes a question mark.
            code = c & (0x7F >> length);
            for (size_t j = 1; j < length; ++j)
                code = (code << 6) | (static_cast<unsigned char>(utf8[k + j]) & 0x3F);
        } else if (length > 1) {
            // A sequence cut off by the end of the string is consumed whole and gives a single
            // question mark, without reading past the end.
            length = utf8.size() - k;
            code = '?';
        }
        out.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
        k += length;
    }
    return out;
}

} // namespace

// The WMF counterpart of the EMF state, with the same mirror of selected objects and modes. It
// collects no bounds, as the header that Finish writes has no field for them.
struct WmfRecorder::State {
    std::string records; // the drawing records, after the map mode
    // The size of the largest record in 16-bit words, which the file header has to state.
    uint32_t maxRecord = 0;
    WMFHANDLES* wht = nullptr;
    bool failed = false;
    int32_t width, height;
    uint32_t pen = 0, brush = 0, font = 0;
    // In WMF handle 0 can be a real object, so whether something is selected needs a flag of its
    // own.
    bool penSet = false, brushSet = false, fontSet = false;
    std::string penKey, brushKey, fontKey;
    uint32_t textColour = 0xFFFFFFFF, bkColour = 0xFFFFFFFF, bkMode = 0, fillMode = 0;

    void Append(char* record) {
        if (!record) {
            failed = true;
            return;
        }
        const auto* head = reinterpret_cast<const U_METARECORD*>(record);
        // WMF records give their size in 16-bit words, stored as a low and a high half, hence the
        // factor of two for bytes.
        const uint32_t words = head->Size16_4[0] | (uint32_t(head->Size16_4[1]) << 16);
        records.append(record, size_t(words) * 2);
        maxRecord = std::max(maxRecord, words);
        std::free(record);
    }
    // WMF has no stock objects: the new object is selected, then the old
    // one deleted.
    void Replace(uint32_t& current, bool& set, uint32_t created) {
        Append(wselectobject_set(created, wht));
        if (set)
            Append(wdeleteobject_set(&current, wht));
        current = created;
        set = true;
    }
    void SelectPen(const Pen& pen) {
        if (!Changed(penKey, PenKey(pen)))
            return;
        // Style 5 is let through here, unlike in the EMF recorder: with no stock pen to select,
        // the null pen is an object like the others.
        const uint16_t style = pen.style >= 0 && pen.style <= 5 ? uint16_t(pen.style) : U_PS_SOLID;
        uint32_t handle = 0;
        Append(wcreatepenindirect_set(
            &handle, wht,
            U_PEN_set(style, static_cast<uint16_t>(std::clamp(pen.width, 1, 32767)),
                      ToColorRef(pen.colour))));
        Replace(this->pen, penSet, handle);
    }
    void SelectBrush(const Brush& brush) {
        if (!Changed(brushKey, BrushKey(brush)))
            return;
        uint32_t handle = 0;
        Append(wcreatebrushindirect_set(
            &handle, wht,
            U_WLOGBRUSH_set(brush.null ? U_BS_NULL : U_BS_SOLID, ToColorRef(brush.colour), 0)));
        Replace(this->brush, brushSet, handle);
    }
    void SelectFont(const Font& font, int32_t escapement) {
        if (!Changed(fontKey, FontKey(font, escapement)))
            return;
        // Cut after the conversion, when each character is one byte, so no character is split.
        std::string face = ToLatin1(font.face).substr(0, 31);
        U_FONT* uf = U_FONT_set(Clamp16(font.height), 0, Clamp16(escapement), Clamp16(escapement),
                                Clamp16(font.weight), font.italic, font.underline, 0,
                                U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS,
                                U_DEFAULT_QUALITY, U_FF_SWISS, face.data());
        if (!uf) {
            failed = true;
            return;
        }
        uint32_t handle = 0;
        Append(wcreatefontindirect_set(&handle, wht, uf));
        // The font description is only input to the record, so it is freed here and not by Append.
        std::free(uf);
        Replace(this->font, fontSet, handle);
    }
    void SetFillMode(FillMode mode) {
        const uint32_t m = mode == FillMode::Winding ? U_WINDING : U_ALTERNATE;
        if (m != fillMode)
            Append(U_WMRSETPOLYFILLMODE_set(static_cast<uint16_t>(m)));
        fillMode = m;
    }
    void Box(char* (*make)(U_RECT16), const Pen& pen, const Brush& brush, const RECT& r) {
        SelectPen(pen);
        SelectBrush(brush);
        Append(make(U_RECT16_set(P16(r.left, r.top), P16(r.right, r.bottom))));
    }
    void Points(char* (*make)(uint16_t, const U_POINT16*), const std::vector<PointF>& points) {
        std::vector<U_POINT16> pts;
        for (const PointF& p : points)
            pts.push_back(P16(Round(p.x), Round(p.y)));
        Points(make, pts);
    }
    void Points(char* (*make)(uint16_t, const U_POINT16*), const std::vector<U_POINT16>& points) {
        // A record holds at most 65535 points; longer runs are cut.
        if (points.empty())
            return;
        const size_t n = std::min<size_t>(points.size(), 65535);
        Append(make(static_cast<uint16_t>(n), points.data()));
    }
};

// Keeps two recordings of the same drawing: its own WMF records and those of m_emf, which gets
// each operation as well. Finish embeds the second in the first.
WmfRecorder::WmfRecorder(int32_t width, int32_t height)
    : m_state(std::make_unique<State>()), m_emf(width, height) {
    State& s = *m_state;
    s.width = width;
    s.height = height;
    if (wmf_htable_create(64, 64, &s.wht) != 0) {
        s.failed = true;
        return;
    }
    // The device pixels as the logical space of the picture.
    s.Append(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC));
    s.Append(U_WMRSETWINDOWORG_set(P16(0, 0)));
    // The window has the size of the picture, so a player can map it onto an output area of any
    // size and proportion.
    s.Append(U_WMRSETWINDOWEXT_set(P16(width, height)));
    s.Append(U_WMRSETTEXTALIGN_set(U_TA_TOP | U_TA_LEFT));
}

WmfRecorder::~WmfRecorder() {
    if (m_state->wht)
        wmf_htable_free(&m_state->wht);
}

bool WmfRecorder::Finish(const std::string& file, std::string& why) {
    State& s = *m_state;
    std::string emf;
    // This ends the inner recording, so Finish can succeed only once. It runs first, before
    // anything is added to the WMF records.
    if (!m_emf.Bytes(emf, why))
        return false;
    if (!s.wht) {
        why = "no memory for the metafile";
        return false;
    }
    s.Append(U_WMREOF_set());
    if (s.failed) {
        why = "metafile records could not be made";
        return false;
    }
    // The EMF of the same paint, embedded in comment records of at most
    // 8192 bytes each.
    constexpr size_t kChunk = 8192;
    // All 16-bit words of the EMF combined by exclusive or. The comments carry the complement, so
    // a reader that adds it to the combination gets 0xFFFF.
    uint16_t xorWords = 0;
    for (size_t k = 0; k + 1 < emf.size(); k += 2)
        xorWords ^= static_cast<uint16_t>(static_cast<unsigned char>(emf[k]) |
                                          (static_cast<unsigned char>(emf[k + 1]) << 8));
    // Rounded up: 20000 bytes need 3 pieces, two of 8192 and one of 3616.
    const uint32_t chunks = static_cast<uint32_t>((emf.size() + kChunk - 1) / kChunk);
    std::string comments;
    // Starts from the drawing records, since the header needs the maximum over both kinds.
    uint32_t maxRecord = s.maxRecord;
    for (size_t at = 0; at < emf.size(); at += kChunk) {
        const size_t size = std::min(kChunk, emf.size() - at);
        std::string data;
        PutU32(data, 0x43464D57u); // "WMFC"
        PutU32(data, 1);           // an enhanced metafile
        PutU32(data, 0x00010000u);
        // The same value in each piece, as it covers the whole EMF and not the piece.
        PutU16(data, static_cast<uint16_t>(~xorWords));
        PutU32(data, 0);
        PutU32(data, chunks);
        // The size of this piece, the bytes still to come after it and the total. For the second
        // piece of 20000 bytes these are 8192, 3616 and 20000.
        PutU32(data, static_cast<uint32_t>(size));
        PutU32(data, static_cast<uint32_t>(emf.size() - at - size));
        PutU32(data, static_cast<uint32_t>(emf.size()));
        // The fields before it take 34 bytes, so the data is at most 8226 bytes long and fits the
        // 16-bit count of the escape record.
        data.append(emf, at, size);
        char* record = U_WMRESCAPE_set(U_MFE_META_ESCAPE_ENHANCED_METAFILE, static_cast<uint16_t>(data.size()),
                                       data.data());
        if (!record) {
            why = "metafile records could not be made";
            return false;
        }
        const auto* head = reinterpret_cast<const U_METARECORD*>(record);
        const uint32_t words = head->Size16_4[0] | (uint32_t(head->Size16_4[1]) << 16);
        comments.append(record, size_t(words) * 2);
        maxRecord = std::max(maxRecord, words);
        std::free(record);
    }
    // The header: a memory metafile of version 3.
    const size_t total = 18 + comments.size() + s.records.size();
    std::string bytes;
    PutU16(bytes, 1);
    // The size of this header in 16-bit words: its fields add up to the 18 bytes counted in the
    // total.
    PutU16(bytes, 9);
    PutU16(bytes, 0x0300);
    // Also in words, and including the header itself.
    PutU32(bytes, static_cast<uint32_t>(total / 2));
    PutU16(bytes, static_cast<uint16_t>(s.wht->peak + 1));
    PutU32(bytes, maxRecord);
    PutU16(bytes, 0);
    // The comments must come before the drawing records, because those finish with the end record
    // and a player stops there.
    bytes += comments;
    bytes += s.records;
    return WriteBytes(file, bytes, why);
}

void WmfRecorder::Line(const Pen& pen, POINT from, POINT to) {
    m_emf.Line(pen, from, to);
    State& s = *m_state;
    s.SelectPen(pen);
    s.Append(U_WMRMOVETO_set(P16(from.x, from.y)));
    s.Append(U_WMRLINETO_set(P16(to.x, to.y)));
}

void WmfRecorder::Polygon(const Pen& pen, const Brush& brush, FillMode mode,
                          const std::vector<POINT>& points) {
    m_emf.Polygon(pen, brush, mode, points);
    State& s = *m_state;
    s.SelectPen(pen);
    s.SelectBrush(brush);
    s.SetFillMode(mode);
    std::vector<U_POINT16> pts;
    for (const POINT& p : points)
        pts.push_back(P16(p.x, p.y));
    s.Points(U_WMRPOLYGON_set, pts);
}

void WmfRecorder::Rectangle(const Pen& pen, const Brush& brush, const RECT& r) {
    m_emf.Rectangle(pen, brush, r);
    m_state->Box(U_WMRRECTANGLE_set, pen, brush, r);
}

void WmfRecorder::Ellipse(const Pen& pen, const Brush& brush, const RECT& r) {
    m_emf.Ellipse(pen, brush, r);
    m_state->Box(U_WMRELLIPSE_set, pen, brush, r);
}

void WmfRecorder::FillRect(const RECT& r, COLORREF colour) {
    m_emf.FillRect(r, colour);
    State& s = *m_state;
    s.SelectPen(Pen{5, 1, 0, false, {}});
    s.SelectBrush(Brush{false, colour});
    // One pixel more at the right and bottom, as in the EMF recorder, because the null pen leaves
    // that edge unpainted.
    s.Append(U_WMRRECTANGLE_set(U_RECT16_set(P16(r.left, r.top), P16(r.right + 1, r.bottom + 1))));
}

void WmfRecorder::FillPolygonF(const std::vector<PointF>& points, uint32_t argb) {
    m_emf.FillPolygonF(points, argb);
    State& s = *m_state;
    s.SelectPen(Pen{5, 1, 0, false, {}});
    s.SelectBrush(Brush{false, FromArgb(argb)});
    s.SetFillMode(FillMode::Alternate);
    s.Points(U_WMRPOLYGON_set, points);
}

void WmfRecorder::LinesF(const std::vector<PointF>& points, uint32_t argb, float width) {
    m_emf.LinesF(points, argb, width);
    State& s = *m_state;
    // The geometric flag stays false at any width, since WMF pens have no such kind.
    s.SelectPen(Pen{0, std::max(1, Round(width)), FromArgb(argb), false, {}});
    s.Points(U_WMRPOLYLINE_set, points);
}

// WMF has no Bezier record: the curve is flattened into a polyline of
// eight pieces per segment.
void WmfRecorder::BezierF(const std::vector<PointF>& points, uint32_t argb, float width) {
    m_emf.BezierF(points, argb, width);
    State& s = *m_state;
    s.SelectPen(Pen{0, std::max(1, Round(width)), FromArgb(argb), false, {}});
    std::vector<U_POINT16> pts;
    if (!points.empty())
        pts.push_back(P16(Round(points[0].x), Round(points[0].y)));
    // Neighbouring segments share a point, hence steps of three: 7 points give segments at 0 and
    // 3, and a polyline of 1 + 2 * 8 = 17 points. Points left over after the last full segment are
    // not drawn.
    for (size_t k = 0; k + 3 < points.size(); k += 3) {
        const PointF &a = points[k], &b = points[k + 1], &c = points[k + 2], &d = points[k + 3];
        // Starts at 1 because the segment's first point is already in the list, from the start or
        // from the segment before.
        for (int step = 1; step <= 8; ++step) {
            const double t = step / 8.0, u = 1 - t;
            // The cubic Bezier formula; halfway, at t = 0.5, the four points weigh 1/8, 3/8, 3/8
            // and 1/8.
            const double x = u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x;
            const double y = u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y;
            pts.push_back(P16(Round(x), Round(y)));
        }
    }
    s.Points(U_WMRPOLYLINE_set, pts);
}

void WmfRecorder::FillRectF(float x, float y, float w, float h, uint32_t argb) {
    // FillRect also passes the rectangle to the EMF recording, so calling m_emf here as well would
    // draw it there twice.
    FillRect(RECT{Round(x), Round(y), Round(x + w), Round(y + h)}, FromArgb(argb));
}

void WmfRecorder::Text(const std::string& text, const Font& font, double x, double y,
                       double angle, int32_t width, int32_t height, uint32_t textArgb,
                       uint32_t bkArgb, bool plus) {
    // The EMF gets the full text, before it is reduced to Latin-1 for the WMF records.
    m_emf.Text(text, font, x, y, angle, width, height, textArgb, bkArgb, plus);
    State& s = *m_state;
    // The record counts characters in a signed 16-bit field, hence the limit.
    const std::string latin = ToLatin1(text).substr(0, 32767);
    if (latin.empty())
        return;
    s.SelectFont(font, Round(angle * 1800.0 / M_PI));
    const uint32_t colour = FromArgb(textArgb);
    if (colour != s.textColour)
        s.Append(U_WMRSETTEXTCOLOR_set(ToColorRef(colour)));
    s.textColour = colour;
    const uint32_t mode = (bkArgb >> 24) ? U_OPAQUE : U_TRANSPARENT;
    if (mode != s.bkMode)
        s.Append(U_WMRSETBKMODE_set(static_cast<uint16_t>(mode)));
    s.bkMode = mode;
    if (mode == U_OPAQUE && FromArgb(bkArgb) != s.bkColour) {
        s.bkColour = FromArgb(bkArgb);
        s.Append(U_WMRSETBKCOLOR_set(ToColorRef(s.bkColour)));
    }
    // Whole pixels per character, so the remainder is lost: a width of 100 over 7 characters gives
    // 14 each, 98 in all. The early return above keeps the divisor from being 0.
    std::vector<int16_t> dx(latin.size(), Clamp16(std::max(width, 0) / int32_t(latin.size())));
    s.Append(U_WMREXTTEXTOUT_set(P16(Round(x), Round(y)), static_cast<int16_t>(latin.size()), 0,
                                 latin.c_str(), dx.data(), U_RECT16_set(P16(0, 0), P16(0, 0))));
}

} // namespace qvplot
