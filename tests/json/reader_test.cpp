#include "engine/json/reader.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pel::json {
namespace {

using ::testing::HasSubstr;

struct Item {
    int id = -1;
    std::string lotNumber;
};

struct Profile {
    int sex = 0;
    std::string nickname = "unset";
};

struct Answer {
    int result = 0;
    Profile user;
    std::vector<Item> item;
    std::vector<int> voice;
    std::vector<std::string> tags;
    std::vector<std::vector<int>> grid;
    bool flag = false;
    float scale = 1.0f;
    double ratio = 0.5;
    std::int64_t big = 0;
    std::uint32_t crc = 7;
};

void readJson(Reader& reader, Item& item) {
    reader.field("id", item.id).field("lot_number", item.lotNumber);
}

void readJson(Reader& reader, Profile& profile) {
    reader.field("sex", profile.sex).field("nickname", profile.nickname);
}

void readJson(Reader& reader, Answer& answer) {
    reader.field("result", answer.result)
        .field("user", answer.user)
        .field("item", answer.item)
        .field("voice", answer.voice)
        .field("tags", answer.tags)
        .field("grid", answer.grid)
        .field("flag", answer.flag)
        .field("scale", answer.scale)
        .field("ratio", answer.ratio)
        .field("big", answer.big)
        .field("crc", answer.crc);
}

struct Case {
    std::string name;
    std::string body;
    std::string error;  // empty: the body must parse
    std::function<void(const Answer&)> check = [](const Answer&) {};
};

class ParseRecordTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseRecordTest, ReadsOrRefuses) {
    const Case& c = GetParam();
    const Result<Answer> answer = parseRecord<Answer>(c.body);
    if (c.error.empty()) {
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        c.check(*answer);
    } else {
        ASSERT_FALSE(answer.ok());
        EXPECT_THAT(answer.error().message, HasSubstr(c.error));
    }
}

