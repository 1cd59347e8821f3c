// Which frames of a cut movie are copied and which encoded anew: every frame of the segments in
// exactly one part, whole groups copied, the frames of split groups encoded.

#include "media/CutPlan.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

constexpr int kFrames = 40;
constexpr int kGroupFrames = 10;

// A picture source of 40 frames, one a tick, in groups of 10 whose keyframes are decoded a tick
// ahead of being shown.
std::shared_ptr<const media::MovieSource> groupedSource()
{
    std::vector<std::int64_t> pts;
    std::vector<media::KeyPoint> keys;
    for (int i = 0; i < kFrames; ++i) {
        pts.push_back(i);
        if (i % kGroupFrames == 0)
            keys.push_back(media::KeyPoint{i, i - 1});
    }
    auto source = std::make_shared<media::MovieSource>();
    source->table = std::make_shared<const media::FrameTable>(pts, keys, kFrames);
    source->tick = AVRational{1, 30};
    source->displaySize = QSize(320, 240);
    source->endTicks = kFrames;
    return source;
}

// The parts as "C10-20" (copied frames 10 to 19) and "E5-10" (encoded), with the segment's index
// where it is not the first.
std::string described(const std::vector<media::CutPart>& parts)
{
    std::ostringstream text;
    for (const media::CutPart& part : parts) {
        text << (text.tellp() > 0 ? " " : "") << (part.kind == media::CutPart::Kind::Copy ? "C" : "E")
             << part.firstFrame << "-" << part.endFrame;
        if (part.segment > 0)
            text << "@" << part.segment;
    }
    return text.str();
}

struct PlanCase {
    const char* name;
    std::vector<std::pair<int, int>> spans; // frames [first, end) of the source, in movie order
    const char* parts;
};

void PrintTo(const PlanCase& test, std::ostream* out)
{
    *out << test.name;
}

class CutPlanning : public ::testing::TestWithParam<PlanCase> {};

TEST_P(CutPlanning, CopiesWholeGroupsAndEncodesSplitOnes)
{
    const media::EditList whole = media::EditList::whole(groupedSource(), 30);
    media::EditList movie(30);
    for (const auto& [first, end] : GetParam().spans)
        movie.insert(movie.duration(), whole.copy(first, end));
    EXPECT_EQ(described(media::planCuts(movie)), GetParam().parts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutPlanning,
    ::testing::Values(PlanCase{"TheWholeSource", {{0, 40}}, "C0-40"},
                      PlanCase{"OneGroupExactly", {{10, 20}}, "C10-20"},
                      PlanCase{"InsideOneGroup", {{3, 7}}, "E3-7"},
                      PlanCase{"FromAGroupStartToInsideIt", {{10, 15}}, "E10-15"},
                      PlanCase{"SplitAtBothEnds", {{5, 25}}, "E5-10 C10-20 E20-25"},
                      PlanCase{"AcrossOneGroupStartOnly", {{5, 15}}, "E5-10 E10-15"},
                      PlanCase{"ToTheSourceEnd", {{25, 40}}, "E25-30 C30-40"},
                      PlanCase{"SegmentsInNewOrder", {{20, 40}, {3, 12}}, "C20-40 E3-10@1 E10-12@1"}),
    [](const ::testing::TestParamInfo<PlanCase>& tested) { return tested.param.name; });

} // namespace
