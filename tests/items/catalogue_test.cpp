/*
 * Loads item catalogue text through a content bundle and checks the records, lookups and category
 * answers that come out of it, along with the separate list of withdrawn item numbers. A catalogue
 * test puts its text into the bundle and calls Initialize(), and the parsed vector is then read
 * through GetData(). Until an Initialize() succeeds, GetData() is null, so the tests check the
 * pointer before they use it.
 */
#include "app/items/cs_all_item_csv.h"
#include "app/items/cs_item_unuse_list.h"
#include "tests/account/shop_fixture.h"
#include "tests/content/content_fixture.h"

namespace pel::testing {

using namespace pel::app;
namespace {

// The first line of the text is taken as column names and never becomes a record. Item lines below
// follow this order of seven columns.
const std::string kHeader =
    "ITEM_ID,COMPANY,TITLE,ITEM_NAME,ITEM_CATEGORY,ASSETBUNDLE_NAME,ITEM_ATTACH\n";

class CatalogueTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        initialize();
    }

    // Swaps the loaded bundle for one holding just this text and parses it. It can be called
    // repeatedly in one test, and each call starts the catalogue over.
    void parse(const std::string& text) {
        replaceLoadedBundle(*world,
                            makeBundle("_sys_common", {{"Pelmoras - AssetBundleItem", text}}));
        CsAllItemCsv::of(*world).Initialize();
    }
};

// Expected values of the columns that vary. The item id and the attach column are each kept twice,
// as the original text and as a number.
struct Row {
    std::string id;
    std::int32_t number;
    std::string bundle;
    std::string attach;
    std::int32_t copies;
};

struct CatalogueCase {
    const char* what;
    std::string text;
    std::vector<Row> rows;
    // Warnings expected from this one parse.
    int warnings;
};

