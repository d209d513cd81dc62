/*
 * Checks that readJsonEvents accepts and rejects the same texts as nlohmann::json::sax_parse and
 * reports the same events. Both readers feed handlers built on Recorder, which writes each event
 * as a short string, so two event lists compare with one equality. ReferenceRecorder maps
 * nlohmann's callbacks onto Recorder's. A second test checks that a handler's false stops the
 * reading and that very deep nesting is read without recursion.
 */
#include "core/intake/json_events.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace calvero {
namespace {

// Events written as text, numbers by their bits, so that -0 and 0 differ.
std::string numberEvent(double value) {
  // The double's bits are copied into an integer, so the 16 hex digits tell 0 (d0000000000000000)
  // from -0 (d8000000000000000), which compare equal as doubles.
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char out[32];
  std::snprintf(out, sizeof out, "d%016llx", static_cast<unsigned long long>(bits));
  return out;
}

struct Recorder {
  std::vector<std::string> events;
  bool null() { return add("null"); }
  bool boolean(bool value) { return add(value ? "true" : "false"); }
  bool number(double value) { return add(numberEvent(value)); }
  bool string(std::string_view value) { return add("s" + std::string(value)); }
  bool key(std::string_view name) { return add("k" + std::string(name)); }
  bool startObject() { return add("{"); }
  bool endObject() { return add("}"); }
  bool startArray() { return add("["); }
  bool endArray() { return add("]"); }
  // Always true, so a Recorder never stops a reading on its own.
  bool add(std::string event) {
    events.push_back(std::move(event));
    return true;
  }
};

// The same events from nlohmann's reader, which the transcript import used
// before and whose acceptance the fast reader keeps.
struct ReferenceRecorder : Recorder {
  using Json = nlohmann::json;
  // nlohmann splits numbers into signed, unsigned and floating kinds; each becomes a double here
  // because the fast reader reports only doubles.
  bool number_integer(Json::number_integer_t v) { return number(static_cast<double>(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return number(static_cast<double>(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return number(v); }
  bool string(Json::string_t& v) { return Recorder::string(v); }
  bool key(Json::string_t& v) { return Recorder::key(v); }
  bool binary(Json::binary_t&) { return add("binary"); }
  bool start_object(std::size_t) { return startObject(); }
  bool end_object() { return endObject(); }
  bool start_array(std::size_t) { return startArray(); }
  bool end_array() { return endArray(); }
  // False makes sax_parse return false for a rejected text, the same result readJsonEvents gives.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

TEST(JsonEventsTest, ReadsAsTheReferenceReaderDoes) {
  const std::string cases[] = {
      // Documents
      R"([{"speaker":"agent","text":"Hello","t":1.5},{"role":"user","message":"Hi","t":3}])",
      R"({"transcript":[],"data":{"transcript":[{"text":"x"}]},"lines":null})",
      R"(  {"a":{},"b":[],"c":[[],[{}]]}  )",
      "\xEF\xBB\xBF[1]",  // a byte-order mark
      "\n\t\r [true,false,null]\n",
      R"("just a string")",
      "42",
      // Strings
      R"(["esc \" \\ \/ \b \f \n \r \t","\u00e9\u00E9","\ud83d\ude00","\u0000","Ã© plain ✓"])",
      R"(["a\u002Fb","\uD834\uDD1E"])",
      // Numbers
      "[0,-0,1,-1,1.0,-0.0,1.5e3,1E2,1e+2,2.5E-3,0.1,0.30000000000000004]",
      "[9007199254740993,18446744073709551615,18446744073709551616,-9223372036854775808,"
      "-9223372036854775809,123456789012345678901234567890]",
      "[5e-324,1e-400,-1e-400,1.7976931348623157e308]",
      // Rejected
      "", " ", "[", "]", "[1,]", "{,}", R"({"a"})", R"({"a":})", R"({"a":1,})", "[01]", "[1.]", "[.5]",
      "[+1]", "[-]", "[1e]", "[1e+]", "[--1]", "[1e400]", "[-1e400]", "[1E+400]", std::string(400, '9'),
      "[tru]", "[nul]", "[True]", "[1] [2]", "[1]x", R"(["\x"])", R"(["\u12"])", R"(["\ud800"])",
      R"(["\ud800\u0041"])", R"(["\udc00"])", R"(["\ud800x"])", "[\"tab\there\"]", "[\"nl\n\"]",
      R"(["unterminated)", R"({"a":1 "b":2})", R"({1:2})", "[1,\x01]", "[1]\xEF\xBB\xBF",
  };
  for (const std::string& text : cases) {
    Recorder fast;
    ReferenceRecorder reference;
    const bool read = readJsonEvents(text, fast);
    // The same bytes go to both readers; the reference result decides what the fast reader must
    // return.
    const bool expected = nlohmann::json::sax_parse(text.begin(), text.end(), &reference);
    EXPECT_EQ(read, expected) << text;
    // Events delivered before an error are of no use to a caller.
    if (expected) {
      EXPECT_EQ(fast.events, reference.events) << text;
    }
  }
}

// A handler that stops at a depth, as the transcript import does.
struct Shallow : Recorder {
  int depth = 0;
  // depth counts the open arrays: "[[[1]]]" peaks at 3 and passes, while "[[[[1]]]]" reaches 4 at
  // its fourth bracket and stops. The closing brackets bring depth back to 0, so the one Shallow
  // can be used for both readings.
  bool startArray() { return ++depth <= 3; }
  bool endArray() { return --depth, true; }
};

TEST(JsonEventsTest, StopsWhenTheHandlerSaysSoAndSurvivesDeepNesting) {
  Shallow shallow;
  EXPECT_TRUE(readJsonEvents("[[[1]]]", shallow));
  EXPECT_FALSE(readJsonEvents("[[[[1]]]]", shallow));
  // Nesting lives on the heap: a million brackets are read, not recursed.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  Recorder all;
  EXPECT_TRUE(readJsonEvents(deep, all));
  // Each bracket gives exactly one event, a startArray or an endArray, and there is no other
  // value, so a million pairs give two million events.
  EXPECT_EQ(all.events.size(), 2'000'000u);
}

}  // namespace
}  // namespace calvero
