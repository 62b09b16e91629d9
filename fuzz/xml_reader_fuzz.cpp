// The lenient XML pull reader: every event and every attribute is read.
#include "foundation/irr_xml.h"
#include "fuzz/fuzz_support.h"

#include <cstring>

namespace {

// Takes the length of each string the parser hands over, which reads it up to its NUL and lets a
// sanitizer see a missing terminator.
class Reader : public irr::io::QVirrXMLParser {
public:
    size_t seen = 0;
    void OnElement(const char* name, bool) override {
        seen += std::strlen(name);
        for (int i = 0; i < m_reader->GetAttributeCount(); ++i)
            seen += std::strlen(m_reader->GetAttributeName(i)) +
                    std::strlen(m_reader->GetAttributeValue(i));
        // The lookup by name runs for elements without such an attribute too; strlen needs a
        // non-null pointer even then.
        seen += std::strlen(m_reader->GetAttributeValueSafe("name"));
    }
    void OnElementEnd(const char* name) override { seen += std::strlen(name); }
    void OnText(const char* text) override { seen += std::strlen(text); }
    void OnCData(const char* text) override { seen += std::strlen(text); }
    void OnComment(const char* text) override { seen += std::strlen(text); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader reader;
    // The handlers run inside this call, and a new Reader per input starts seen at zero.
    reader.ParseString(CNorqString(fuzz::Text(data, size)));
    return 0;
}