TEST_F(CatalogueTest, LinesBecomeRecordsInFileOrder) {
    // Numbers accept leading zeros, signs and surrounding spaces: "00101" gives 101, " 3 " gives 3
    // and "+2" gives 2. Anything else gives 0, including "0x10", "1.5" and 99999999999, which does
    // not fit 32 bits. Such lines are kept without a warning. In the case with short and blank
    // lines, four lines are dropped but just one warns, and an eighth field is ignored.
    const CatalogueCase cases[] = {
        {"header only", kHeader, {}, 0},
        {"empty text", "", {}, 0},
        {"leading zeros",
         kHeader + "00101,W,T,N,figurebox,item_00101,0\n",
         {{"00101", 101, "item_00101", "0", 0}},
         0},
        {"numbers that are not decimal integers",
         kHeader + "201,W,T,N,equipment,item_00201,three\n"
                   "abc,W,T,N,equipment,item_abc, 3 \n"
                   "0x10,W,T,N,equipment,item_x,+2\n"
                   "202,W,T,N,equipment,item_00202,-1\n"
                   "203,W,T,N,equipment,item_00203,99999999999\n"
                   "204,W,T,N,equipment,item_00204,1.5\n",
         {{"201", 201, "item_00201", "three", 0},
          {"abc", 0, "item_abc", " 3 ", 3},
          {"0x10", 0, "item_x", "+2", 2},
          {"202", 202, "item_00202", "-1", -1},
          {"203", 203, "item_00203", "99999999999", 0},
          {"204", 204, "item_00204", "1.5", 0}},
         0},
        {"short and blank lines are skipped",
         kHeader + "\n301,W,T,N,ornament,item_00301,1\n\n302,W,T\n  \n"
                   "303,W,T,N,seal,item_00303,2,extra\n",
         {{"301", 301, "item_00301", "1", 1}, {"303", 303, "item_00303", "2", 2}},
         1},
        {"CRLF lines and no final line break",
         "ITEM_ID,COMPANY,TITLE,ITEM_NAME,ITEM_CATEGORY,ASSETBUNDLE_NAME,ITEM_ATTACH\r\n"
         "401,W,T,N,seal,item_00401,4\r\n402,W,T,N,seal,item_00402,5",
         {{"401", 401, "item_00401", "4", 4}, {"402", 402, "item_00402", "5", 5}},
         0},
    };
    for (const CatalogueCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for each case, so warnings of earlier cases are not counted.
        LogCapture log;
        parse(c.text);
        EXPECT_TRUE(CsAllItemCsv::of(*world).IsProgressComplete());
        const std::vector<ITEMCSV>* data = CsAllItemCsv::of(*world).GetData();
        ASSERT_NE(data, nullptr);
        // Sizes must match before the loop, which uses one index for both lists.
        ASSERT_EQ(data->size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const ITEMCSV& item = (*data)[i];
            EXPECT_EQ(item.m_strItemID, c.rows[i].id);
            EXPECT_EQ(item.m_numItemID, c.rows[i].number);
            EXPECT_EQ(item.m_strItemABName, c.rows[i].bundle);
            EXPECT_EQ(item.m_strItemAttach, c.rows[i].attach);
            EXPECT_EQ(item.m_numItemAttach, c.rows[i].copies);
            EXPECT_EQ(item.m_strPath, "assetbundles_ver1.2.0/android/item/");
            EXPECT_EQ(item.m_strCompany, "W");
            EXPECT_EQ(item.m_strTitle, "T");
            EXPECT_EQ(item.m_strItemName, "N");
        }
        int warnings = 0;
        for (const auto& line : log.lines()) {
            warnings += line.level == log::Level::Warning ? 1 : 0;
        }
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST_F(CatalogueTest, CategoryQuestionsAnswerFromTheFirstLineOfANumber) {
    // Item 101 appears twice, as "00101" and "101"; both read as the same number and the first
    // line wins, so it is a figurebox and not a seal. "Figurebox" and "seal " match no category,
    // because the comparison is exact in case and spaces.
    parse(kHeader +
          "00101,W,T,First,figurebox,item_00101,0\n"
          "101,W,T,Second,seal,item_00101b,0\n"
          "201,W,T,N,Figurebox,item_00201,0\n"
          "301,W,T,N,equipment,item_00301,0\n"
          "401,W,T,N,ornament,item_00401,0\n"
          "501,W,T,N,seal,item_00501,0\n"
          "601,W,T,N,seal ,item_00601,0\n");
    struct Expected {
        std::int32_t id;
        bool figurebox, equipment, ornament, seal;
    };
    const Expected expected[] = {
        {101, true, false, false, false},  {201, false, false, false, false},
        {301, false, true, false, false},  {401, false, false, true, false},
        {501, false, false, false, true},  {601, false, false, false, false},
        {999, false, false, false, false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        // The number 999 is in no line, and an unknown item answers false to all four questions.
        EXPECT_EQ(CsAllItemCsv::of(*world).IsItemCategory_figurebox(e.id), e.figurebox);
        EXPECT_EQ(CsAllItemCsv::of(*world).IsItemCategory_equipment(e.id), e.equipment);
        EXPECT_EQ(CsAllItemCsv::of(*world).IsItemCategory_ornament(e.id), e.ornament);
        EXPECT_EQ(CsAllItemCsv::of(*world).IsItemCategory_seal(e.id), e.seal);
    }
    ASSERT_NE(CsAllItemCsv::of(*world).FindItem(101), nullptr);
    EXPECT_EQ(CsAllItemCsv::of(*world).FindItem(101)->m_strItemName, "First");
    EXPECT_EQ(CsAllItemCsv::of(*world).FindItem(999), nullptr);
}

TEST_F(CatalogueTest, EveryParseBuildsAFreshCatalogue) {
    parse(kHeader + "101,W,T,A,seal,item_a,0\n102,W,T,B,seal,item_b,0\n103,W,T,C,seal,item_c,0\n");
    ASSERT_EQ(CsAllItemCsv::of(*world).GetData()->size(), 3u);
    // Two item lines, one of them too short: one record, none left over from before.
    parse(kHeader + "201,W,T,D,seal,item_d,0\n202,W\n");
    // The vector is fetched again after the second parse instead of keeping a pointer from before
    // it.
    const std::vector<ITEMCSV>* data = CsAllItemCsv::of(*world).GetData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->size(), 1u);
    EXPECT_EQ((*data)[0].m_numItemID, 201);
    EXPECT_EQ(CsAllItemCsv::of(*world).FindItem(102), nullptr);
    EXPECT_EQ(world->roots().size(), 2u) << "one kept object however often it parses";
}

TEST_F(CatalogueTest, WithoutTheCatalogueTextThereIsNoData) {
    EXPECT_EQ(CsAllItemCsv::of(*world).GetData(), nullptr) << "before Initialize";
    replaceLoadedBundle(*world, makeBundle("_sys_common", {{"Other", "x"}}));
    LogCapture log;
    CsAllItemCsv::of(*world).Initialize();
    EXPECT_FALSE(CsAllItemCsv::of(*world).IsProgressComplete());
    EXPECT_EQ(CsAllItemCsv::of(*world).GetData(), nullptr);
    // With no catalogue loaded the question still gets an answer, false, although there are no
    // records to search.
    EXPECT_FALSE(CsAllItemCsv::of(*world).IsItemCategory_seal(0));
    EXPECT_TRUE(log.contains("no item catalogue"));

    // A failed Initialize() is not final: once the text is there, the next one succeeds.
    parse(kHeader + "101,W,T,A,seal,item_a,0\n");
    EXPECT_TRUE(CsAllItemCsv::of(*world).IsProgressComplete());
    EXPECT_TRUE(CsAllItemCsv::of(*world).IsItemCategory_seal(101));
}

TEST_F(CatalogueTest, WithdrawnListReadsTheFirstLine) {
    EXPECT_EQ(CsItemUnuseList::of(*world).GetData(), nullptr) << "before Initialize";
    // Without an argument the built-in list is read. It gives an empty vector, which is different
    // from the null seen before.
    CsItemUnuseList::of(*world).Initialize();
    EXPECT_TRUE(CsItemUnuseList::of(*world).IsProgressComplete());
    ASSERT_NE(CsItemUnuseList::of(*world).GetData(), nullptr);
    EXPECT_TRUE(CsItemUnuseList::of(*world).GetData()->empty()) << "the built-in list is empty";

    // Entries are trimmed and read as numbers. In "401, x ,,7" the x becomes 0 and the empty entry
    // is dropped, and nothing after the first line break counts, so "\n5" gives an empty list.
    const std::vector<std::pair<std::string, std::vector<std::int32_t>>> cases = {
        {"", {}},    {"401,501", {401, 501}},   {"401, x ,,7\r\n8,9", {401, 0, 7}},
        {"\n5", {}}, {" 00012 ,-3,", {12, -3}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Each call replaces the list from the case before; leftovers would break the exact
        // comparison below.
        CsItemUnuseList::of(*world).Initialize(text);
        ASSERT_NE(CsItemUnuseList::of(*world).GetData(), nullptr);
        EXPECT_EQ(*CsItemUnuseList::of(*world).GetData(), expected);
    }
}

}  // namespace
}  // namespace pel::testing
