// A small JSON text builder for the report: objects, arrays, strings, numbers, booleans and
// null, written in order: each member of the outermost container on a line of its own, the
// rest on one line with ", " between values.
// Strings are escaped for JSON and made valid UTF-8: each byte that does not start or belong
// to a well-formed sequence becomes U+FFFD, so that any text (a setting, a system message)
// can go in.
#ifndef UPLINKER_BASE_JSON_WRITER_H_
#define UPLINKER_BASE_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// |text| as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

class JsonWriter {
 public:
  // Containers. Inside an object every value is preceded by Key().
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view name);

  JsonWriter& String(std::string_view text);
  JsonWriter& Number(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The text so far; whole once every container has been ended.
  const std::string& text() const { return out_; }

 private:
  // Before a value or a key: the comma that separates it from the one before.
  void Separate();

  std::string out_;
  // One entry per open container: whether it holds a value yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

#endif  // UPLINKER_BASE_JSON_WRITER_H_
