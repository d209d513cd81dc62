// A typical intake call for the analysis and build benchmarks: forty lines,
// twenty questions of the intake line and the caller's answers, touching
// every kind of fact (name, contacts, account, place, dates, injuries,
// treatment, the other side, insurers, police, witnesses, counsel, best
// time). Longer transcripts repeat the interview with other names, numbers
// and days, as a long or rambling call would.
#pragma once

#include <string>
#include <vector>

#include "core/records/records.h"

namespace calvero::bench {

// Builds line_count lines by repeating a forty-line interview in rounds and stops partway through
// a round once the count is reached. A count of zero returns an empty vector.
inline std::vector<TranscriptLine> typicalCall(size_t line_count) {
  static const char* const kGiven[] = {"Dana", "Maribel", "Curtis", "Renata", "Marcus", "Priya", "Kwame",
                                       "Lucia", "Tomas",  "Ingrid", "Felix",  "Nadia",  "Hugo",  "Omar"};
  static const char* const kFamily[] = {"Whitfield", "Ortega", "Hale",   "Moreno", "Quinlan", "Baptiste",
                                        "Okafor",    "Lindqvist", "Ferreira", "Castillo", "Novak"};
  static const char* const kMonths[] = {"March", "April", "May", "June"};
  std::vector<TranscriptLine> lines;
  // The condition is checked only between rounds; the break below ends a round early.
  for (size_t round = 0; lines.size() < line_count; ++round) {
    // Names shift with the round. In round 0, k=0 gives "Dana Whitfield". In round 1, k=0 gives
    // kGiven[3] and kFamily[5], "Renata Baptiste".
    auto person = [&](size_t k) {
      return std::string(kGiven[(round * 3 + k) % 14]) + " " + kFamily[(round * 5 + k) % 11];
    };
    // The line number is 1000 + round, so phones repeat only after 9000 rounds.
    const std::string phone = "305-555-" + std::to_string(1000 + round % 9000);
    // Round 0 gives "March 1" and round 5 gives "April 6". The day stays below 29, so every month
    // has it.
    const std::string day = std::string(kMonths[round % 4]) + " " + std::to_string(1 + round % 28);
    // Only the names, the first phone and the day vary between rounds. Every other line, including
    // the numbers and companies, repeats word for word.
    const std::vector<std::pair<const char*, std::string>> turns = {
        {"agent", "Thank you for calling the firm's intake line. Can I have your full name, please?"},
        {"caller", "Yes, my name is " + person(0) + ", that's spelled the usual way."},
        {"agent", "What's the best phone number to reach you?"},
        {"caller", "It's " + phone + ", or my cell, seven eight six, five five five, zero one one two."},
        {"agent", "And your email address?"},
        {"caller", "It's dana dot w at gmail dot com, not sure how to spell the rest."},
        {"agent", "Can you tell me what happened?"},
        {"caller", "I was stopped at a light on Biscayne Boulevard and a delivery truck rear-ended me. "
                   "My car was pushed into the intersection and the airbag went off."},
        {"agent", "When did this happen?"},
        {"caller", "It was last Tuesday, around six in the evening, or maybe " + day + "."},
        {"agent", "Where did it happen?"},
        {"caller", "It was at Biscayne Boulevard and 79th Street in Miami."},
        {"agent", "Were you hurt?"},
        {"caller", "Yeah, my neck and back hurt a lot. I also have headaches since the crash."},
        {"agent", "Have you seen a doctor?"},
        {"caller", "I went to the emergency room at Jackson Memorial that night. They said I have a concussion."},
        {"agent", "Who was the other driver?"},
        {"caller", "The driver was " + person(1) + " and the truck belongs to Quillmoor Freight, LLC. "
                   "His number is 305-555-0199."},
        {"agent", "Do you have insurance?"},
        {"caller", "My insurance is State Farm. The truck's insurance is Progressive, claim number is PG-4471-22."},
        {"agent", "Was there a police report?"},
        {"caller", "Yes, the Miami Police Department came, report number 26-004512."},
        {"agent", "Did anyone else see what happened?"},
        {"caller", "Yes, " + person(2) + " saw it, she gave me her number, 786-555-0143."},
        {"agent", "Have you spoken to another attorney about this?"},
        {"caller", "No, not yet."},
        {"agent", "Is anyone in custody?"},
        {"caller", "No, nobody was arrested."},
        {"agent", "Did you receive any letter from their insurance?"},
        {"caller", "I got a letter on " + day + " asking for a recorded statement."},
        {"agent", "Were you able to work since then?"},
        {"caller", "Not really, my boss " + person(3) + " told me to stay home until the doctor clears me."},
        {"agent", "Is there anything else about the accident we should know?"},
        {"caller", "My daughter was in the back seat, she is 9 years old, she seems okay."},
        {"agent", "Just to confirm, is that right?"},
        {"caller", "Yes, that's right."},
        {"agent", "What is the best time to call you back?"},
        {"caller", "Anytime after 5, weekdays are best."},
        {"agent", "Thank you, someone from the firm will call you back."},
        {"caller", "Thank you so much."},
    };
    for (const auto& [speaker, text] : turns) {
      if (lines.size() == line_count) break;
      TranscriptLine line;
      line.speaker = speaker;
      line.text = text;
      // Times and numbers count across the whole transcript, not per round. The first line of
      // round 1 gets t = 180 and n = 41.
      line.t = 4.5 * static_cast<double>(lines.size());
      line.n = static_cast<int>(lines.size()) + 1;
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

}  // namespace calvero::bench
