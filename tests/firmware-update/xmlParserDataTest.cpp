// The parsed content with its controller records, and the routes of the
// parser object.
#include <gtest/gtest.h>

#include "KELM_XmlParser_KelmReader.h"
#include "KELM_XmlParser_KelmWriter.h"
#include "KELM_XmlParser_TinyReader.h"
#include "xmlFilesTestUtil.h"

using namespace fwxmltest;

namespace {

KELM_FW_UPD_DATA* add(KELM_XmlParser_Data& data, uint32_t type, bool bank = false) {
    auto* record = new KELM_FW_UPD_DATA();
    record->controllerType = type;
    record->hasBankNumber = bank;
    data.updateDataByType.emplace(type, record);
    data.updateDataList.push_back(record);
    return record;
}

}  // namespace

TEST(XmlParserData, LooksUpRecordsByTypeAndPosition) {
    KELM_XmlParser_Data data;
    EXPECT_FALSE(data.areAnyBanks());
    EXPECT_EQ(nullptr, data.updateDataByIndex(0));
    EXPECT_EQ(nullptr, data.updateDataByController(2));

    // Two records of one type around others: the first read is found.
    KELM_FW_UPD_DATA* rfc1 = add(data, 2);
    add(data, 1);
    KELM_FW_UPD_DATA* rfc2 = add(data, 2);
    add(data, 0);  // below the first type: lower keys must not shadow it
    EXPECT_EQ(rfc1, data.updateDataByController(2));
    EXPECT_NE(rfc2, data.updateDataByController(2));
    EXPECT_TRUE(data.isControllerType(1));
    EXPECT_FALSE(data.isControllerType(3));
    EXPECT_EQ(rfc2, data.updateDataByIndex(2));
    EXPECT_EQ(nullptr, data.updateDataByIndex(4));
    EXPECT_FALSE(data.areAnyBanks());
    add(data, 9, true);  // only the last one carries a bank
    EXPECT_TRUE(data.areAnyBanks());
}

// Images and partitions of the records are released with them (the
// AddressSanitizer build reports a leak otherwise); requirement members stay.
TEST(XmlParserData, ClearDataReleasesRecordsAndKeepsRequirement) {
    KELM_XmlParser_Data data;
    data.readerType = 0x4711;
    KELM_FW_UPD_DATA* plain = add(data, 2);
    plain->imageData = new unsigned char[16];
    KELM_FW_UPD_DATA* parts = add(data, 3);
    parts->partitionData[0] = new unsigned char[4];
    parts->partitionData[1] = new unsigned char[8];
    data.clearData();
    EXPECT_TRUE(data.updateDataByType.empty());
    EXPECT_TRUE(data.updateDataList.empty());
    EXPECT_EQ(0x4711u, data.readerType);
    add(data, 4)->imageData = new unsigned char[2];  // released by the destructor
}

TEST(XmlParserBase, ConstructionMakesReaderByKind) {
    Parser kelm(KELM_XML_READER_KELM);
    Parser tiny(KELM_XML_READER_TINY);
    Parser none(7);
    EXPECT_NE(nullptr, dynamic_cast<KELM_XmlParser_KelmReader*>(kelm.reader));
    EXPECT_NE(nullptr, dynamic_cast<KELM_XmlParser_TinyReader*>(tiny.reader));
    EXPECT_EQ(nullptr, none.reader);
    for (Parser* p : {&kelm, &tiny, &none}) {
        EXPECT_NE(nullptr, dynamic_cast<KELM_XmlParser_KelmWriter*>(p->writer));
        EXPECT_EQ(p, p->writer->parser);
        if (p->reader != nullptr) {
            EXPECT_EQ(p, p->reader->parser);
        }
        EXPECT_TRUE(p->withChecksum);
        EXPECT_TRUE(p->withData);
        EXPECT_FALSE(p->writeMode);
        EXPECT_EQ(KELM_XML_DOC_VERSION_1, p->parserDocVersion);
        EXPECT_EQ(0u, p->docVersion);
        EXPECT_EQ('\0', p->commentText[0]);
    }
    // Without a reader the reading routes fail with a code.
    EXPECT_EQ(nullptr, none.FindTag(L"ARVO", 0, false));
    EXPECT_EQ(-512, none.lastError);
    EXPECT_EQ(-512, none.LoadDoc());
    auto* item = new _KELM_XML_TREEITEM();
    EXPECT_EQ(-512, none.AddTagItem(nullptr, item));  // released, not leaked
}

TEST(XmlParserBase, RoutesByModeAndVersion) {
    Parser p(KELM_XML_READER_KELM);
    EXPECT_EQ(-517, p.OpenDoc("/tmp/x.xml", "a"));
    EXPECT_EQ(-517, p.lastError);
    EXPECT_EQ(-517, p.OpenDoc("/tmp/x.xml", nullptr));
    EXPECT_EQ(-514, p.OpenDoc("/nonexistent/dir/x.xml", "r"));

    Parser odd(KELM_XML_READER_KELM, 0x0105);
    _KELM_XML_TREEITEM root;
    _KELM_XML_UPD_INFO info;
    odd.lastError = 1;
    EXPECT_EQ(-507, odd.SerializeHeaderIn(&root, ""));
    EXPECT_EQ(1, odd.lastError);  // the reading route does not store it
    EXPECT_EQ(-507, odd.SerializeHeaderOut(&root, &info));
    EXPECT_EQ(-507, odd.lastError);

    p.EnableSerializeWithChecksum(false);
    p.EnableSerializeWithData(false);
    EXPECT_FALSE(p.withChecksum);
    EXPECT_FALSE(p.withData);
}

// writeMode sends the tree operations to the writer; elements built there
// and written come out as a document.
TEST(XmlParserBase, WriteModeBuildsInTheWriter) {
    Parser p(KELM_XML_READER_KELM);
    p.writeMode = true;
    _KELM_XML_TREEITEM* root = p.BuildTag(L"VARQ", true, false);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(0, p.AddTagItem(nullptr, root));
    _KELM_XML_TREEITEM* child = p.BuildTag(L"reader", false, false);
    EXPECT_EQ(0, p.AddTagValue(child, L"a<b"));
    EXPECT_EQ(0, p.AddTagAttrib(child, L"no", L"1"));
    EXPECT_EQ(0, p.AddTagItem(root, child));
    EXPECT_EQ(L"<VARQ>\n<reader no=\"1\">a&lt;b</reader>\n</VARQ>\n", p.WriteStream());
    EXPECT_EQ(0, p.lastError);
    EXPECT_EQ(nullptr, p.BuildTag(L"1bad", false, false));
    EXPECT_EQ(-519, p.lastError);

    // An element the writer cannot write gives no text, and says so.
    auto* bad = new _KELM_XML_TREEITEM();
    bad->sTagName = L"a b";
    EXPECT_EQ(0, p.AddTagItem(nullptr, bad));
    EXPECT_EQ(L"", p.WriteStream());
    EXPECT_EQ(-519, p.lastError);
}
