// Question topics and answer pairing. An intake call is an interview: the
// firm's side asks and the caller answers, so a fact is read from the answer
// to the question that asked for it. This module divides a transcript into
// question-and-answer pairs, sorts each question into a topic ("phone",
// "injuries", "otherParty" …) and gives the text and cites of an answer. It
// also owns the sentence splitting that the analyser uses.
//
// All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/records/records.h"

namespace calvero {

// The sentences of `text`: cut at every run of white space (JavaScript's)
// that directly follows ".", "?" or "!", the mark staying with the sentence
// before it. Pieces are not trimmed otherwise; empty pieces are dropped.
//   splitSentences("Thanks.  What is your name?") → {"Thanks.", "What is your name?"}
std::vector<std::string> splitSentences(std::string_view text);

// The topic of a firm-side line, or "other". Only the sentences with a "?"
// count when there is one; the last of them decides, and within a sentence
// the first topic in table order whose cue occurs in it (as whole words,
// ignoring ASCII case) wins. Topics in table order: "email", "phone",
// "name", "custody", "court", "insurance", "witnesses", "police",
// "treatment", "injuries", "otherParty", "counsel", "callback",
// "immigration", "where", "when", "narrative", "confirm".
//   classifyQuestion("What's your phone number? And your email?") → "email"
std::string classifyQuestion(std::string_view text);

// The transcript's lines in order, as pairs: every "agent" line opens a pair
// keyed by its topic; every other line is an answer to the pair open at the
// time. Caller lines before the first agent line form a "narrative" pair
// whose question is an empty agent line numbered 0.
std::vector<QaPair> pairQuestions(const std::vector<TranscriptLine>& lines);

// The texts of the pair's answer lines joined by single spaces; empty when
// the question got no answer.
std::string answerText(const QaPair& pair);

// The numbers of the pair's answer lines, in order.
CiteList answerCite(const QaPair& pair);

}  // namespace calvero
