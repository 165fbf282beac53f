#include "app/updates/release_notes.h"

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using namespace testing;
using Kind = NoteBlock::Kind;

TEST(ReleaseNotes, ReadHeadingsBulletsAndParagraphsThatGoOnOverLines) {
    const std::vector<NoteBlock> blocks =
        parse_release_notes("# New\r\n- **Faster** loading\n  continued\n\nWith `code` \u2192 done\n##Title\n-dash");
    EXPECT_THAT(blocks,
                ElementsAre(NoteBlock{Kind::Heading, "New"}, NoteBlock{Kind::Bullet, "**Faster** loading continued"},
                            NoteBlock{Kind::Paragraph, "With `code` -> done"}, NoteBlock{Kind::Heading, "Title"},
                            NoteBlock{Kind::Paragraph, "-dash"}));
    EXPECT_THAT(parse_release_notes("# A\nafter a heading\n* star\n"),
                ElementsAre(NoteBlock{Kind::Heading, "A"}, NoteBlock{Kind::Paragraph, "after a heading"},
                            NoteBlock{Kind::Bullet, "star"}));
    EXPECT_THAT(
        parse_release_notes("\xe2\x80\xb3\xe2\x93\x98\xe2\x86\x90\xe2\x87\xa7\xe2\x8c\xa5\xe2\x88\x87").front().text,
        "\"(i)<-ShiftOptiongrad");
    EXPECT_THAT(parse_release_notes(""), IsEmpty());
}

TEST(ReleaseNotes, SplitALineIntoBoldAndCodeRuns) {
    EXPECT_THAT(release_note_spans("**Faster** loading"),
                ElementsAre(NoteSpan{"Faster", true, false}, NoteSpan{" loading", false, false}));
    EXPECT_THAT(release_note_spans("a `x**y` b"),
                ElementsAre(NoteSpan{"a ", false, false}, NoteSpan{"x**y", false, true}, NoteSpan{" b", false, false}));
    EXPECT_THAT(release_note_spans("open **bold"),
                ElementsAre(NoteSpan{"open ", false, false}, NoteSpan{"bold", true, false}));
}

TEST(ReleaseNotes, ShowTheDayOfATimestamp) {
    EXPECT_EQ(publication_day("2026-03-01T10:00:00Z"), "2026-03-01");
    EXPECT_EQ(publication_day("2026-03-01"), "2026-03-01");
    EXPECT_EQ(publication_day("2026-03-0\u00e9x"), "2026-03-0\u00e9x") << "a character straddles the tenth byte";
}

} // namespace
} // namespace korvel::app
