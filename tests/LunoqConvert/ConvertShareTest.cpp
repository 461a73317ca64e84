// The layout of the converter's shared memory as both sides see it, and the
// checks a worker makes of its command line and slot.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

#include "LunoqConvert/ConvertShare.h"

using namespace lunoq::convert;

namespace {

// A section is a header of 1076 bytes, then 69968 bytes for each slot, then 20 bytes for each
// status entry: for one slot 1076 + 69968 + 20 = 71064.
TEST(ConvertShareLayout, PlacesOfSlotsAndStatusEntries) {
  EXPECT_EQ(SectionSize(1), 71064u);
  EXPECT_EQ(SectionSize(2), 1076u + 2 * 69968 + 2 * 20);
  EXPECT_EQ(SlotOffset(0), 1076u);
  // Slot 1 of 2: "71044 141012 20 40".
  const WorkerPlaces p = PlacesOf(1, 2);
  // Slot 1 starts at 1076 + 69968 = 71044. The read size covers the header and both slots, 1076 +
  // 2 * 69968 = 141012; the status offset counts from there, not from the start of the section.
  EXPECT_EQ(p.paramOffset, 71044);
  EXPECT_EQ(p.readSize, 141012);
  EXPECT_EQ(p.statusOffset, 20);
  EXPECT_EQ(p.writeSize, 40);
  // Group indexes count from 1, so the first slot gives 1.
  EXPECT_EQ(GroupIndexOf(PlacesOf(0, 4).paramOffset), 1);
  EXPECT_EQ(GroupIndexOf(p.paramOffset), 2);
  EXPECT_TRUE(PlacesFit(p, SectionSize(2)));
}

// Writes through the structs and reads back at fixed byte offsets, so a moved or resized field
// fails here even when both sides are built from the same header.
TEST(ConvertShareLayout, FieldsAtTheirBytes) {
  auto mem = std::make_unique<unsigned char[]>(SectionSize(1));
  std::memset(mem.get(), 0, SectionSize(1));
  auto* h = reinterpret_cast<ST_ConvertShareHeader*>(mem.get());
  auto* s = reinterpret_cast<ST_ConvertJobSlot*>(mem.get() + SlotOffset(0));
  h->nMaxIFrame = 0x01020304;
  SetFpsThreshold(*h, 2.5);
  s->stSegment[1].nEndMs[0] = 7;
  s->stSegment[1].nBeginMs[0] = 8;
  std::strcpy(s->szOutputFile, "out");
  int32_t v;
  std::memcpy(&v, mem.get() + 80, 4);
  EXPECT_EQ(v, 0x01020304);
  double d;
  // The threshold fills the last 8 bytes of the header, 1068 to 1075. 1068 is not a multiple of 8,
  // hence the copy here instead of a read through a double pointer.
  std::memcpy(&d, mem.get() + 1068, 8);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(FpsThreshold(*h), 2.5);
  // A slot opens with 12 bytes of its own, and each segment takes 4356. The sixteen segments end
  // at 12 + 16 * 4356 = 69708, where the output path is expected below.
  const size_t seg1 = SlotOffset(0) + 12 + 4356;
  std::memcpy(&v, mem.get() + seg1 + 4, 4);
  EXPECT_EQ(v, 7);  // end before begin
  // The end times start at byte 4 of the segment and take 16 * 4 bytes, which puts the begin times
  // at 68.
  std::memcpy(&v, mem.get() + seg1 + 68, 4);
  EXPECT_EQ(v, 8);
  // Four bytes, so the terminating zero is compared as well.
  EXPECT_EQ(std::memcmp(mem.get() + SlotOffset(0) + 69708, "out", 4), 0);
}

TEST(ConvertShareLayout, CommandLinePlacesOutsideTheLayoutAreRefused) {
  const WorkerPlaces good = PlacesOf(1, 2);
  // Rows given ULLONG_MAX as section size can't be refused for lack of room, only for their
  // places; the last row has good places and a section one byte short. SlotOffset(2) is 141012,
  // just where the slots end, and status 40 equals the write size, one entry too far.
  struct Case {
    const char* what;
    WorkerPlaces p;
    unsigned long long section;
  } cases[] = {
      {"all zero", {0, 0, 0, 0}, ULLONG_MAX},
      {"slot not on a slot border", {good.paramOffset + 4, good.readSize, 20, 40}, ULLONG_MAX},
      {"slot past the slots", {static_cast<long long>(SlotOffset(2)), good.readSize, 20, 40}, ULLONG_MAX},
      {"read size not whole slots", {good.paramOffset, good.readSize - 1, 20, 40}, ULLONG_MAX},
      {"write size of another count", {good.paramOffset, good.readSize, 20, 60}, ULLONG_MAX},
      {"status past the entries", {good.paramOffset, good.readSize, 40, 40}, ULLONG_MAX},
      {"status inside an entry", {good.paramOffset, good.readSize, 4, 40}, ULLONG_MAX},
      {"negative status", {good.paramOffset, good.readSize, -20, 40}, ULLONG_MAX},
      {"header as a slot", {0, good.readSize, 20, 40}, ULLONG_MAX},
      {"section too small", good, SectionSize(2) - 1},
  };
  for (const Case& c : cases) EXPECT_FALSE(PlacesFit(c.p, c.section)) << c.what;
}

TEST(ConvertShareLayout, SlotsThatDoNotFitTheirFieldsAreRefused) {
  auto h = std::make_unique<ST_ConvertShareHeader>();
  auto s = std::make_unique<ST_ConvertJobSlot>();
  // Builds the smallest slot that is accepted, with channel 15 as the highest allowed. Its range
  // stays 0 to 0, so an empty range fits and only an inverted one is refused.
  auto reset = [&] {
    std::memset(h.get(), 0, sizeof *h);
    std::memset(s.get(), 0, sizeof *s);
    s->nSegmentNum = 1;
    s->stSegment[0].nFileNum = 1;
    s->stSegment[0].nChannel[0] = 15;
    std::strcpy(s->stSegment[0].szFile[0], "/r/00000000.dat");
    std::strcpy(s->szOutputFile, "/o/out.avi");
  };
  reset();
  // Without this check a baseline that never fits would let every refusal below pass for the wrong
  // reason.
  EXPECT_TRUE(SlotFits(*h, *s));
  struct Case {
    const char* what;
    void (*spoil)(ST_ConvertShareHeader&, ST_ConvertJobSlot&);
  } cases[] = {
      {"17 segments", [](ST_ConvertShareHeader&, ST_ConvertJobSlot& s) { s.nSegmentNum = 17; }},
      {"negative segments", [](ST_ConvertShareHeader&, ST_ConvertJobSlot& s) { s.nSegmentNum = -1; }},
      {"17 files", [](ST_ConvertShareHeader&, ST_ConvertJobSlot& s) { s.stSegment[0].nFileNum = 17; }},
      {"channel 16", [](ST_ConvertShareHeader&, ST_ConvertJobSlot& s) { s.stSegment[0].nChannel[0] = 16; }},
      {"audio file 16", [](ST_ConvertShareHeader&, ST_ConvertJobSlot& s) { s.nAudioFile = 16; }},
      {"path without end",
       [](ST_ConvertShareHeader&, ST_ConvertJobSlot& s) { std::memset(s.stSegment[0].szFile[0], 'a', 260); }},
      {"output without end",
       [](ST_ConvertShareHeader&, ST_ConvertJobSlot& s) { std::memset(s.szOutputFile, 'a', 260); }},
      {"17 passwords", [](ST_ConvertShareHeader& h, ST_ConvertJobSlot&) { h.nPwdNum = 17; }},
      {"password without end",
       [](ST_ConvertShareHeader& h, ST_ConvertJobSlot&) {
         // The count is raised too, so that the unterminated entry is one in use.
         h.nPwdNum = 1;
         std::memset(h.szPwd[0], 'p', 40);
       }},
      {"user name without end",
       [](ST_ConvertShareHeader& h, ST_ConvertJobSlot&) { std::memset(h.szUserName, 'u', 260); }},
      {"range before its file", [](ST_ConvertShareHeader&, ST_ConvertJobSlot& s) { s.stSegment[0].nBeginMs[0] = -1; }},
      {"range of every int",
       [](ST_ConvertShareHeader&, ST_ConvertJobSlot& s) {
         // End minus begin is 4294967295 here, more than a 32-bit int can hold.
         s.stSegment[0].nBeginMs[0] = INT32_MIN;
         s.stSegment[0].nEndMs[0] = INT32_MAX;
       }},
      {"inverted range",
       [](ST_ConvertShareHeader&, ST_ConvertJobSlot& s) {
         // Neither time is negative, so only their order can cause the refusal.
         s.stSegment[0].nBeginMs[0] = 2000;
         s.stSegment[0].nEndMs[0] = 1000;
       }},
  };
  for (const Case& c : cases) {
    // Each case spoils a fresh slot; otherwise the first fault would stay and hide whether the
    // later ones are noticed.
    reset();
    c.spoil(*h, *s);
    EXPECT_FALSE(SlotFits(*h, *s)) << c.what;
  }
  // The plug-in name is 48 bytes copied, with or without an end.
  reset();
  // All 48 bytes are filled and no zero is left, so TextOf has to stop at the end of the array.
  std::memset(h->szPluginName, 'x', sizeof h->szPluginName);
  EXPECT_TRUE(SlotFits(*h, *s));
  EXPECT_EQ(TextOf(h->szPluginName).size(), 48u);
}

}  // namespace
