#include "core/intake/topics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calvero {
namespace {

TEST(SplitSentences, CutsAfterMarksFollowedByWhiteSpace) {
  struct Case {
    std::string text;
    std::vector<std::string> sentences;
  } cases[] = {
      {"Thanks.  What is your name?", {"Thanks.", "What is your name?"}},
      {"Hi! How are you? Fine.", {"Hi!", "How are you?", "Fine."}},
      {"No marks here", {"No marks here"}},
      {"Wait... what?", {"Wait...", "what?"}},
      {"a. . b", {"a.", ".", "b"}},
      // A mark without white space after it does not cut.
      {"e.g.this and 3.5 miles", {"e.g.this and 3.5 miles"}},
      // Only empty pieces go; nothing else is trimmed.
      {"Done.   ", {"Done."}},
      {"  Leading. x ", {"  Leading.", "x "}},
      {"", {}},
      {"   ", {"   "}},
      // JavaScript's white space, not only ASCII.
      {"One.\xC2\xA0Two!\nThree", {"One.", "Two!", "Three"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitSentences(c.text), c.sentences) << c.text;
}

TEST(ClassifyQuestion, TopicsAndTheirCues) {
  struct Case {
    const char* text;
    const char* topic;
  } cases[] = {
      {"What is the best e-mail for you?", "email"},
      {"EMAIL?", "email"},
      {"Emails?", "other"},  // whole words only
      {"What's the best number to reach you?", "phone"},
      {"Who am I speaking with?", "name"},
      {"Is he still in custody?", "custody"},
      {"Have you been served with papers?", "court"},
      {"Are you insured?", "insurance"},
      {"Who is the insurer?", "insurance"},
      {"Any reinsurance?", "other"},  // a stem begins a word
      {"Did anyone else see it?", "witnesses"},
      {"Did the police come out?", "police"},
      {"Were you taken by ambulance?", "treatment"},
      {"Were you injured?", "injuries"},
      {"Any injuries?", "injuries"},
      {"Who was the other driver?", "otherParty"},
      {"Have you spoken with another attorney?", "counsel"},
      {"Have you spoken to any lawyer?", "counsel"},
      {"When could someone call you?", "callback"},
      {"What is your immigration status?", "immigration"},
      {"Which county was it in?", "where"},
      {"When did it happen?", "when"},
      {"How can I help you today?", "narrative"},
      {"What's going on?", "narrative"},
      {"Did I get that right?", "confirm"},
      {"Okay.", "other"},
      {"", "other"},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyQuestion(c.text), c.topic) << c.text;
}

TEST(ClassifyQuestion, PhrasesMatchOnlyAsWritten) {
  struct Case {
    const char* text;
    const char* topic;
  } cases[] = {
      // The plural is not the cue "witness" …
      {"Were there any witnesses?", "other"},
      // … unless another cue of that row is there.
      {"Were there any witnesses who saw what happened?", "witnesses"},
      // "an attorney" is not "a attorney".
      {"Have you spoken with an attorney?", "other"},
      // A curly apostrophe is not the straight one.
      {"What\xE2\x80\x99s going on?", "other"},
      {"Your phone  number?", "other"},  // two spaces
  };
  for (const Case& c : cases) EXPECT_EQ(classifyQuestion(c.text), c.topic) << c.text;
}

TEST(ClassifyQuestion, TheLastQuestionDecides) {
  struct Case {
    const char* text;
    const char* topic;
  } cases[] = {
      // Only the sentence with the question mark counts.
      {"Thank you for calling. Can I get your full name?", "name"},
      {"I see you went to the hospital. What happened?", "narrative"},
      // The later question wins over the earlier one.
      {"What's your phone number? And your email?", "email"},
      {"What's your email? And the best number?", "phone"},
      // A later question without a topic leaves the decision to an earlier one.
      {"Were you arrested? Okay?", "custody"},
      // Within one sentence the table order decides.
      {"Were you hurt, and did you see a doctor?", "treatment"},
      // Without any question mark every sentence counts, the last first.
      {"Please describe what happened. Take your time.", "narrative"},
      {"Tell me about the crash. Also the hospital.", "treatment"},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyQuestion(c.text), c.topic) << c.text;
}

TranscriptLine agent(int n, const std::string& text) { return {"agent", text, n * 5.0, n}; }
TranscriptLine caller(int n, const std::string& text) { return {"caller", text, n * 5.0, n}; }

std::vector<int> numbers(const std::vector<TranscriptLine>& lines) {
  std::vector<int> out;
  for (const TranscriptLine& l : lines) out.push_back(l.n);
  return out;
}

TEST(PairQuestions, EachAgentLineOpensAPair) {
  const std::vector<QaPair> pairs = pairQuestions({
      agent(1, "How can I help?"),
      caller(2, "I was rear-ended."),
      caller(3, "Last Friday."),
      agent(4, "What's your full name?"),
      agent(5, "Sorry, and your phone number?"),
      caller(6, "555-0100"),
  });
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].key, "narrative");
  EXPECT_EQ(pairs[0].q.n, 1);
  EXPECT_EQ(numbers(pairs[0].a), (std::vector<int>{2, 3}));
  // A question followed by another question keeps no answer.
  EXPECT_EQ(pairs[1].key, "name");
  EXPECT_TRUE(pairs[1].a.empty());
  EXPECT_EQ(pairs[2].key, "phone");
  EXPECT_EQ(pairs[2].q.text, "Sorry, and your phone number?");
  EXPECT_EQ(numbers(pairs[2].a), (std::vector<int>{6}));
}

TEST(PairQuestions, CallerSpeakingFirstOpensANarrativePair) {
  const std::vector<QaPair> pairs = pairQuestions({
      caller(1, "Hello?"),
      caller(2, "I need help."),
      agent(3, "Were you hurt?"),
      caller(4, "Yes."),
  });
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].key, "narrative");
  EXPECT_EQ(pairs[0].q.speaker, "agent");
  EXPECT_EQ(pairs[0].q.text, "");
  EXPECT_EQ(pairs[0].q.n, 0);
  EXPECT_FALSE(pairs[0].q.t.has_value());
  EXPECT_EQ(numbers(pairs[0].a), (std::vector<int>{1, 2}));
  EXPECT_EQ(pairs[1].key, "injuries");
  EXPECT_EQ(numbers(pairs[1].a), (std::vector<int>{4}));
}

TEST(PairQuestions, CallerOnlyAndEmptyTranscripts) {
  const std::vector<QaPair> pairs =
      pairQuestions({caller(1, "One."), caller(2, "Two."), caller(3, "Three.")});
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].key, "narrative");
  EXPECT_EQ(numbers(pairs[0].a), (std::vector<int>{1, 2, 3}));

  EXPECT_TRUE(pairQuestions({}).empty());
}

TEST(Answer, TextAndCite) {
  QaPair pair{"narrative", agent(1, "What happened?"), {caller(2, "I was"), caller(3, "rear-ended.")}};
  EXPECT_EQ(answerText(pair), "I was rear-ended.");
  EXPECT_EQ(answerCite(pair), (CiteList{2, 3}));

  const QaPair unanswered{"name", agent(4, "Your name?"), {}};
  EXPECT_EQ(answerText(unanswered), "");
  EXPECT_TRUE(answerCite(unanswered).empty());
}

}  // namespace
}  // namespace calvero
