// The text replacer: placeholders of the input replaced by values that
// themselves hold placeholders, with both delimiter pairs; the delimiters
// come from the first bytes.
#include "foundation/text_replacer.h"
#include "fuzz/fuzz_support.h"

namespace {

class Replacer : public QVTextReplacer {
public:
    using QVTextReplacer::QVTextReplacer;
    bool GetReplacement(const CNorqString& name, CNorqString& value, void*) override {
        if (name.empty() || name.size() > 8)
            return false;
        // A value that refers to placeholders again, so that expansion nests.
        const std::string& n = name;
        value = "<" + n + "$" + n.substr(1) + "$%" + n + "%>";
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const CNorqString open(1, static_cast<char>(data[0]));
    const CNorqString close(1, static_cast<char>(data[1]));
    Replacer replacer(open, close);
    replacer.SetSecondDelimiters("%", "%");
    CNorqString text(fuzz::Text(data + 2, size - 2));
    replacer.Replace(text, nullptr);
    return 0;
}
