/*
 * Checks each recogniser against a table of cases, with every failing input echoed in the failure
 * message. The first tests pin down exact results: names, code-point indexes, order and repeats.
 * The last two feed huge or malformed texts into the recognisers. They also feed them to the
 * vocabulary functions of vocabularies.h. They check only invariants: the phone form, lower-case
 * emails with an "@", and hit indexes that never decrease and stay inside the text. They also
 * check that a megabyte answer still yields one company per sentence.
 */
#include "core/intake/recognisers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/intake/vocabularies.h"

namespace calvero {

// Lets gtest print a NameHit as {"name", index} in failure messages; it is found by
// argument-dependent lookup because it sits in NameHit's own namespace.
void PrintTo(const NameHit& hit, std::ostream* out) {
  *out << "{\"" << hit.name << "\", " << hit.index << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The comparison is exact, with no punctuation stripped, so "Mr." fails here; findPersonNames
// strips "." and "," itself before asking. The curly apostrophe is a different byte sequence from
// the list's ASCII one.
TEST(NameStopWords, HoldsTheNinetyNineWordsComparedExactly) {
  EXPECT_EQ(nameStopWords().size(), 99u);
  EXPECT_TRUE(isNameStopWord("It's"));
  EXPECT_TRUE(isNameStopWord("ER"));
  EXPECT_TRUE(isNameStopWord("Inc"));
  EXPECT_FALSE(isNameStopWord("it's"));
  EXPECT_FALSE(isNameStopWord("It\xE2\x80\x99s"));  // curly apostrophe
  EXPECT_FALSE(isNameStopWord("Mr."));
}

// "double double two": only the second "double" has a digit word after it, so "double two" becomes
// "two two" and then "2 2". "doublefive" and "fiver" lack the word boundaries the patterns need,
// so they stay.
TEST(NormaliseSpokenDigits, WritesSpokenDigitsAsDigits) {
  struct {
    std::string in, out;
  } cases[] = {
      {"double five", "5 5"},
      {"Triple Oh", "0 0 0"},
      {"three oh five, double  five", "3 0 5, 5 5"},
      {"double\xC2\xA0"
       "nine",
       "9 9"},  // a no-break space is white space
      {"ZERO one", "0 1"},
      {"someone doublefive fiver", "someone doublefive fiver"},
      {"double trouble", "double trouble"},
      {"double double two", "double 2 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(normaliseSpokenDigits(c.in), c.out) << c.in;
}

// Each case lists the phones in order of first appearance, with repeats removed.
TEST(FindPhones, FindsWrittenAndSpokenNumbers) {
  struct {
    std::string text;
    std::vector<std::string> phones;
  } cases[] = {
      // The pattern.
      {"(305) 555-0142", {"(305) 555-0142"}},
      {"it's 305.555.0142.", {"(305) 555-0142"}},
      {"1-305-555-0142", {"(305) 555-0142"}},
      {"+1 (305) 555 0142", {"(305) 555-0142"}},
      {"3055550142", {"(305) 555-0142"}},
      {"123055550142", {"(305) 555-0142"}},  // no boundary before the number
      {"305-555-0142 or 786 555 0199, again 305-555-0142", {"(305) 555-0142", "(786) 555-0199"}},
      {"double oh seven", {}},
      // The fallback: digits split irregularly, or spoken one by one.
      {"five five five, one two three, four five six seven", {"(555) 123-4567"}},
      {"three oh five double five five oh one four two", {"(305) 555-0142"}},
      {"305 55 50 142", {"(305) 555-0142"}},
      {"one, three oh five, five five five, oh one four two", {"(305) 555-0142"}},
      {"9 8 7 6 5 4 3 2 1 0 1 2", {"(876) 543-2101"}},  // first eleven digits, last ten
      {"5 5 5 1 2 3 4 5 6 7 or 7 8 6 1 2 3 4 5 6 7", {"(555) 123-4567"}},  // at most one
      {"nine one one", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_THAT(findPhones(c.text), ElementsAreArray(c.phones)) << c.text;
}

// The spoken form is read only when no written address exists. Its local part is one word, or
// words joined by dot, underscore or dash. So in "maria lopez" and "smith 42" only the word before
// "at" is kept.
TEST(FindEmails, FindsWrittenAddressesElseOneSpoken) {
  struct {
    std::string text;
    std::vector<std::string> emails;
  } cases[] = {
      {"It's Maria.Lopez@Gmail.COM, thanks", {"maria.lopez@gmail.com"}},
      {"a_b+c@mail.example.org and A_B+C@MAIL.EXAMPLE.ORG", {"a_b+c@mail.example.org"}},
      {"x@y.com then z@w.net", {"x@y.com", "z@w.net"}},
      {"maria dot lopez at gmail dot com", {"maria.lopez@gmail.com"}},
      {"Maria Dot Lopez At Gmail Dot Com", {"maria.lopez@gmail.com"}},
      {"maria lopez at gmail dot com", {"lopez@gmail.com"}},  // plain space does not join
      {"john underscore smith at yahoo dot co dot uk", {"john_smith@yahoo.co.uk"}},
      {"j dash smith 42 at mail dot com", {"42@mail.com"}},
      {"j dash smith42 at mail dot com", {"j-smith42@mail.com"}},
      {"bob at work dot com and a@b.io", {"a@b.io"}},  // a written one wins
      {"at gmail dot com", {}},
      {"maria at gmail", {}},
      {"no email", {}},
  };
  for (const auto& c : cases) EXPECT_THAT(findEmails(c.text), ElementsAreArray(c.emails)) << c.text;
}

// Indexes count code points up to the first kept word; "It's " is five.
TEST(FindPersonNames, FindsCapitalisedNamesWithoutStopWords) {
  struct {
    std::string text;
    std::vector<NameHit> hits;
  } cases[] = {
      {"It's Maria Lopez", {{"Maria Lopez", 5}}},
      {"Mr Smith", {}},
      {"Mr. Smith", {}},
      {"Carlos Rivera Jr", {{"Carlos Rivera Jr", 0}}},
      {"Yesterday John Smith called", {{"Yesterday John Smith", 0}}},
      {"Maria de la Cruz", {{"Maria de la Cruz", 0}}},
      {"John A. Smith", {{"John A. Smith", 0}}},
      {"Thank You", {}},
      {"John Smith Monday", {{"John Smith", 0}}},
      {"Maria Lopez and John Smith", {{"Maria Lopez", 0}, {"John Smith", 16}}},
      {"Maria   Lopez", {{"Maria Lopez", 0}}},
      {"Anne-marie D'angelo", {{"Anne-marie D'angelo", 0}}},
      {"Rosa D’amico", {{"Rosa D’amico", 0}}},
      // A word with an inner capital is one word; accented letters are letters.
      {"McDonald", {}},
      {"Ronald McDonald", {{"Ronald McDonald", 0}}},
      {"Jos\xC3\xA9 Garc\xC3\xAD"
       "a",
       {{"Jos\xC3\xA9 Garc\xC3\xAD"
         "a",
         0}}},
      // Bodies are no names.
      {"Miami Police Department", {}},
      {"Dade County Sheriff", {}},
      {"Sunshine Freight Lines", {}},
      // Indexes are in characters, and point at the first kept word.
      {"Jos\xC3\xA9 met Ana Silva", {{"Ana Silva", 9}}},
      {"Thanks T Smith", {{"T Smith", 7}}},
      // The kept word's own place, not an earlier dropped word it begins.
      {"March Mar Lopez", {{"Mar Lopez", 6}}},
  };
  // Compares the whole list, so extra, missing or reordered hits all fail.
  for (const auto& c : cases) {
    EXPECT_THAT(findPersonNames(c.text), ElementsAreArray(c.hits)) << c.text;
  }
}

// Callers' names are rarely plain ASCII: capitals and letters are those of
// any script, and a name ends only where the caller's word ends.
TEST(FindPersonNames, KeepsNamesOfEveryScriptWhole) {
  // The index of "Li Wei" is 8 code points: three CJK characters and " and ". That is 14 bytes,
  // which is why the cursor converts byte offsets.
  struct {
    std::string text;
    std::vector<NameHit> hits;
  } cases[] = {
      {"The other car belonged to Ana Ruíz Muñoz.", {{"Ana Ruíz Muñoz", 26}}},
      {"My neighbour Dolores Castañeda-Übermüller saw it", {{"Dolores Castañeda-Übermüller", 13}}},
      {"Zoë Ångström-Delacroix O’Shaughnessy", {{"Zoë Ångström-Delacroix O’Shaughnessy", 0}}},
      {"The driver was Kevin McDonald, I think.", {{"Kevin McDonald", 15}}},
      {"Yes, Renée O’Connor saw it all", {{"Renée O’Connor", 5}}},
      {"Douglas MacArthur and Marco D’Angelo", {{"Douglas MacArthur", 0}, {"Marco D’Angelo", 22}}},
      {"Jean-Pierre Dubois", {{"Jean-Pierre Dubois", 0}}},
      {"Émile Ö. Zola", {{"Émile Ö. Zola", 0}}},  // a middle initial of any script
      {"Дмитрий Иванов звонил", {{"Дмитрий Иванов", 0}}},
      // Words without capitals are not cut into names; nor are runs of capitals.
      {"王秀英 and Li Wei", {{"Li Wei", 8}}},
      {"USAA Jones", {}},
      {"J Smith", {}},
      // The name ends where a word boundary is: a hyphen before a space is left out.
      {"Ana Ruíz- no, Ruiz.", {{"Ana Ruíz", 0}}},
      {"Renée O’Connor’s car", {{"Renée O’Connor’s", 0}}},
      // A letter of any script before a capital means no name begins there.
      {"ßAna Ruiz", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(findPersonNames(c.text), ElementsAreArray(c.hits)) << c.text;
  }
}

// A leading stop word is dropped from the name, but the index stays at the match's start. "The
// Quillmoor Freight, LLC" therefore reports 0. At most four capitalised words may precede the
// company word, so "Big" falls outside the match and the hit begins at 4.
TEST(FindCompanies, FindsCompanyNamesEndingInACompanyWord) {
  struct {
    std::string text;
    std::vector<NameHit> hits;
  } cases[] = {
      {"The Quillmoor Freight, LLC", {{"Quillmoor Freight, LLC", 0}}},
      {"Acme Co.", {{"Acme Co", 0}}},
      {"Sunshine Logistics Group", {{"Sunshine Logistics Group", 0}}},
      {"Hospital", {}},
      {"at the Hospital.", {}},
      {"the truck belongs to Acme Trucking", {{"Acme Trucking", 21}}},
      {"Jackson Memorial Medical Center.", {{"Jackson Memorial Medical Center", 0}}},
      {"Acme Inc. and Beta Rentals!", {{"Acme Inc", 0}, {"Beta Rentals", 14}}},
      {"Big Blue Sky Acme Sunny Freight", {{"Blue Sky Acme Sunny Freight", 4}}},
      {"My Acme Rentals", {{"Acme Rentals", 0}}},  // index before the dropped word
      {"Acme Trucking's driver", {}},              // must be followed by a terminator
      {"State Farm Insurance Company", {}},        // insurers are not companies
      {"Caf\xC3\xA9 Luna Market", {{"Caf\xC3\xA9 Luna Market", 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(findCompanies(c.text), ElementsAreArray(c.hits)) << c.text;
  }
}

// "Llamé a " is 8 code points but 9 bytes, since "é" takes two bytes in UTF-8.
TEST(FindCompanies, ReadsCapitalsOfEveryScript) {
  struct {
    std::string text;
    std::vector<NameHit> hits;
  } cases[] = {
      {"the truck belongs to Castañeda Trucking.", {{"Castañeda Trucking", 21}}},
      {"Llamé a Peña Motors.", {{"Peña Motors", 8}}},
      {"Ñandú Logistics, LLC", {{"Ñandú Logistics, LLC", 0}}},
      {"It was Dupont-Émond Construction", {{"Dupont-Émond Construction", 7}}},
      {"at Bodega Ñico’s Market", {{"Bodega Ñico’s Market", 3}}},
      {"Ørsted Åkerlund Holdings", {{"Ørsted Åkerlund Holdings", 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(findCompanies(c.text), ElementsAreArray(c.hits)) << c.text;
  }
}

// The stop word "My" is dropped only because a word remains after it. The carrier names need a
// boundary after them, so "GEICOs" gives nothing.
TEST(FindInsurers, FindsInsurerNamesAndCarriers) {
  struct {
    std::string text;
    std::vector<NameHit> hits;
  } cases[] = {
      {"Liberty Mutual", {{"Liberty Mutual", 0}}},
      {"State Farm Insurance", {{"State Farm Insurance", 0}}},
      {"Progressive", {{"Progressive", 0}}},
      {"My Insurance", {{"Insurance", 0}}},
      {"Sunshine State Insurance Company pays", {{"Sunshine State Insurance Company", 0}}},
      {"I have Geico but the truck's insurance is Progressive",
       {{"Geico", 7}, {"Progressive", 42}}},
      {"USAA and Allstate", {{"USAA", 0}, {"Allstate", 9}}},
      {"GEICOs", {}},
      {"insurance", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(findInsurers(c.text), ElementsAreArray(c.hits)) << c.text;
  }
}

// A curly apostrophe is not a word character, so "Progressive’s" still ends the name. A letter of
// any script before or after a carrier's name blocks the match.
TEST(FindInsurers, ReadsCapitalsOfEveryScript) {
  struct {
    std::string text;
    std::vector<NameHit> hits;
  } cases[] = {
      {"my carrier is Zürich Insurance", {{"Zürich Insurance", 14}}},
      {"Seguros Atlántida Mutual paid", {{"Seguros Atlántida Mutual", 0}}},
      {"Société Générale Assurance Group", {{"Société Générale Assurance Group", 0}}},
      {"Progressive’s adjuster called", {{"Progressive", 0}}},
      // A carrier's name inside a longer word of any script is not the carrier.
      {"Allstateé", {}},
      {"ÉGEICO", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(findInsurers(c.text), ElementsAreArray(c.hits)) << c.text;
  }
}

// Appends whole pieces until at least total_bytes is reached, so the result can overrun by less
// than one piece; the reservation covers that overrun.
std::string repeat(std::string_view piece, size_t total_bytes) {
  std::string out;
  out.reserve(total_bytes + piece.size());
  while (out.size() < total_bytes) out += piece;
  return out;
}

// Hostile or huge answers must not trip any recogniser or vocabulary; the
// results only have to make sense.
TEST(Recognisers, StaySaneOnHostileInput) {
  // The inputs include long unbroken runs, repeated half-patterns, control bytes with a NUL (kept
  // by the explicit length 7), and invalid UTF-8 bytes. One input is a realistic answer repeated
  // to a megabyte.
  const std::vector<std::string> inputs = {
      repeat("Maria Lopez ", 100000),
      std::string(100000, 'M') + " Lopez",
      "A" + std::string(100000, 'a') + " B" + std::string(100000, 'b'),
      repeat("Ab ", 100000) + std::string(100000, ' ') + "x",
      std::string(100000, '7'),
      repeat("5 ", 100000),
      repeat("double ", 100000) + "five",
      repeat("dot at ", 100000),
      repeat("a dot ", 100000) + "at b dot c",
      repeat("a@", 100000),
      repeat("Acme ", 100000) + "LLC",
      repeat("Acme Freight, LLC. The Big Store. ", 100000),
      repeat("Jos\xC3\xA9 Garc\xC3\xAD"
             "a N\xC3\xBA\xC3\xB1"
             "ez ",
             100000),
      repeat("\xF0\x9F\x9A\x97\xF0\x9F\x92\xA5 ", 100000),
      repeat(std::string("\x01\x02\t\x0B\x1F\x7F\0", 7), 100000),
      repeat("\xFF\xFE\xC3", 100000),
      repeat(
          "My name is Maria Lopez, call me at (305) 555-0142 or maria dot lopez at gmail dot com. "
          "The truck from Quillmoor Freight, LLC rear-ended me on I-95 in Miami; State Farm "
          "says my son, 12 years old, broke his arm. The dog bit him. ",
          1 << 20),
  };
  const RE2 phone_form(R"(\(\d{3}\) \d{3}-\d{4})");
  for (const std::string& input : inputs) {
    const std::string label = input.substr(0, 40);
    // Hit indexes are code points, so the bound is the code-point count, not the byte size.
    const size_t length = text::codePointCount(input);
    for (const std::string& phone : findPhones(input)) {
      EXPECT_TRUE(RE2::FullMatch(phone, phone_form)) << label;
    }
    for (const std::string& email : findEmails(input)) {
      EXPECT_NE(email.find('@'), std::string::npos) << label;
      EXPECT_EQ(email, text::asciiLower(email)) << label;
    }
    // Within each finder, hits must come in text order, so indexes may repeat but never go back.
    for (const auto& finder : {findPersonNames, findCompanies, findInsurers}) {
      size_t last_index = 0;
      for (const NameHit& hit : finder(input)) {
        EXPECT_FALSE(hit.name.empty()) << label;
        EXPECT_LT(hit.index, length) << label;
        EXPECT_GE(hit.index, last_index) << label;
        last_index = hit.index;
      }
    }
    // Normalising never lengthens text: "double five" (11 bytes) becomes "5 5" (3). Each digit
    // word has at least two letters and becomes one digit.
    EXPECT_LE(normaliseSpokenDigits(input).size(), input.size()) << label;
    const AreaScore area = classifyPracticeArea(input);
    EXPECT_GE(area.score, 0) << label;
    (void)incidentTypeOf(input);
    (void)severityOf(input);
    (void)stateOf(input);
    // Casts every integer from 0 through kAgePhrase to a Vocabulary and calls mentions with each
    // of them on the input.
    for (int v = 0; v <= static_cast<int>(Vocabulary::kAgePhrase); ++v) {
      (void)mentions(static_cast<Vocabulary>(v), input);
    }
  }
}

// The mixed megabyte answer still gives the expected facts.
TEST(Recognisers, ReadLongAnswersWhole) {
  const std::string sentence = "The truck from Quillmoor Freight, LLC hit us. ";
  // The ceiling of 2^20 over the sentence length, because repeat appends whole sentences. The
  // 46-byte sentence gives 22796 copies.
  const size_t repeats = ((1u << 20) + sentence.size() - 1) / sentence.size();
  const std::string long_answer = repeat(sentence, 1 << 20) + "Call 305-555-0142.";
  // Only the trailing number matches; the sentences hold no digits.
  EXPECT_THAT(findPhones(long_answer), ElementsAre("(305) 555-0142"));
  const auto companies = findCompanies(long_answer);
  ASSERT_FALSE(companies.empty());
  EXPECT_EQ(companies.back().name, "Quillmoor Freight, LLC");
  // Every sentence must yield exactly one company hit, the last one included.
  EXPECT_EQ(companies.size(), repeats);
  // The sentences hold no "@" and no spoken "at", so no email is found.
  EXPECT_THAT(findEmails(long_answer), IsEmpty());
}

}  // namespace
}  // namespace calvero
