// A watcher's stream from the node, read in pieces cut anywhere: the titles
// taken out whole wherever the cut falls, every other byte passed on as it
// came, and a place for the status row only between sequences and glyphs.
#include "tools/owls_sysop/watch_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace owls::sysop {
namespace {

struct Case {
  const char* name;
  std::string in, out, title;
  bool erased;
};

TEST(WatchStream, TakesOutTitlesAndPassesTheRestWhereverTheReadsAreCut) {
  const Case cases[] = {
      {"TitleByBel", "a\x1b]2;the keyboard is held by root\ab", "ab",
       "the keyboard is held by root", false},
      {"TitleByStringTerminator", "\x1b]0;web:karin\x1b\\x", "x", "web:karin", false},
      {"OtherCommandsDropped", "\x1b]8;;http://x\x1b\\y", "y", "", false},
      {"AnEscapeBeforeAnotherDoesNothing", "\x1b\x1b]2;t\a]", "]", "t", false},
      {"AnEscapeEndsACommand", "\x1b]2;cut\x1b[2Jz", "\x1b[2Jz", "cut", true},
      {"SequencesPassed", "\x1b[0m\x1b[2J\x1b[1;1H\x1b(B\xe2\x96\x88",
       "\x1b[0m\x1b[2J\x1b[1;1H\x1b(B\xe2\x96\x88", "", true},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      WatchStream stream;
      std::string out;
      PassWatchStream(stream, std::string_view(c.in).substr(0, cut), out);
      PassWatchStream(stream, std::string_view(c.in).substr(cut), out);
      EXPECT_EQ(out, c.out) << c.name << " cut at " << cut;
      EXPECT_EQ(stream.title, c.title) << c.name << " cut at " << cut;
      EXPECT_EQ(stream.title_changed, !c.title.empty()) << c.name;
      EXPECT_EQ(stream.erased, c.erased) << c.name;
      EXPECT_TRUE(BetweenSequences(stream)) << c.name;
    }
  }
}

TEST(WatchStream, IsBetweenSequencesOnlyAfterAWholeOneOrGlyph) {
  const struct {
    std::string in;
    bool between;
  } cases[] = {{"\x1b", false},        {"\x1b[2", false},   {"\x1b[2J", true}, {"\xe2\x96", false},
               {"\xe2\x96\x88", true}, {"\x1b]2;x", false}, {"\x1b(", false},  {"\x1b(B", true}};
  for (const auto& c : cases) {
    WatchStream stream;
    std::string out;
    PassWatchStream(stream, c.in, out);
    EXPECT_EQ(BetweenSequences(stream), c.between) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace owls::sysop
