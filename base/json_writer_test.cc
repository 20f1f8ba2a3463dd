#include "base/json_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonStringTest, EscapesAndRepairs) {
  const struct {
    const char* name;
    std::string text;
    const char* json;
  } cases[] = {
      {"plain", "abc", "\"abc\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named controls", "\n\r\t", "\"\\n\\r\\t\""},
      {"other controls", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"NUL inside", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"UTF-8 kept", "Gr\xc3\xbc\xc3\x9f \xe2\x80\x94 \xf0\x9f\x98\x80",
       "\"Gr\xc3\xbc\xc3\x9f \xe2\x80\x94 \xf0\x9f\x98\x80\""},
      {"a stray continuation byte", "a\x80z", "\"a\xef\xbf\xbdz\""},
      {"a cut-short sequence at the end", "a\xe2\x80", "\"a\xef\xbf\xbd\xef\xbf\xbd\""},
      {"an overlong slash", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"a surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonString(c.text), c.json);
  }
}

TEST(JsonWriterTest, NestsWithCommasAndOneTopLevelMemberPerLine) {
  JsonWriter w;
  w.BeginObject().Key("state").String("checking").Key("exit_code").Null();
  w.Key("list").BeginArray().Number(1).Number(-2).BeginObject().Key("ok").Bool(true).EndObject();
  w.BeginArray().EndArray().EndArray();
  w.Key("empty").BeginObject().EndObject().EndObject();
  EXPECT_EQ(w.text(),
            "{\n  \"state\": \"checking\",\n  \"exit_code\": null,\n"
            "  \"list\": [1, -2, {\"ok\": true}, []],\n  \"empty\": {}\n}\n");
}

}  // namespace
