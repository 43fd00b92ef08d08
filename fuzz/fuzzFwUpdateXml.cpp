// XML update files over arbitrary file bytes: the update-file model loads
// them by their ".xml" name with and without image data, and the reader
// over TinyXML loads the same file and walks its elements.
//
// A load either succeeds or ends in a code of the XML update files (or
// -629 for a number that does not read whole) with a text of its own and an
// empty model. After a success every entry is valid,
// the image ranges lie inside the images and follow one another, a load
// without data builds no image, and iterating an entry hands out exactly
// the images of its range.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "FwUpdateFile.h"
#include "KELM_XmlParser_Base.h"

namespace {

using KELM::Internal::FwUpdateControllerInfo;
using KELM::Internal::FwUpdateFile;

constexpr size_t kNone = static_cast<size_t>(-1);

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkLoaded(FwUpdateFile& model, bool withData) {
    size_t next = 0;  // first image index the next entry with images may use
    for (size_t i = 0; i < model.controllerCount(); ++i) {
        const FwUpdateControllerInfo& info = model.controllerInfoByIndex(i);
        check(info.valid);
        if (!withData) {
            check(info.firstImageIndex == kNone && info.lastImageIndex == kNone);
            check(model.firstImage(i) == nullptr);
            continue;
        }
        check(info.firstImageIndex == next);
        size_t walked = 0;
        for (auto* image = model.firstImage(i); image != nullptr; image = model.nextImage()) {
            check(image == &model.controllerImages[info.firstImageIndex + walked]);
            check(image->size == 0 || image->data != nullptr);
            ++walked;
            check(walked <= model.imageCount());
        }
        if (info.lastImageIndex == kNone) {
            check(walked == 0);
        } else {
            check(info.lastImageIndex < model.imageCount());
            check(walked == info.lastImageIndex - info.firstImageIndex + 1);
            next = info.lastImageIndex + 1;
        }
    }
    check(next == model.imageCount());
    if (!withData) check(model.imageCount() == 0);
}

void checkFailed(const FwUpdateFile& model, int result) {
    check((result <= -500 && result >= -599) || result == -629);
    check(!FwUpdateFile::errorText(result).empty());
    check(model.controllerCount() == 0 && model.imageCount() == 0);
    check(model.requirement().readerType == 0 && model.requirement().minVersions.empty());
}

// A parser object whose tag operations go to the reader over TinyXML.
class TinyParser : public KELM_XmlParser_Base {
public:
    TinyParser() : KELM_XmlParser_Base(KELM_XML_DOC_VERSION_2, KELM_XML_READER_TINY, 0) {}
    int SerializeIn(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return 0;
    }
    int SerializeIn(const std::string&, const std::string&, const std::string&, const std::string&, bool) override {
        return 0;
    }
    int SerializeOut(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return 0;
    }
    uint32_t CalcChecksum() override { return 0; }
};

// Loads the file with the given root and walks the elements of an update
// file the way the readers of its body look them up.
void walkTiny(const std::string& path, const char* root, const wchar_t* wideRoot) {
    TinyParser p;
    if (p.OpenDoc(path.c_str(), "r") != 0 || p.LoadDoc(root) != 0) return;
    using Item = std::unique_ptr<_KELM_XML_TREEITEM>;
    Item top(p.FindTag(wideRoot, 0, false));
    if (!top) return;
    Item header(p.FindTag(L"file-header", 1, false));
    Item type(p.FindTag(L"document-type", 2, false));
    Item reader(p.FindTag(L"reader", 1, false));
    for (int n = 0; n < 64; ++n) {
        Item version(p.FindTag(L"min-firmware-version", L"controller-type", 2, n > 0));
        if (!version) break;
        std::string name;
        std::string value;
        p.GetTagAttrib(version.get(), 0, name, value);
    }
    for (int n = 0; n < 64; ++n) {
        Item controller(p.FindTag(L"controller", 1, n > 0));
        if (!controller) break;
        Item data(p.FindTag(L"data", 2, false));
        for (int k = 0; k < 64; ++k) {
            Item partition(p.FindTag(L"partition", 2, k > 0));
            if (!partition) break;
            Item partData(p.FindTag(L"data", 3, false));
        }
    }
    p.DeleteXmlTree();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/fuzz_fw_update_xml." + std::to_string(::getpid()) + ".xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    for (bool withData : {true, false}) {
        FwUpdateFile model;
        model.fpgaAsRfc = (size & 1) != 0;
        const int result = model.loadDoc(path, withData);
        if (result == 0) {
            checkLoaded(model, withData);
            if (model.fpgaAsRfc) check(!model.isControllerType(1));
        } else {
            checkFailed(model, result);
        }
        model.clear();
        check(model.xmlParser == nullptr && model.controllerCount() == 0);
    }

    walkTiny(path, "ARVO", L"ARVO");
    walkTiny(path, "VARQ", L"VARQ");
    ::unlink(path.c_str());
    return 0;
}