const Case kCases[] = {
    {"EmptyObjectKeepsDefaults", "{}", "",
     [](const Answer& a) {
         EXPECT_EQ(a.result, 0);
         EXPECT_EQ(a.user.nickname, "unset");
         EXPECT_TRUE(a.item.empty());
         EXPECT_EQ(a.scale, 1.0f);
         EXPECT_EQ(a.crc, 7u);
     }},
    {"SuccessWithoutItemOrVoice", R"({"result":1,"user":{"sex":2,"nickname":"ミク"}})", "",
     [](const Answer& a) {
         EXPECT_EQ(a.result, 1);
         EXPECT_EQ(a.user.sex, 2);
         EXPECT_EQ(a.user.nickname, "ミク");
         EXPECT_TRUE(a.item.empty());
         EXPECT_TRUE(a.voice.empty());
     }},
    {"NullCountsAsAbsent", R"({"result":null,"user":{"nickname":null}})", "",
     [](const Answer& a) {
         EXPECT_EQ(a.result, 0);
         EXPECT_EQ(a.user.nickname, "unset");
     }},
    {"UnknownKeysAreIgnored", R"({"result":-1,"extra":{"deep":[1,2]},"user":{"shoe":"x"}})", "",
     [](const Answer& a) { EXPECT_EQ(a.result, -1); }},
    {"NestedArrays",
     R"({"item":[{"id":5,"lot_number":"L-1"},{"id":2147483647}],"voice":[3,4],)"
     R"("tags":["a","テスト"],"grid":[[1,2],[],[3]]})",
     "",
     [](const Answer& a) {
         ASSERT_EQ(a.item.size(), 2u);
         EXPECT_EQ(a.item[0].id, 5);
         EXPECT_EQ(a.item[0].lotNumber, "L-1");
         EXPECT_EQ(a.item[1].id, 2147483647);
         EXPECT_EQ(a.item[1].lotNumber, "");
         EXPECT_EQ(a.voice, (std::vector<int>{3, 4}));
         EXPECT_EQ(a.tags, (std::vector<std::string>{"a", "テスト"}));
         EXPECT_EQ(a.grid, (std::vector<std::vector<int>>{{1, 2}, {}, {3}}));
     }},
    {"ScalarsOfEveryKind",
     R"({"flag":true,"scale":2,"ratio":0.25,"big":-9007199254740993,"crc":4294967295,)"
     R"("result":-2147483648})",
     "",
     [](const Answer& a) {
         EXPECT_TRUE(a.flag);
         EXPECT_EQ(a.scale, 2.0f);
         EXPECT_EQ(a.ratio, 0.25);
         EXPECT_EQ(a.big, -9007199254740993LL);
         EXPECT_EQ(a.crc, 4294967295u);
         EXPECT_EQ(a.result, -2147483648);
     }},
    {"StringWhereIntExpected", R"({"result":"1"})",
     R"("result": expected a 32-bit integer, got a string)"},
    {"FloatWhereIntExpected", R"({"result":1.0})", R"("result": expected a 32-bit integer)"},
    {"BoolWhereIntExpected", R"({"result":true})", R"("result": expected a 32-bit integer)"},
    {"IntWhereStringExpected", R"({"user":{"nickname":5}})",
     R"("user.nickname": expected a string)"},
    {"IntWhereBoolExpected", R"({"flag":1})", R"("flag": expected a boolean)"},
    {"StringWhereFloatExpected", R"({"scale":"2"})", R"("scale": expected a number)"},
    {"ObjectWhereArrayExpected", R"({"item":{"id":1}})",
     R"("item": expected an array, got an object)"},
    {"ArrayWhereRecordExpected", R"({"user":[1]})", R"("user": expected an object, got an array)"},
    {"WrongTypeInsideAnArray", R"({"item":[{"id":1},{"id":"two"}]})", R"("item[1].id")"},
    {"WrongTypeInNestedArray", R"({"grid":[[1],[2,"x"]]})", R"("grid[1][1]")"},
    {"IntAboveRange", R"({"result":2147483648})", R"("result": 2147483648 is out of range)"},
    {"IntBelowRange", R"({"result":-2147483649})", R"("result": -2147483649 is out of range)"},
    {"UnsignedBelowZero", R"({"crc":-1})", R"("crc": -1 is out of range for an unsigned 32-bit)"},
    {"HugeUnsignedIntoInt64", R"({"big":18446744073709551615})", R"("big")"},
    {"FloatOutOfRange", R"({"scale":1e300})", R"("scale")"},
    {"TopLevelArray", "[1,2]", "not an object"},
    {"TopLevelString", R"("result")", "not an object"},
    {"InvalidJson", R"({"result":1,)", "not valid JSON"},
    {"Empty", "", "not valid JSON"},
    {"TextAfterTheObject", R"({"result":1} trailing)", "not valid JSON"},
    {"HtmlErrorPage", "<html>Service Unavailable</html>", "not valid JSON"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseRecordTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return test.param.name; });

TEST(ReaderTest, StopsAtTheFirstErrorAndLeavesTheMemberUntouched) {
    const auto object = nlohmann::json::parse(R"({"result":"x","sex":9})");
    Profile profile;
    int result = 42;
    Reader reader(object);
    reader.field("result", result).field("sex", profile.sex);
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(result, 42);
    EXPECT_EQ(profile.sex, 0) << "fields after an error are skipped";
    EXPECT_THAT(reader.error().message, HasSubstr("\"result\""));
}

TEST(ReaderTest, AFailedArrayLeavesTheMemberUntouched) {
    const auto object = nlohmann::json::parse(R"({"voice":[1,2,"3"]})");
    std::vector<int> voice = {9};
    Reader reader(object);
    reader.field("voice", voice);
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(voice, std::vector<int>{9});
}

TEST(ReaderTest, ReadRecordRefusesANonObject) {
    const Result<Profile> profile = readRecord<Profile>(nlohmann::json::array());
    ASSERT_FALSE(profile.ok());
    EXPECT_THAT(profile.error().message, HasSubstr("expected an object, got an array"));
}

TEST(ReaderTest, ParseErrorsDoNotQuoteTheText) {
    const Result<Answer> answer = parseRecord<Answer>(R"({"password":"hunter2" oops})");
    ASSERT_FALSE(answer.ok());
    EXPECT_THAT(answer.error().message, ::testing::Not(HasSubstr("hunter2")));
}

}  // namespace
}  // namespace pel::json
