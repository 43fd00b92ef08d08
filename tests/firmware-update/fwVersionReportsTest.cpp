// The installed versions the worker reads from its copy of the reader
// information, the version report of each controller type and the summary
// block, with the worker's records filled directly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FwUpdateMessenger.h"
#include "fwEngineRig.h"

namespace {

using KELM::FwUpdateMessage;
using KELM::Internal::FwUpdateControllerInfo;
using KELM::Internal::FwUpdateThread;
namespace FwMsgType = KELM::Internal::FwMsgType;

// A worker over an unconnected reader module: nothing here talks to a reader.
class Versions : public ::testing::Test {
protected:
    // The worker keeps working against the rig's module, so both live in the rig. GoogleTest
    // builds a new fixture for each test, which gives every test its own worker.
    void SetUp() override { rig.worker = std::make_unique<FwUpdateThread>(&rig.module); }
    // Dereferences the pointer that SetUp fills, so it may be called only once Versions::SetUp has
    // run.
    FwUpdateThread& worker() { return *rig.worker; }

    fwtest::FwEngineRig rig;
};

// Builds one controller record as the update file would supply it. A bank of -1 stands for no
// particular bank; 0 is already a real bank and changes the report text.
FwUpdateControllerInfo entry(uint32_t type, const std::string& version, int32_t bank = -1,
                             const std::string& file = "") {
    FwUpdateControllerInfo e;
    // Marked valid for every type, so when a summary leaves an entry out, the cause is its type
    // and not this flag.
    e.valid = true;
    e.controllerType = type;
    e.firmwareVersion = version;
    e.bankNumber = bank;
    e.firmwareFile = file;
    return e;
}

// Fills only the read flag and the three version numbers, with patch going into swDev. Other
// fields of rfcFw, such as the reader type bytes, keep their values.
void setRfc(FwUpdateThread& w, uint8_t major, uint8_t minor, uint8_t patch) {
    w.readerInfo.rfcFw.isRead = true;
    w.readerInfo.rfcFw.swMajor = major;
    w.readerInfo.rfcFw.swMinor = minor;
    w.readerInfo.rfcFw.swDev = patch;
}

void setBoot(FwUpdateThread& w, uint8_t major, uint8_t minor, uint8_t patch) {
    w.readerInfo.bootFw.isRead = true;
    w.readerInfo.bootFw.swMajor = major;
    w.readerInfo.bootFw.swMinor = minor;
    w.readerInfo.bootFw.swDev = patch;
}

// Barcode engine data: type, buffer size, a revision text of length 2, then
// the three 16-bit numbers.
const std::vector<uint8_t> kBarcode = {0x01, 0x00, 0x40, 0x02, 'r', 'x', 0x00, 0x0A, 0x01, 0x02, 0x00, 0x03};

// One row of the query table: fill prepares a fresh worker, query reads one version from it, and
// expected is that version printed with toString(2). The query takes a const worker, so member
// function pointers and lambdas both fit.
struct QueryCase {
    const char* name;
    std::function<void(FwUpdateThread&)> fill;
    std::function<ZkLibVersion(const FwUpdateThread&)> query;
    const char* expected;
};

TEST_F(Versions, InstalledVersionsFromTheReaderInformation) {
    // Numbers are padded to at least two digits but never cut, so 258 stays 258, and an unknown
    // version prints as "-.-.-". Components after the third are dropped: {7, 8, 9, 10} gives
    // 07.08.09, while {7, 8} is too short and gives no version. "wlan not read" supplies good
    // numbers with a false flag, to show that the flag decides.
    const QueryCase cases[] = {
        {"rfc", [](FwUpdateThread& w) { setRfc(w, 1, 2, 3); }, &FwUpdateThread::availableRfcVersion, "01.02.03"},
        {"rfc not read", [](FwUpdateThread&) {}, &FwUpdateThread::availableRfcVersion, "-.-.-"},
        {"acc",
         [](FwUpdateThread& w) {
             // The trailing 9s are decoys: if one of them reached the version, the result would
             // differ from 04.05.06.
             w.readerInfo.accFw = {true, 4, 5, 6, 0, 9, 9, 9};
         },
         &FwUpdateThread::availableAccVersion, "04.05.06"},
        {"boot loader", [](FwUpdateThread& w) { setBoot(w, 2, 0, 0); }, &FwUpdateThread::availableBlVersion,
         "02.00.00"},
        {"fpga", [](FwUpdateThread& w) { w.readerInfo.rfDecoder = {true, {7, 8, 9, 10}}; },
         &FwUpdateThread::availableFpgaVersion, "07.08.09"},
        {"fpga short", [](FwUpdateThread& w) { w.readerInfo.rfDecoder = {true, {7, 8}}; },
         &FwUpdateThread::availableFpgaVersion, "-.-.-"},
        {"wlan", [](FwUpdateThread& w) { w.readerInfo.wifiFw = {true, {3, 1, 4}}; },
         &FwUpdateThread::availableWlanWendraVersion, "03.01.04"},
        {"wlan not read", [](FwUpdateThread& w) { w.readerInfo.wifiFw = {false, {3, 1, 4}}; },
         &FwUpdateThread::availableWlanWendraVersion, "-.-.-"},
        {"barcode", [](FwUpdateThread& w) { w.readerInfo.barcodeFw = {true, kBarcode}; },
         &FwUpdateThread::availableBceVersion, "10.258.03"},
        {"barcode one byte short",
         [](FwUpdateThread& w) {
             // Drops the last of the 12 bytes, leaving the third number with only its high byte.
             // The whole version then becomes unknown, although 10 and 258 could still be read.
             w.readerInfo.barcodeFw = {true, std::vector<uint8_t>(kBarcode.begin(), kBarcode.end() - 1)};
         },
         &FwUpdateThread::availableBceVersion, "-.-.-"},
        {"barcode without length", [](FwUpdateThread& w) { w.readerInfo.barcodeFw = {true, {1, 0, 0x40}}; },
         &FwUpdateThread::availableBceVersion, "-.-.-"},
        {"file",
         [](FwUpdateThread& w) { w.destinationVersions[130] = ZkLibVersion(1, 2, 3, ""); },
         [](const FwUpdateThread& w) { return w.availableFileVersion(130); }, "01.02.03"},
        {"file of another destination",
         [](FwUpdateThread& w) { w.destinationVersions[130] = ZkLibVersion(1, 2, 3, ""); },
         [](const FwUpdateThread& w) { return w.availableFileVersion(131); }, "-.-.-"},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new worker per row keeps one row's data out of the next; "rfc not read" would
        // otherwise find the 1.2.3 set by the row before it.
        FwUpdateThread w(&rig.module);
        c.fill(w);
        EXPECT_EQ(c.expected, c.query(w).toString(2));
    }
}

// One row of the report table. The report call posts a message and returns whether the update
// would change the controller; text and changes hold what is expected of the two.
struct ReportCase {
    const char* name;
    std::function<void(FwUpdateThread&)> fill;
    std::function<bool(FwUpdateThread&)> report;
    const char* text;
    bool changes;
};

// The reports return false only where the installed version equals the new one. An unknown
// installed version counts as a change; the FPGA text then shows "-.-.-", the others drop the
// "from" part. An RFC update aimed at a bank also counts as a change, even with 1.2.3 on both
// sides.
TEST_F(Versions, ReportPerControllerType) {
    const auto none = [](FwUpdateThread&) {};
    const auto rfc123 = [](FwUpdateThread& w) { setRfc(w, 1, 2, 3); };
    const auto boot123 = [](FwUpdateThread& w) { setBoot(w, 1, 2, 3); };
    // Type 130 is also the key into destinationVersions, so a version stored under 131 must not
    // count as installed for this entry.
    const FwUpdateControllerInfo generic = entry(130, "2.0.0", -1, "wlan.bin");
    const ReportCase cases[] = {
        {"fpga same", [](FwUpdateThread& w) { w.readerInfo.rfDecoder = {true, {1, 2, 3}}; },
         [](FwUpdateThread& w) { return w.postFpgaVersionProgress("1.2.3"); },
         "Firmware Update of FPGA from V01.02.03 to V01.02.03", false},
        {"fpga not read", none, [](FwUpdateThread& w) { return w.postFpgaVersionProgress("1.2.3"); },
         "Firmware Update of FPGA from V-.-.- to V01.02.03", true},
        {"rfc same", rfc123, [](FwUpdateThread& w) { return w.postRfcVersionProgress("1.2.3", -1); },
         "Firmware Update of RFC from V01.02.03 to V01.02.03", false},
        {"rfc bank 1", rfc123, [](FwUpdateThread& w) { return w.postRfcVersionProgress("1.2.3", 1); },
         "Firmware Update of RFC (Bank 1) to V01.02.03", true},
        {"acc different",
         [](FwUpdateThread& w) {
             // Only the major number is set; the expected V01.00.00 relies on the other two
             // starting at zero.
             w.readerInfo.accFw.isRead = true;
             w.readerInfo.accFw.swMajor = 1;
         },
         [](FwUpdateThread& w) { return w.postAccVersionProgress("1.2.3"); },
         "Firmware Update of ACC from V01.00.00 to V01.02.03", true},
        {"boot loader not read", none, [](FwUpdateThread& w) { return w.postBlVersionProgress("1.2.3"); },
         "Firmware Update of boot loader to V01.02.03", true},
        {"boot loader same", boot123, [](FwUpdateThread& w) { return w.postBlVersionProgress("1.2.3"); },
         "Firmware Update of boot loader from V01.02.03 to V01.02.03", false},
        {"boot loader different", boot123, [](FwUpdateThread& w) { return w.postBlVersionProgress("1.10.0"); },
         "Firmware Update of boot loader from V01.02.03 to V01.10.00", true},
        {"wlan not read", none, [](FwUpdateThread& w) { return w.postWlanWendraVersionProgress("3.1.4"); },
         "Firmware Update of WLAN controller to V03.01.04", true},
        {"wlan same", [](FwUpdateThread& w) { w.readerInfo.wifiFw = {true, {3, 1, 4, 0}}; },
         [](FwUpdateThread& w) { return w.postWlanWendraVersionProgress("3.1.4"); },
         "Firmware Update of WLAN controller from V03.01.04 to V03.01.04", false},
        {"barcode same", [](FwUpdateThread& w) { w.readerInfo.barcodeFw = {true, kBarcode}; },
         [](FwUpdateThread& w) { return w.postBceVersionProgress("10.258.3"); },
         "Firmware Update of barcode engine from V10.258.03 to V10.258.03", false},
        {"barcode not read", none, [](FwUpdateThread& w) { return w.postBceVersionProgress("1.0.0"); },
         "Firmware Update of barcode engine to V01.00.00", true},
        {"people counter", none, [](FwUpdateThread& w) { return w.postPccVersionProgress("1.2.3"); },
         "Firmware Update of people counter controller to V01.02.03", true},
        {"led controller", none, [](FwUpdateThread& w) { return w.postLedcVersionProgress("1.2.3"); },
         "Firmware Update of LED controller to V01.02.03", true},
        {"file same", [](FwUpdateThread& w) { w.destinationVersions[130] = ZkLibVersion(2, 0, 0, ""); },
         [generic](FwUpdateThread& w) { return w.postFileVersionProgress(generic); },
         "Firmware Update of wlan.bin from V02.00.00 to V02.00.00", false},
        {"file not installed", [](FwUpdateThread& w) { w.destinationVersions[131] = ZkLibVersion(2, 0, 0, ""); },
         [generic](FwUpdateThread& w) { return w.postFileVersionProgress(generic); },
         "Firmware Update of wlan.bin to V02.00.00", true},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        FwUpdateThread w(&rig.module);
        c.fill(w);
        // Must come before popMessage, since this call is what posts the message.
        EXPECT_EQ(c.changes, c.report(w));
        const FwUpdateMessage m = w.popMessage();
        EXPECT_EQ(FwMsgType::Text, m.type);
        EXPECT_EQ(0, m.id);
        EXPECT_EQ(c.text, m.text);
        // An empty queue yields a message of type 0, so a second report would show up here as a
        // nonzero type.
        EXPECT_EQ(0, w.popMessage().type) << "one message only";
    }
}

// ---- summary -------------------------------------------------------------------------

class Summary : public Versions {
protected:
    // The base SetUp has to run first, because it creates the worker that the following lines
    // write to.
    void SetUp() override {
        Versions::SetUp();
        // Reader type 1 * 256 + 0x8C.
        worker().readerInfo.rfcFw.readerAssembly = 1;
        // Together with the assembly byte this gives 1 * 256 + 140 = 396, the type the summary
        // prints as "QX Wendra compact xT".
        worker().readerInfo.rfcFw.readerTypeLow = 0x8C;
        worker().readerInfo.deviceInfo.isRead = true;
        // The leading zero byte checks that the ID is printed with all eight hex digits, as
        // 00C0FFEE.
        worker().readerInfo.deviceInfo.deviceId = 0x00C0FFEE;
        worker().updateFilePath = "/data/update.upd";
        // Can follow the reader type lines because it leaves those two fields of rfcFw alone.
        setRfc(worker(), 1, 2, 3);
        setBoot(worker(), 1, 0, 0);
    }
    // type:id:text of every message posted.
    std::vector<std::string> posted() {
        // Joining the three fields lets a single vector comparison catch a wrong type, id, text or
        // order as well as a missing or extra message.
        std::vector<std::string> out;
        for (const FwUpdateMessage& m : rig.messages())
            out.push_back(std::to_string(m.type) + ":" + std::to_string(m.id) + ":" + m.text);
        return out;
    }
    // Builds the full expected sequence around the given version lines: begin marker with id 5,
    // header lines, version lines, end marker with id 6. The line break before "Controller
    // Updates:" is part of that message's text, not a message of its own.
    static std::vector<std::string> block(const std::vector<std::string>& versionLines) {
        std::vector<std::string> out = {"1:5:Summary begin", "4:0:Reader Type ......... QX Wendra compact xT",
                                        "4:0:Device ID ........... 00C0FFEE",
                                        "4:0:Selected File ....... /data/update.upd", "4:0:\nController Updates:"};
        for (const std::string& line : versionLines) out.push_back("4:0:" + line);
        out.push_back("1:6:Summary end");
        return out;
    }
};

TEST_F(Summary, EntryOfAnUnknownTypePostsNoLine) {
    // Type 2 is reported as RFC, while type 5 has no report. The skipped entry must not disturb
    // the lines around it or the end marker.
    worker().updateFile.controllerInfos = {entry(2, "1.3.0"), entry(5, "9.9.9")};
    worker().postSummary();
    EXPECT_EQ(block({"Firmware Update of RFC from V01.02.03 to V01.03.00"}), posted());
}

TEST_F(Summary, OneLinePerEntryInFileOrder) {
    // Types 4, 2, 200 are deliberately unsorted, so sorting by type would fail the test. Bank 0
    // must appear as "(Bank 0)" and suppress the "from" part although 1.2.3 is installed. Type 200
    // is reported under its file name, without "from" because no version is stored for it.
    worker().updateFile.controllerInfos = {entry(4, "1.1.0"), entry(2, "1.3.0", 0), entry(200, "0.1.0", -1, "ext.bin")};
    worker().postSummary();
    EXPECT_EQ(block({"Firmware Update of boot loader from V01.00.00 to V01.01.00",
                     "Firmware Update of RFC (Bank 0) to V01.03.00", "Firmware Update of ext.bin to V00.01.00"}),
              posted());
}

}  // namespace
