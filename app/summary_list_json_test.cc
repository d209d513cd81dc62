/*
 * Checks that appendSummaryListJson writes exactly the expected compact text for two summaries:
 * one with firstCallAt, open conflicts and urgent, and one synthetic without firstCallAt. It
 * escapes quotes, backslashes and tabs in titles, and writes [] for an empty list.
 */
#include "app/summary_list_json.h"

#include <gtest/gtest.h>

#include "core/records/json.h"

namespace calvero {
namespace {

// optional fields are left out rather than written as null or false.
TEST(SummaryListJson, WritesEachSummaryWithItsOptionalFieldsLeftOut) {
  const std::vector<MatterSummary> list = {
      {"m_1", "CV-2026-0001", "Ortega — slip \"and\" fall\\", "2026-06-12T13:05:00.000Z", "new",
       "personal-injury", "2026-06-12T13:00:00.000Z", 2, true, false},
      {"seed_1", "CV-2025-0142", "Tab\there", "2025-11-04T15:20:00.000Z", "engaged", "other", std::nullopt, 0,
       false, true},
  };
  std::string out;
  appendSummaryListJson(out, list);
  EXPECT_EQ(out,
            R"([{"id":"m_1","no":"CV-2026-0001","title":"Ortega — slip \"and\" fall\\",)"
            R"("createdAt":"2026-06-12T13:05:00.000Z","status":"new","area":"personal-injury",)"
            R"("firstCallAt":"2026-06-12T13:00:00.000Z","openConflicts":2,"urgent":true},)"
            R"({"id":"seed_1","no":"CV-2025-0142","title":"Tab\there","createdAt":"2025-11-04T15:20:00.000Z",)"
            R"("status":"engaged","area":"other","openConflicts":0,"urgent":false,"synthetic":true}])");
  // The function appends, so out is cleared before the empty list is written.
  out.clear();
  appendSummaryListJson(out, {});
  EXPECT_EQ(out, "[]");
}

}  // namespace
}  // namespace calvero
